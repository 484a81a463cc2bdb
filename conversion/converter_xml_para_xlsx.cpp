#include "converter_xml_para_xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "formatos.h"
#include "xml_seguro.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Namespace do leiaute nacional da NFS-e: os elementos são procurados por ele, qualquer que seja o prefixo.
constexpr const char* NAMESPACE_NFSE = "http://www.sped.fazenda.gov.br/nfse";

const std::string SEPARADOR(60, '=');

class ErroLeitura : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Campos lidos do documento, na ordem da tabela de origem.
enum Campo : int {
    SITUACAO,
    COMPETENCIA,
    NUMERO_NFSE,
    CIDADE_PRESTACAO,
    STATUS,
    DATA_PROCESSAMENTO,
    CNPJ_EMITENTE,
    NOME_EMITENTE,
    BASE_CALCULO,
    ALIQUOTA,
    VALOR_ISSQN,
    VALOR_TOTAL_RETENCAO,
    VALOR_LIQUIDO,
    DATA_EMISSAO,
    CNPJ_TOMADOR,
    NOME_TOMADOR,
    IM_TOMADOR,
    CODIGO_NACIONAL,
    CODIGO_MUNICIPAL,
    DESCRICAO,
    VALOR_SERVICO,
    TOTAL_CAMPOS,
    NENHUM
};

// Papel de um elemento que dá origem a campos: o primeiro infNFSe, o primeiro emit, o "valores" da nota etc.
enum class Papel : unsigned char { nenhum, inf_nfse, emit, valores_nota, inf_dps, toma, serv, c_serv };

struct Regra {
    Papel pai;
    std::string_view nome;
    Campo campo;
};

// "Filho de": o primeiro filho direto com esse nome do elemento de cada papel.
constexpr Regra REGRAS[] = {
    {Papel::inf_nfse, "nNFSe", NUMERO_NFSE},
    {Papel::inf_nfse, "xLocPrestacao", CIDADE_PRESTACAO},
    {Papel::inf_nfse, "cStat", STATUS},
    {Papel::inf_nfse, "dhProc", DATA_PROCESSAMENTO},
    {Papel::emit, "CNPJ", CNPJ_EMITENTE},
    {Papel::emit, "xNome", NOME_EMITENTE},
    {Papel::valores_nota, "vBC", BASE_CALCULO},
    {Papel::valores_nota, "pAliqAplic", ALIQUOTA},
    {Papel::valores_nota, "vISSQN", VALOR_ISSQN},
    {Papel::valores_nota, "vTotalRet", VALOR_TOTAL_RETENCAO},
    {Papel::valores_nota, "vLiq", VALOR_LIQUIDO},
    {Papel::inf_dps, "dhEmi", DATA_EMISSAO},
    {Papel::toma, "CNPJ", CNPJ_TOMADOR},
    {Papel::toma, "xNome", NOME_TOMADOR},
    {Papel::toma, "IM", IM_TOMADOR},
    {Papel::c_serv, "cTribNac", CODIGO_NACIONAL},
    {Papel::c_serv, "cTribMun", CODIGO_MUNICIPAL},
    {Papel::c_serv, "xDescServ", DESCRICAO},
};

// Lê o registro em fluxo (SAX), com as mesmas regras de uma busca na árvore: "o primeiro X" é o primeiro em ordem
// de documento abaixo da raiz, "filho de" é o primeiro filho direto, e o texto de um elemento é o que vem antes do
// seu primeiro filho elemento.
class LeitorNfse : public ManipuladorXml {
  public:
    explicit LeitorNfse(DadosNfse& dados) : dados_(dados) {}

    void inicio_elemento(const char* nome_local, const char* uri) override {
        captura_aberta_ = false;  // um filho encerra o texto do elemento em captura
        const std::string_view nome(nome_local);
        const bool nfse = uri != nullptr && std::string_view(uri) == NAMESPACE_NFSE;
        const std::size_t profundidade = pilha_.size() + 1;  // raiz = 1
        const Quadro* pai = pilha_.empty() ? nullptr : &pilha_.back();

        Papel papel = Papel::nenhum;
        if (nfse && profundidade >= 2) papel = papel_de(nome, *pai, profundidade);

        Campo campo = NENHUM;
        if (pai != nullptr && nfse) {
            if (pai->papel != Papel::nenhum)
                for (const Regra& regra : REGRAS)
                    if (regra.pai == pai->papel && regra.nome == nome) campo = regra.campo;
            if (nome == "vServ" && no_caminho_de_vserv()) campo = VALOR_SERVICO;
        } else if (profundidade == 2 && uri == nullptr) {
            if (nome == "Situacao") campo = SITUACAO;
            if (nome == "Competencia") campo = COMPETENCIA;
        }
        if (campo != NENHUM && !tomado_[campo] && captura_ == NENHUM) {
            tomado_[campo] = true;
            captura_ = campo;
            profundidade_captura_ = profundidade;
            captura_aberta_ = true;
            texto_.reset();
        }
        pilha_.push_back({nome, nfse, papel});
    }

    void fim_elemento() override {
        const std::size_t profundidade = pilha_.size();
        if (captura_ != NENHUM && profundidade == profundidade_captura_) {
            concluir(captura_);
            captura_ = NENHUM;
        }
        if (pilha_.back().papel == Papel::serv) profundidade_serv_ = 0;
        pilha_.pop_back();
        captura_aberta_ = false;
    }

    void texto(const char* dados, std::size_t tamanho) override {
        if (!captura_aberta_) return;
        if (!texto_) texto_.emplace();
        texto_->append(dados, tamanho);
    }

    const std::string& erro() const { return erro_; }

  private:
    struct Quadro {
        std::string_view nome;  // do dicionário do libxml2, válido durante a leitura
        bool nfse;
        Papel papel;
    };

    Papel papel_de(std::string_view nome, const Quadro& pai, std::size_t profundidade) {
        auto primeiro = [](bool& visto) { return !std::exchange(visto, true); };
        if (nome == "infNFSe" && primeiro(visto_inf_nfse_)) return Papel::inf_nfse;
        if (nome == "emit" && primeiro(visto_emit_)) return Papel::emit;
        if (nome == "valores" && pai.nfse && pai.nome == "infNFSe" && primeiro(visto_valores_))
            return Papel::valores_nota;
        if (nome == "infDPS" && primeiro(visto_inf_dps_)) return Papel::inf_dps;
        if (nome == "toma" && primeiro(visto_toma_)) return Papel::toma;
        if (nome == "serv" && primeiro(visto_serv_)) {
            profundidade_serv_ = profundidade;
            return Papel::serv;
        }
        // O elemento de código de serviço: o primeiro cServ a qualquer profundidade abaixo do primeiro serv.
        if (nome == "cServ" && profundidade_serv_ != 0 && profundidade > profundidade_serv_ && primeiro(visto_c_serv_))
            return Papel::c_serv;
        return Papel::nenhum;
    }

    // vServ só vale no caminho infDPS/valores/vServPrest/vServ.
    bool no_caminho_de_vserv() const {
        const std::size_t n = pilha_.size();
        if (n < 3) return false;
        const Quadro& p1 = pilha_[n - 1];
        const Quadro& p2 = pilha_[n - 2];
        const Quadro& p3 = pilha_[n - 3];
        return p1.nfse && p1.nome == "vServPrest" && p2.nfse && p2.nome == "valores" && p3.nfse && p3.nome == "infDPS";
    }

    void falhar(std::string mensagem) {
        if (erro_.empty()) erro_ = std::move(mensagem);
    }

    void concluir(Campo campo) {
        const bool tem_texto = texto_ && !texto_->empty();
        switch (campo) {
            case BASE_CALCULO:
                return numero(dados_.base_calculo, "vBC");
            case ALIQUOTA:
                return numero(dados_.aliquota, "pAliqAplic");
            case VALOR_ISSQN:
                return numero(dados_.valor_issqn, "vISSQN");
            case VALOR_TOTAL_RETENCAO:
                return numero(dados_.valor_total_retencao, "vTotalRet");
            case VALOR_LIQUIDO:
                return numero(dados_.valor_liquido, "vLiq");
            case VALOR_SERVICO:
                return numero(dados_.valor_servico, "vServ");
            case DESCRICAO:
                if (!tem_texto) return falhar("elemento xDescServ sem texto");
                dados_.descricao_servico = formato::colapsar_espacos(*texto_);
                return;
            default:
                if (tem_texto) campo_texto(campo) = std::move(*texto_);
        }
    }

    void numero(double& campo, const char* nome) {
        if (!texto_ || texto_->empty()) return falhar(std::string("elemento ") + nome + " sem valor");
        auto valor = formato::ler_numero_estrito(*texto_);
        if (!valor) return falhar(std::string("valor numérico inválido em ") + nome + ": '" + *texto_ + "'");
        campo = *valor;
    }

    std::string& campo_texto(Campo campo) {
        switch (campo) {
            case SITUACAO:
                return dados_.situacao;
            case COMPETENCIA:
                return dados_.competencia;
            case NUMERO_NFSE:
                return dados_.numero_nfse;
            case CIDADE_PRESTACAO:
                return dados_.cidade_prestacao;
            case STATUS:
                return dados_.status;
            case DATA_PROCESSAMENTO:
                return dados_.data_processamento;
            case CNPJ_EMITENTE:
                return dados_.cnpj_emitente;
            case NOME_EMITENTE:
                return dados_.nome_emitente;
            case DATA_EMISSAO:
                return dados_.data_emissao;
            case CNPJ_TOMADOR:
                return dados_.cnpj_tomador;
            case NOME_TOMADOR:
                return dados_.nome_tomador;
            case IM_TOMADOR:
                return dados_.inscricao_municipal_tomador;
            case CODIGO_NACIONAL:
                return dados_.codigo_servico_nacional;
            default:
                return dados_.codigo_servico_municipal;
        }
    }

    DadosNfse& dados_;
    std::vector<Quadro> pilha_;
    std::array<bool, TOTAL_CAMPOS> tomado_{};
    bool visto_inf_nfse_ = false, visto_emit_ = false, visto_valores_ = false, visto_inf_dps_ = false;
    bool visto_toma_ = false, visto_serv_ = false, visto_c_serv_ = false;
    std::size_t profundidade_serv_ = 0;  // profundidade do primeiro serv enquanto ele está aberto
    Campo captura_ = NENHUM;
    std::size_t profundidade_captura_ = 0;
    bool captura_aberta_ = false;
    std::optional<std::string> texto_;
    std::string erro_;
};

DadosNfse extrair_ou_lancar(const fs::path& arquivo_xml) {
    const std::string conteudo = ler_bytes_xml(arquivo_xml);
    DadosNfse dados;
    dados.arquivo = texto_utf8(arquivo_xml.filename());
    LeitorNfse leitor(dados);
    percorrer_xml_seguro(conteudo, leitor);
    if (!leitor.erro().empty()) throw ErroLeitura(leitor.erro());
    return dados;
}

// Extrai com a linha de console da falha; devolve também o motivo, para o registro do construtor.
std::optional<DadosNfse> extrair_com_motivo(const fs::path& arquivo_xml, std::string& motivo) {
    try {
        return extrair_ou_lancar(arquivo_xml);
    } catch (const std::exception& e) {
        motivo = e.what();
    } catch (...) {
        motivo = "erro desconhecido";
    }
    std::cout << "Erro ao processar " << texto_utf8(arquivo_xml) << ": " << motivo << std::endl;
    return std::nullopt;
}

// ---- Planilha ----

struct Linha {
    DadosNfse dados;
    std::optional<double> numero;
    std::string data_emissao;
    std::string data_processamento;
};

constexpr std::array<const char*, 22> TITULOS = {"arquivo",
                                                 "numero_nfse",
                                                 "situacao",
                                                 "competencia",
                                                 "data_emissao",
                                                 "data_processamento",
                                                 "cnpj_emitente",
                                                 "nome_emitente",
                                                 "cnpj_tomador",
                                                 "nome_tomador",
                                                 "inscricao_municipal_tomador",
                                                 "cidade_prestacao",
                                                 "descricao_servico",
                                                 "valor_servico",
                                                 "base_calculo",
                                                 "aliquota",
                                                 "valor_issqn",
                                                 "valor_total_retencao",
                                                 "valor_liquido",
                                                 "codigo_servico_nacional",
                                                 "codigo_servico_municipal",
                                                 "status"};

// Uma célula: texto (vazio = célula vazia), número, ou número ausente.
struct Celula {
    enum class Tipo { texto, numero, vazia } tipo = Tipo::vazia;
    const std::string* texto = nullptr;
    double numero = 0.0;
};

Celula celula_texto(const std::string& s) {
    return s.empty() ? Celula{} : Celula{Celula::Tipo::texto, &s, 0.0};
}
Celula celula_numero(double v) {
    return Celula{Celula::Tipo::numero, nullptr, v};
}

std::array<Celula, 22> celulas_da_linha(const Linha& l) {
    const DadosNfse& d = l.dados;
    return {celula_texto(d.arquivo),
            l.numero ? celula_numero(*l.numero) : Celula{},
            celula_texto(d.situacao),
            celula_texto(d.competencia),
            celula_texto(l.data_emissao),
            celula_texto(l.data_processamento),
            celula_texto(d.cnpj_emitente),
            celula_texto(d.nome_emitente),
            celula_texto(d.cnpj_tomador),
            celula_texto(d.nome_tomador),
            celula_texto(d.inscricao_municipal_tomador),
            celula_texto(d.cidade_prestacao),
            celula_texto(d.descricao_servico),
            celula_numero(d.valor_servico),
            celula_numero(d.base_calculo),
            celula_numero(d.aliquota),
            celula_numero(d.valor_issqn),
            celula_numero(d.valor_total_retencao),
            celula_numero(d.valor_liquido),
            celula_texto(d.codigo_servico_nacional),
            celula_texto(d.codigo_servico_municipal),
            celula_texto(d.status)};
}

constexpr std::size_t COLUNA_NUMERO = 1;
constexpr std::size_t LIMITE_CELULA_EXCEL = 32767;  // caracteres que uma célula do Excel aceita

// Largura de cada coluna: min(L + 2, 50), L = maior texto da coluna (título incluído) em caracteres.
std::array<double, 22> calcular_larguras(const std::vector<Linha>& linhas) {
    std::array<std::size_t, 22> maior{};
    for (std::size_t c = 0; c < TITULOS.size(); ++c) maior[c] = formato::contar_caracteres(TITULOS[c]);
    // numero_nfse conta como inteiro só quando toda linha tem número inteiro; senão, como double ("123.0").
    const bool numeros_inteiros = std::all_of(linhas.begin(), linhas.end(), [](const Linha& l) {
        return l.numero && std::trunc(*l.numero) == *l.numero && std::abs(*l.numero) < 9.2e18;
    });
    for (const Linha& l : linhas) {
        const auto celulas = celulas_da_linha(l);
        for (std::size_t c = 0; c < celulas.size(); ++c) {
            const Celula& cel = celulas[c];
            std::size_t tamanho = 0;
            if (cel.tipo == Celula::Tipo::texto) {
                tamanho = formato::contar_caracteres(*cel.texto);
            } else if (cel.tipo == Celula::Tipo::numero) {
                tamanho = (c == COLUNA_NUMERO && numeros_inteiros)
                              ? std::to_string(static_cast<long long>(cel.numero)).size()
                              : formato::texto_do_double(cel.numero).size();
            }
            maior[c] = std::max(maior[c], tamanho);
        }
    }
    std::array<double, 22> larguras{};
    for (std::size_t c = 0; c < maior.size(); ++c)
        larguras[c] = static_cast<double>(std::min<std::size_t>(maior[c] + 2, 50));
    return larguras;
}

// Corta um texto UTF-8 em n caracteres.
std::string cortar_caracteres(const std::string& s, std::size_t n) {
    std::size_t contados = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (contados == n) return s.substr(0, i);
            ++contados;
        }
    }
    return s;
}

struct LiberaWorkbook {
    void operator()(lxw_workbook* w) const noexcept { lxw_workbook_free(w); }
};

void verificar(lxw_error erro, const char* etapa) {
    if (erro != LXW_NO_ERROR) throw std::runtime_error(std::string(etapa) + ": " + lxw_strerror(erro));
}

void gravar_planilha(const fs::path& destino, const std::vector<Linha>& linhas,
                     const std::function<void(const std::string&)>& log) {
    const std::string nome = texto_utf8(destino);
    // Os temporários do libxlsxwriter ficam na pasta da planilha: um disco só, e nada depende da pasta temporária
    // do sistema. As linhas vão para o disco à medida que são escritas.
    std::string pasta_temporarios = texto_utf8(destino.parent_path());
    lxw_workbook_options opcoes{};
    opcoes.constant_memory = LXW_TRUE;
    opcoes.tmpdir = pasta_temporarios.data();
    std::unique_ptr<lxw_workbook, LiberaWorkbook> workbook(workbook_new_opt(nome.c_str(), &opcoes));
    if (!workbook) throw std::runtime_error("não foi possível criar a planilha");
    lxw_worksheet* planilha = workbook_add_worksheet(workbook.get(), "Notas Fiscais");
    if (planilha == nullptr) throw std::runtime_error("não foi possível criar a aba \"Notas Fiscais\"");
    lxw_format* negrito = workbook_add_format(workbook.get());
    format_set_bold(negrito);

    const auto larguras = calcular_larguras(linhas);
    for (std::size_t c = 0; c < larguras.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        verificar(worksheet_set_column(planilha, col, col, larguras[c], nullptr), "largura de coluna");
        verificar(worksheet_write_string(planilha, 0, col, TITULOS[c], negrito), "cabeçalho");
    }

    lxw_row_t linha_planilha = 1;
    for (const Linha& l : linhas) {
        const auto celulas = celulas_da_linha(l);
        for (std::size_t c = 0; c < celulas.size(); ++c) {
            const Celula& cel = celulas[c];
            const auto col = static_cast<lxw_col_t>(c);
            if (cel.tipo == Celula::Tipo::numero) {
                verificar(worksheet_write_number(planilha, linha_planilha, col, cel.numero, nullptr), "célula");
            } else if (cel.tipo == Celula::Tipo::texto) {
                // Sempre texto: nada de fórmula ou número, mesmo para "=..." ou "0101".
                if (formato::contar_caracteres(*cel.texto) > LIMITE_CELULA_EXCEL) {
                    log("⚠️  Texto longo demais para uma célula foi cortado em " +
                        std::to_string(LIMITE_CELULA_EXCEL) + " caracteres: " + l.dados.arquivo + ", coluna " +
                        TITULOS[c]);
                    const std::string cortado = cortar_caracteres(*cel.texto, LIMITE_CELULA_EXCEL);
                    verificar(worksheet_write_string(planilha, linha_planilha, col, cortado.c_str(), nullptr),
                              "célula");
                } else {
                    verificar(worksheet_write_string(planilha, linha_planilha, col, cel.texto->c_str(), nullptr),
                              "célula");
                }
            }
        }
        ++linha_planilha;
    }

    // workbook_close grava o arquivo e libera o workbook, com ou sem erro.
    const lxw_error erro = workbook_close(workbook.release());
    if (erro != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(erro));
}

std::string sufixo_aleatorio() {
    std::random_device rd;
    std::uniform_int_distribution<unsigned> dist(0, 0xFFFFFF);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", dist(rd));
    return buf;
}

// Grava num arquivo temporário da mesma pasta e só então substitui o destino: uma falha deixa a planilha
// anterior intacta e chega ao chamador como exceção.
void gravar_planilha_com_troca(const fs::path& caminho_saida, const std::vector<Linha>& linhas,
                               const std::function<void(const std::string&)>& log) {
    const fs::path temporario = caminho_saida.parent_path() / ("~" + texto_utf8(caminho_saida.filename()) +
                                                               "." + sufixo_aleatorio() + ".tmp");
    try {
        gravar_planilha(temporario, linhas, log);
        fs::rename(temporario, caminho_saida);
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove(temporario, ec);
        throw std::runtime_error("não foi possível gravar a planilha " + texto_utf8(caminho_saida) + ": " +
                                 e.what());
    }
}

// Uma entrada da listagem; o tipo vem da própria leitura da pasta (sem stat por arquivo).
struct EntradaXml {
    fs::path caminho;
    bool eh_pasta = false;
};

// Apaga uma entrada listada como arquivo; uma pasta com nome ".xml" não é apagada.
bool remover_arquivo(const EntradaXml& entrada, std::string& erro) {
    std::error_code ec;
    if (entrada.eh_pasta) {
        erro = std::make_error_code(std::errc::is_a_directory).message();
        return false;
    }
    if (!fs::remove(entrada.caminho, ec)) {
        erro = (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message();
        return false;
    }
    return true;
}

std::vector<EntradaXml> listar_xml(const fs::path& pasta) {
    std::vector<EntradaXml> entradas;
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!tem_extensao_xml(it->path())) continue;
        std::error_code erro_tipo;
        entradas.push_back({it->path(), it->is_directory(erro_tipo) && !it->is_symlink(erro_tipo)});
    }
    return entradas;
}

std::string barras_normais(const fs::path& caminho) {
    std::string texto = texto_utf8(caminho);
    if constexpr (fs::path::preferred_separator != '/')
        std::replace(texto.begin(), texto.end(), static_cast<char>(fs::path::preferred_separator), '/');
    return texto;
}

}  // namespace

std::optional<DadosNfse> extrair_dados_nfse(const fs::path& arquivo_xml) {
    std::string motivo;
    return extrair_com_motivo(arquivo_xml, motivo);
}

std::optional<fs::path> converter_xmls_para_xlsx(const std::optional<fs::path>& pasta_origem_opcional,
                                                 const std::string& arquivo_saida, const CallbackLog& callback_log,
                                                 int total_esperado, const std::optional<fs::path>& pasta_base) {
    auto log = [&](const std::string& mensagem) {
        std::cout << mensagem << std::endl;
        if (callback_log) callback_log(mensagem);
    };

    const fs::path pasta_origem = pasta_origem_opcional.value_or(get_xml_folder_path());
    log("Processando arquivos XML em: " + texto_utf8(pasta_origem));

    const std::vector<EntradaXml> arquivos = listar_xml(pasta_origem);
    if (arquivos.empty()) {
        log("Nenhum arquivo XML encontrado na pasta!");
        return std::nullopt;
    }

    const int total_encontrado = static_cast<int>(arquivos.size());
    if (total_esperado > 0 && total_encontrado != total_esperado) {
        const std::string barra = [] {
            std::string b;
            for (int i = 0; i < 60; ++i) b += "█";
            return b;
        }();
        const int diferenca = std::abs(total_encontrado - total_esperado);
        const char* sentido = total_encontrado < total_esperado ? " arquivo(s) FALTANDO!" : " arquivo(s) A MAIS!";
        for (const std::string& linha :
             {std::string(),
              std::string(),
              barra,
              barra,
              std::string("█████  ⚠️  ERRO CRÍTICO - DIVERGÊNCIA DETECTADA  ⚠️  █████"),
              barra,
              barra,
              std::string(),
              "❌ ARQUIVOS ESPERADOS: " + std::to_string(total_esperado),
              "❌ ARQUIVOS ENCONTRADOS: " + std::to_string(total_encontrado),
              "❌ DIFERENÇA: " + std::to_string(diferenca) + sentido,
              std::string(),
              std::string("🚫 O ARQUIVO EXCEL NÃO SERÁ GERADO!"),
              std::string("🗑️  OS ARQUIVOS XML SERÃO REMOVIDOS!"),
              std::string(),
              std::string("🔄 AÇÃO NECESSÁRIA:"),
              std::string("   1. Verifique sua conexão com a internet"),
              std::string("   2. Execute o download novamente"),
              std::string("   3. Certifique-se que todos os arquivos foram baixados"),
              std::string(),
              barra,
              barra,
              std::string(),
              std::string("🗑️  Removendo arquivos XML incompletos...")})
            log(linha);
        int removidos = 0;
        for (const EntradaXml& arquivo : arquivos) {
            std::string erro;
            if (remover_arquivo(arquivo, erro))
                ++removidos;
            else
                log("  ⚠️  Erro ao remover " + texto_utf8(arquivo.caminho.filename()) + ": " + erro);
        }
        log("✓ " + std::to_string(removidos) + " arquivo(s) XML removido(s)");
        log("");
        log("⚠️⚠️⚠️  PROCESSO INTERROMPIDO - EXECUTE NOVAMENTE  ⚠️⚠️⚠️");
        log("");
        return std::nullopt;
    }

    if (total_esperado > 0)
        log("✓ Validação OK: " + std::to_string(total_encontrado) +
            " arquivo(s) encontrado(s) (esperado: " + std::to_string(total_esperado) + ")");
    log("Encontrados " + std::to_string(total_encontrado) + " arquivo(s) XML");

    std::vector<Linha> linhas;
    linhas.reserve(arquivos.size());
    std::vector<std::string> motivos(arquivos.size());  // vazio = lido
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        log("Processando " + std::to_string(i + 1) + "/" + std::to_string(total_encontrado) + ": " +
            texto_utf8(arquivos[i].caminho.filename()));
        if (auto dados = extrair_com_motivo(arquivos[i].caminho, motivos[i])) {
            Linha linha;
            linha.numero = formato::ler_numero_estrito(dados->numero_nfse);
            linha.data_emissao = formato::data_iso_para_br(dados->data_emissao).value_or("");
            linha.data_processamento = formato::data_iso_para_br(dados->data_processamento).value_or("");
            linha.dados = std::move(*dados);
            linhas.push_back(std::move(linha));
        } else if (motivos[i].empty()) {
            motivos[i] = "erro desconhecido";
        }
    }

    if (linhas.empty()) {
        log("Nenhum dado foi extraído dos arquivos XML!");
        return std::nullopt;
    }

    // Por número, crescente; linhas sem número por último.
    std::stable_sort(linhas.begin(), linhas.end(), [](const Linha& a, const Linha& b) {
        if (a.numero && b.numero) return *a.numero < *b.numero;
        return a.numero.has_value() && !b.numero.has_value();
    });

    const fs::path caminho_saida = fs::absolute(pasta_base.value_or(get_base_dir()) / arquivo_saida);
    gravar_planilha_com_troca(caminho_saida, linhas, log);

    log("\n✓ Arquivo XLSX criado com sucesso: " + texto_utf8(caminho_saida));
    log("✓ Total de " + std::to_string(linhas.size()) + " nota(s) fiscal(is) processada(s)");
    log("\nResumo:");
    double soma_servicos = 0.0, soma_issqn = 0.0, soma_liquido = 0.0;
    for (const Linha& l : linhas) {
        soma_servicos += l.dados.valor_servico;
        soma_issqn += l.dados.valor_issqn;
        soma_liquido += l.dados.valor_liquido;
    }
    log("  - Valor total dos serviços: R$ " + formato::formatar_valor(soma_servicos));
    log("  - Valor total de ISSQN: R$ " + formato::formatar_valor(soma_issqn));
    log("  - Valor líquido total: R$ " + formato::formatar_valor(soma_liquido));

    // Arquivos que não puderam ser lidos ficam na pasta: a nota não some sem deixar rastro.
    log("\n🗑️  Removendo arquivos XML processados...");
    int removidos = 0;
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        const std::string nome = texto_utf8(arquivos[i].caminho.filename());
        if (!motivos[i].empty()) {
            log("⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: " + nome + " (" + motivos[i] + ")");
            continue;
        }
        std::string erro;
        if (remover_arquivo(arquivos[i], erro))
            ++removidos;
        else
            log("  ⚠️  Erro ao remover " + nome + ": " + erro);
    }
    log("✓ " + std::to_string(removidos) + " arquivo(s) XML removido(s)");

    log("\n" + SEPARADOR);
    log("📊 ARQUIVO EXCEL GERADO:");
    log(SEPARADOR);
    log("📁 Local: " + texto_utf8(caminho_saida));
    log("🔗 Abrir arquivo: file:///" + barras_normais(caminho_saida));
    log(SEPARADOR + "\n");
    return caminho_saida;
}

}  // namespace quorvex
