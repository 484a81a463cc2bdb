#include "conversion/anotacao_direta.h"

#include <cstdint>

namespace quorvex {

namespace {

// Acima disto (ou mais fundo que isto) a árvore decide: os limites do libxml2 sem XML_PARSE_HUGE ficam longe.
constexpr std::size_t LIMITE_BYTES = 8 * 1024 * 1024;
constexpr std::size_t LIMITE_PROFUNDIDADE = 128;
constexpr std::size_t LIMITE_NOME = 1000;

// Os URIs que o libxml2 não aceita como namespace default.
constexpr std::string_view NS_XML = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view NS_XMLNS = "http://www.w3.org/2000/xmlns/";

// O \r fica de fora de propósito: o libxml2 o normaliza (fim de linha), e a árvore cuida disso.
bool espaco(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool inicio_de_nome(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool parte_de_nome(char c) {
    return inicio_de_nome(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
// ASCII que o texto grava como veio: visível ou espaço, sem as marcas e o ']' (que pode abrir "]]>").
bool comum(char c) {
    return (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&' && c != ']') || c == '\n' || c == '\t';
}
bool caractere_xml(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void acrescentar_utf8(std::string& s, std::uint32_t c) {
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Como o libxml2 escapa o texto de um elemento e o valor de um atributo ao gravar em UTF-8.
void escapar_texto(std::string& saida, char c) {
    switch (c) {
        case '<':
            saida += "&lt;";
            break;
        case '>':
            saida += "&gt;";
            break;
        case '&':
            saida += "&amp;";
            break;
        case '\r':
            saida += "&#13;";
            break;
        default:
            saida.push_back(c);
    }
}
// No atributo, além do que o texto escapa: aspas, quebra de linha e tabulação.
void escapar_atributo(std::string& saida, char c) {
    switch (c) {
        case '\n':
            saida += "&#10;";
            break;
        case '\t':
            saida += "&#9;";
            break;
        case '"':
            saida += "&quot;";
            break;
        default:
            escapar_texto(saida, c);
    }
}

class Leitura {
  public:
    explicit Leitura(std::string_view s) : s_(s) {}

    std::optional<std::string> anotar(const std::vector<ElementoInserido>& inseridos) {
        if (s_.size() > LIMITE_BYTES) return std::nullopt;
        saida_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        saida_.reserve(s_.size() + 256);
        if (comeca("\xEF\xBB\xBF")) p_ += 3;
        if (comeca("<?xml") && p_ + 5 < s_.size() && espaco(s_[p_ + 5]) && !declaracao()) return std::nullopt;
        if (!diversos() || !elementos(inseridos) || !diversos() || p_ != s_.size()) return std::nullopt;
        saida_ += '\n';
        return std::move(saida_);
    }

  private:
    bool comeca(std::string_view t) const { return s_.substr(p_, t.size()) == t; }
    bool fim() const { return p_ >= s_.size(); }
    std::size_t pular_espacos() {
        const std::size_t antes = p_;
        while (!fim() && espaco(s_[p_])) ++p_;
        return p_ - antes;
    }

    // Um caractere do documento, em UTF-8 bem formado e aceito pelo XML 1.0 (sem \r); false fora disso.
    bool caractere(std::uint32_t& c) {
        const auto b = static_cast<unsigned char>(s_[p_]);
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n') return false;
            c = b;
            ++p_;
            return true;
        }
        int n;
        std::uint32_t minimo;
        if (b >= 0xC2 && b <= 0xDF)
            n = 1, c = b & 0x1F, minimo = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            n = 2, c = b & 0x0F, minimo = 0x800;
        else if (b >= 0xF0 && b <= 0xF4)
            n = 3, c = b & 0x07, minimo = 0x10000;
        else
            return false;
        if (p_ + static_cast<std::size_t>(n) >= s_.size()) return false;
        for (int i = 1; i <= n; ++i) {
            const auto d = static_cast<unsigned char>(s_[p_ + static_cast<std::size_t>(i)]);
            if ((d & 0xC0) != 0x80) return false;
            c = (c << 6) | (d & 0x3F);
        }
        if (c < minimo || (c >= 0xD800 && c <= 0xDFFF) || !caractere_xml(c)) return false;
        p_ += static_cast<std::size_t>(n) + 1;
        return true;
    }

    bool nome(std::string_view& lido) {
        const std::size_t inicio = p_;
        if (fim() || !inicio_de_nome(s_[p_])) return false;
        while (!fim() && parte_de_nome(s_[p_])) ++p_;
        if (p_ - inicio > LIMITE_NOME || (!fim() && s_[p_] == ':')) return false;
        lido = s_.substr(inicio, p_ - inicio);
        return true;
    }

    // <?xml version="1.0" [encoding="UTF-8"] [standalone="yes|no"] ?>, aspas simples ou duplas.
    bool declaracao() {
        p_ += 5;
        // 1: lido; 0: não está ali (nada consumido); -1: malformado.
        auto valor = [&](std::string_view nome_esperado, std::string_view& v) {
            const std::size_t antes = p_;
            if (pular_espacos() == 0 || !comeca(nome_esperado)) {
                p_ = antes;
                return 0;
            }
            p_ += nome_esperado.size();
            pular_espacos();
            if (fim() || s_[p_] != '=') return -1;
            ++p_;
            pular_espacos();
            if (fim() || (s_[p_] != '"' && s_[p_] != '\'')) return -1;
            const char aspa = s_[p_++];
            const std::size_t fim_valor = s_.find(aspa, p_);
            if (fim_valor == std::string_view::npos) return -1;
            v = s_.substr(p_, fim_valor - p_);
            p_ = fim_valor + 1;
            return 1;
        };
        std::string_view v;
        if (valor("version", v) != 1 || v != "1.0") return false;
        if (const int r = valor("encoding", v); r < 0) {
            return false;
        } else if (r > 0) {
            if (v.size() != 5) return false;
            for (std::size_t i = 0; i < 5; ++i) {
                const char c = v[i] >= 'a' && v[i] <= 'z' ? static_cast<char>(v[i] - 'a' + 'A') : v[i];
                if (c != "UTF-8"[i]) return false;
            }
        }
        if (const int r = valor("standalone", v); r < 0 || (r > 0 && v != "yes" && v != "no")) return false;
        pular_espacos();
        if (!comeca("?>")) return false;
        p_ += 2;
        return true;
    }

    // Comentário ou instrução de processamento (a anotação os retira); false para o que não for bem formado.
    bool comentario() {
        p_ += 4;
        while (!fim()) {
            if (comeca("--")) {
                if (!comeca("-->")) return false;
                p_ += 3;
                return true;
            }
            std::uint32_t c;
            if (!caractere(c)) return false;
        }
        return false;
    }
    bool instrucao() {
        p_ += 2;
        std::string_view alvo;
        if (!nome(alvo)) return false;
        if (alvo.size() == 3 && (alvo[0] | 0x20) == 'x' && (alvo[1] | 0x20) == 'm' && (alvo[2] | 0x20) == 'l')
            return false;
        if (!comeca("?>") && pular_espacos() == 0) return false;
        while (!fim()) {
            if (comeca("?>")) {
                p_ += 2;
                return true;
            }
            std::uint32_t c;
            if (!caractere(c)) return false;
        }
        return false;
    }

    // Fora da raiz: só espaços, comentários e instruções de processamento.
    bool diversos() {
        for (;;) {
            pular_espacos();
            if (comeca("<!--")) {
                if (!comentario()) return false;
            } else if (comeca("<?")) {
                if (!instrucao()) return false;
            } else {
                return true;
            }
        }
    }

    // &lt; &gt; &amp; &quot; &apos; e &#N; / &#xN;, acrescentados como caractere em "valor".
    bool referencia(std::string& valor) {
        static constexpr std::pair<std::string_view, char> nomeadas[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [texto, c] : nomeadas)
            if (comeca(texto)) {
                p_ += texto.size();
                valor.push_back(c);
                return true;
            }
        if (!comeca("&#")) return false;
        p_ += 2;
        const bool hexa = !fim() && s_[p_] == 'x';
        if (hexa) ++p_;
        std::uint32_t c = 0;
        std::size_t digitos = 0;
        for (; !fim() && s_[p_] != ';'; ++p_, ++digitos) {
            const char d = s_[p_];
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hexa && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hexa && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                return false;
            if (digitos >= 7) return false;
            c = c * (hexa ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        if (fim() || digitos == 0 || !caractere_xml(c)) return false;
        ++p_;
        acrescentar_utf8(valor, c);
        return true;
    }

    // O texto entre marcações, já escapado como o libxml2 o grava.
    bool texto(std::string& destino) {
        std::string valor;
        while (!fim() && s_[p_] != '<') {
            // Um trecho de ASCII comum vai de uma vez (a assinatura e o certificado, em base64, são quase tudo).
            const std::size_t inicio_trecho = p_;
            while (!fim() && comum(s_[p_])) ++p_;
            if (p_ > inicio_trecho) {
                destino.append(s_.substr(inicio_trecho, p_ - inicio_trecho));
                continue;
            }
            const char c = s_[p_];
            if (c == '&') {
                valor.clear();
                if (!referencia(valor)) return false;
                for (const char v : valor) escapar_texto(destino, v);
                continue;
            }
            if (c == ']' && comeca("]]>")) return false;
            const std::size_t inicio = p_;
            std::uint32_t u;
            if (!caractere(u)) return false;
            if (u < 0x80)
                escapar_texto(destino, c);
            else
                destino.append(s_.substr(inicio, p_ - inicio));
        }
        return true;
    }

    struct Atributo {
        std::string_view nome;
        std::string gravado;  // ' nome="valor"', como o libxml2 o grava
    };

    // nome = "valor" (ou 'valor'); o valor escapado como o libxml2 o grava. Espaços, tabulação e quebra de linha
    // literais dentro do valor a árvore normaliza: ficam com ela.
    bool atributo(Atributo& a, bool& cru, std::string_view& literal) {
        if (!nome(a.nome)) return false;
        pular_espacos();
        if (fim() || s_[p_] != '=') return false;
        ++p_;
        pular_espacos();
        if (fim() || (s_[p_] != '"' && s_[p_] != '\'')) return false;
        const char aspa = s_[p_++];
        const std::size_t inicio = p_;
        a.gravado = " ";
        a.gravado += a.nome;
        a.gravado += "=\"";
        cru = true;
        std::string valor;
        while (!fim() && s_[p_] != aspa) {
            const char c = s_[p_];
            if (c == '<' || c == '\t' || c == '\n') return false;
            if (c == '&') {
                cru = false;
                valor.clear();
                if (!referencia(valor)) return false;
                for (const char v : valor) escapar_atributo(a.gravado, v);
                continue;
            }
            const std::size_t antes = p_;
            std::uint32_t u;
            if (!caractere(u)) return false;
            if (u < 0x80) {
                if (c == '"' || c == '>') cru = false;
                escapar_atributo(a.gravado, c);
            } else {
                a.gravado.append(s_.substr(antes, p_ - antes));
            }
        }
        if (fim()) return false;
        literal = s_.substr(inicio, p_ - inicio);
        ++p_;
        a.gravado += '"';
        return true;
    }

    struct Aberto {
        std::string_view nome;
        bool tem_default;     // um namespace default (mesmo vazio) em escopo
        std::string_view ns;  // o URI dele
        bool marca_aberta;    // o '>' da marca de início ainda não foi gravado
    };

    bool elementos(const std::vector<ElementoInserido>& inseridos) {
        std::vector<Aberto> pilha;
        std::vector<Atributo> atributos;
        if (!comeca("<")) return false;
        for (;;) {
            if (comeca("</")) {
                p_ += 2;
                std::string_view n;
                if (!nome(n) || pilha.empty() || n != pilha.back().nome) return false;
                pular_espacos();
                if (fim() || s_[p_] != '>') return false;
                ++p_;
                if (pilha.back().marca_aberta) {
                    saida_ += "/>";
                } else {
                    saida_ += "</";
                    saida_ += n;
                    saida_ += '>';
                }
                pilha.pop_back();
                if (pilha.empty()) return true;
            } else if (comeca("<!--")) {
                if (pilha.empty() || !comentario()) return false;
            } else if (comeca("<?")) {
                if (pilha.empty() || !instrucao()) return false;
            } else if (comeca("<")) {
                if (comeca("<!") || pilha.size() >= LIMITE_PROFUNDIDADE) return false;
                ++p_;
                Aberto novo{};
                if (!nome(novo.nome)) return false;
                if (!pilha.empty()) novo.tem_default = pilha.back().tem_default, novo.ns = pilha.back().ns;
                // Namespaces primeiro, depois os atributos na ordem: como o libxml2 grava a marca.
                std::optional<std::string_view> xmlns;
                atributos.clear();
                bool vazio = false;
                for (;;) {
                    const std::size_t espacos = pular_espacos();
                    if (comeca("/>")) {
                        p_ += 2, vazio = true;
                        break;
                    }
                    if (comeca(">")) {
                        ++p_;
                        break;
                    }
                    if (espacos == 0) return false;
                    Atributo a;
                    bool cru;
                    std::string_view literal;
                    if (!atributo(a, cru, literal)) return false;
                    for (const Atributo& outro : atributos)
                        if (outro.nome == a.nome) return false;
                    if (a.nome == "xmlns") {
                        if (xmlns || !cru || literal.find_first_of("\"'") != std::string_view::npos ||
                            literal == NS_XML || literal == NS_XMLNS)
                            return false;
                        xmlns = literal;
                    }
                    atributos.push_back(std::move(a));
                }
                if (!pilha.empty() && pilha.back().marca_aberta) {
                    saida_ += '>';
                    pilha.back().marca_aberta = false;
                }
                saida_ += '<';
                saida_ += novo.nome;
                if (xmlns) {
                    saida_ += " xmlns=\"";
                    saida_ += *xmlns;
                    saida_ += '"';
                    novo.tem_default = true, novo.ns = *xmlns;
                }
                for (const Atributo& a : atributos)
                    if (a.nome != "xmlns") saida_ += a.gravado;
                if (pilha.empty()) {
                    saida_ += '>';
                    inserir(inseridos, novo.tem_default && !novo.ns.empty());
                    if (vazio) {
                        saida_ += "</";
                        saida_ += novo.nome;
                        saida_ += '>';
                        return true;
                    }
                    novo.marca_aberta = false;
                    pilha.push_back(novo);
                } else if (vazio) {
                    saida_ += "/>";
                } else {
                    novo.marca_aberta = true;
                    pilha.push_back(novo);
                }
            } else {
                if (pilha.empty()) return false;
                const std::size_t antes = saida_.size();
                if (pilha.back().marca_aberta) saida_ += '>';
                const std::size_t depois_da_marca = saida_.size();
                if (!texto(saida_)) return false;
                if (saida_.size() == depois_da_marca)
                    saida_.resize(antes);
                else
                    pilha.back().marca_aberta = false;
            }
            if (fim()) return false;
        }
    }

    void inserir(const std::vector<ElementoInserido>& inseridos, bool anular_default) {
        for (const auto& [nome_elemento, valor] : inseridos) {
            saida_ += '<';
            saida_ += nome_elemento;
            if (anular_default) saida_ += " xmlns=\"\"";
            if (valor.empty()) {
                saida_ += "/>";
                continue;
            }
            saida_ += '>';
            for (const char c : valor) escapar_texto(saida_, c);
            saida_ += "</";
            saida_ += nome_elemento;
            saida_ += '>';
        }
    }

    std::string_view s_;
    std::size_t p_ = 0;
    std::string saida_;
};

}  // namespace

std::optional<std::string> anotacao_direta(std::string_view xml, const std::vector<ElementoInserido>& inseridos) {
    return Leitura(xml).anotar(inseridos);
}

}  // namespace quorvex
