/*
 * Builds repeatable synthetic NFS-e notes from a quantity, a type and a seed. gerar_notas first
 * creates our company and its counterparties, then walks sorted emission instants, drawing
 * amounts, status and access key for each note and writing its XML through Escritor. The random
 * choices of one call share a single Sorteador, so adding, removing or moving a draw changes what
 * comes after it. Companies carry their next note number from one note to the next, and a later
 * note can mark an earlier one as substituted. na_forma_2026_11_24 works apart from this,
 * rewriting finished XML into another layout.
 */
#include "tests/portal/gerador_nfse.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quorvex::teste {
namespace {

// Sorteio próprio sobre o mt19937: as distribuições da biblioteca padrão mudam de uma implementação para outra, e as
// notas precisam ser as mesmas no Linux e no Windows.
class Sorteador {
  public:
    explicit Sorteador(unsigned semente) : motor_(semente) {}
    // Inteiro em [0, n).
    std::uint32_t ate(std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t{motor_()} * n) >> 32); }
    // Inteiro em [minimo, maximo].
    std::int64_t entre(std::int64_t minimo, std::int64_t maximo) {
        // The span is narrowed to 32 bits, so it must stay below 2^32. For entre(3, 900), ate
        // receives 898 and returns 0 to 897, which gives 3 to 900.
        return minimo + static_cast<std::int64_t>(ate(static_cast<std::uint32_t>(maximo - minimo + 1)));
    }
    // chance(30) holds for draws 0 to 29. It consumes one draw whatever the outcome.
    bool chance(int por_cento) { return ate(100) < static_cast<std::uint32_t>(por_cento); }
    template <typename T, std::size_t N>
    const T& um_de(const std::array<T, N>& itens) {
        return itens[ate(static_cast<std::uint32_t>(N))];
    }
    // The result may start with zeros, so it has to stay text.
    std::string digitos(int quantidade) {
        std::string s;
        s.reserve(static_cast<std::size_t>(quantidade));
        for (int i = 0; i < quantidade; ++i) s.push_back(static_cast<char>('0' + ate(10)));
        return s;
    }
    // tamanho includes the closing "=", so 1232 gives 1231 random characters and the sign. Each
    // 32-bit draw supplies five 6-bit indices and its top two bits are dropped. The text only
    // looks like base64 data; it encodes nothing.
    std::string base64(std::size_t tamanho) {
        static constexpr char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string s;
        s.reserve(tamanho + 1);
        while (s.size() + 1 < tamanho) {
            std::uint32_t bits = motor_();
            for (int i = 0; i < 5 && s.size() + 1 < tamanho; ++i, bits >>= 6) s.push_back(alfabeto[bits & 63u]);
        }
        s.push_back('=');
        return s;
    }

  private:
    std::mt19937 motor_;
};

struct Cidade {
    const char* codigo;  // IBGE
    const char* nome;
    const char* uf;
    const char* cep_prefixo;  // 5 dígitos
};

// Empresa::cidade is a position in this table, and gerar_notas refers to position 0 directly, so
// reordering the entries moves companies to other cities.
constexpr std::array<Cidade, 16> CIDADES{{
    {"3550308", "São Paulo", "SP", "01310"},
    {"3304557", "Rio de Janeiro", "RJ", "20040"},
    {"3106200", "Belo Horizonte", "MG", "30130"},
    {"4106902", "Curitiba", "PR", "80010"},
    {"4314902", "Porto Alegre", "RS", "90010"},
    {"4205407", "Florianópolis", "SC", "88010"},
    {"5208707", "Goiânia", "GO", "74003"},
    {"5300108", "Brasília", "DF", "70040"},
    {"2927408", "Salvador", "BA", "40020"},
    {"2611606", "Recife", "PE", "50030"},
    {"2304400", "Fortaleza", "CE", "60060"},
    {"1501402", "Belém", "PA", "66010"},
    {"3509502", "Campinas", "SP", "13010"},
    {"3543402", "Ribeirão Preto", "SP", "14010"},
    {"3549904", "São José dos Campos", "SP", "12210"},
    {"3205309", "Vitória", "ES", "29010"},
}};

struct Servico {
    const char* codigo_nacional;  // cTribNac, 6 dígitos (às vezes com zero à esquerda)
    const char* codigo_municipal;
    const char* descricao_nacional;  // xTribNac
    const char* nbs;
    const char* objeto;  // primeira linha da descrição
};

// NOSSOS_SERVICOS and CONTRAPARTES point here by position. Append new entries at the end, or
// update those indices as well.
constexpr std::array<Servico, 10> SERVICOS{{
    {"010101", "101", "Análise e desenvolvimento de sistemas.", "115021000",
     "Desenvolvimento de módulo de integração fiscal sob encomenda"},
    {"010701", "107",
     "Suporte técnico em informática, inclusive instalação, configuração e manutenção de programas de "
     "computação e bancos de dados.",
     "115013000", "Suporte técnico e manutenção de sistemas (contrato mensal)"},
    {"010401", "104",
     "Elaboração de programas de computadores, inclusive de jogos eletrônicos, independentemente da "
     "arquitetura construtiva da máquina em que o programa será executado.",
     "115022000", "Elaboração de programa de computador – aplicativo de gestão"},
    {"170101", "1701", "Assessoria ou consultoria de qualquer natureza, não contida em outros itens desta lista.",
     "113040000", "Consultoria em gestão empresarial e reestruturação de processos"},
    {"171901", "1719", "Contabilidade, inclusive serviços técnicos e auxiliares.", "113011000",
     "Serviços de contabilidade e escrituração fiscal"},
    {"070201", "702", "Execução, por administração, empreitada ou subempreitada, de obras de construção civil.",
     "112051000", "Reforma das instalações elétricas do escritório"},
    {"140101", "1401",
     "Lubrificação, limpeza, lustração, revisão, carga e recarga, conserto, restauração, blindagem, "
     "manutenção e conservação de máquinas, veículos, aparelhos e equipamentos.",
     "120011000", "Manutenção preventiva de equipamentos de climatização"},
    {"080201", "802",
     "Instrução, treinamento, orientação pedagógica e educacional, avaliação de conhecimentos de "
     "qualquer natureza.",
     "122051000", "Treinamento in company – gestão de equipes e liderança"},
    {"110201", "1102", "Vigilância, segurança ou monitoramento de bens, pessoas e semoventes.", "118071000",
     "Serviços de vigilância patrimonial desarmada"},
    {"071001", "710",
     "Limpeza, manutenção e conservação de vias e logradouros públicos, imóveis, chaminés, piscinas, "
     "parques, jardins e congêneres.",
     "118061000", "Limpeza e conservação predial"},
}};

// Serviços que a nossa empresa presta (índices em SERVICOS).
constexpr std::array<int, 4> NOSSOS_SERVICOS{0, 1, 2, 3};

struct Contraparte {
    const char* nome;
    int servico;  // índice em SERVICOS (o que ela presta, nas "recebidas")
};

// gerar_notas draws a full company for each entry before the first note, so adding or removing one
// shifts the draws of all the notes. Names containing "&" depend on escapar to keep the XML well
// formed.
constexpr std::array<Contraparte, 20> CONTRAPARTES{{
    {"Serviços Contábeis São João Ltda", 4},
    {"Construtora Irmãos Araújo S.A.", 5},
    {"Silva & Filhos Engenharia Ltda", 5},
    {"Padaria Pão de Açúcar do Bairro Ltda ME", 3},
    {"Clínica Médica Bem-Estar Ltda", 3},
    {"Comércio de Peças Guaraná EIRELI", 6},
    {"Climatização Polar Ar-Condicionado Ltda", 6},
    {"Escola de Idiomas Conceição Ltda", 7},
    {"Vigilância Águia Dourada Segurança Ltda", 8},
    {"Limpeza Cristal Conservação Predial Ltda", 9},
    {"Transportes Gonçalves & Cia Ltda", 3},
    {"Hotel Pousada Maré Alta Ltda", 3},
    {"Farmácia Popular do Ipiranga Ltda", 4},
    {"Associação Beneficente Coração de Maria", 7},
    {"Agropecuária Três Irmãos Ltda", 3},
    {"Indústria Metalúrgica Ômega S.A.", 6},
    {"Consultoria Estratégica Ânima Ltda", 3},
    {"Software Jacarandá Sistemas Ltda", 1},
    {"Supermercados Econômico Ltda", 4},
    {"Auto Elétrica Ñandú Ltda EPP", 6},
}};

constexpr std::array<const char*, 12> LOGRADOUROS{
    "Rua das Acácias",        "Avenida Paulista",     "Rua Barão de Itapetininga",
    "Avenida Getúlio Vargas", "Rua São Bento",        "Travessa Conceição",
    "Avenida João Pessoa",    "Rua Marechal Deodoro", "Alameda Santos",
    "Rua XV de Novembro",     "Avenida Brasil",       "Rua Dr. Álvaro Alvim"};
constexpr std::array<const char*, 8> BAIRROS{"Centro",         "Jardim América", "Vila Mariana", "Boa Vista",
                                             "Santa Efigênia", "Água Verde",     "Funcionários", "Petrópolis"};

struct Empresa {
    std::string cnpj;
    std::string im;
    std::string nome;
    // Index into CIDADES.
    int cidade = 0;
    std::string logradouro;
    std::string numero;
    std::string bairro;
    std::string cep;
    std::string fone;
    std::string email;
    // Drawn once per company, so the DPS signatures of one issuer all carry the same certificate
    // text.
    std::string certificado;
    // Index into SERVICOS, read only when the company issues a "recebidas" note; in "emitidas" the
    // service is drawn from NOSSOS_SERVICOS instead.
    int servico = 0;
    long proximo_numero = 1;  // nNFSe da próxima nota que ela emite
};

// Pads but never cuts: (7, 3) gives "007", while (1234, 2) stays "1234". The fixed-width parts of
// the keys therefore depend on values that fit. Negative values don't suit it, because the zeros
// would land before the minus sign.
std::string com_zeros(long long valor, int largura) {
    std::string s = std::to_string(valor);
    if (static_cast<int>(s.size()) < largura) s.insert(0, static_cast<std::size_t>(largura) - s.size(), '0');
    return s;
}

// Modulo 11 check digit. Remainders 0 and 1 map to 0, because 11 minus them would not fit in one
// digit.
int digito_cnpj(const std::string& digitos, const int* pesos, std::size_t n) {
    int soma = 0;
    for (std::size_t i = 0; i < n; ++i) soma += (digitos[i] - '0') * pesos[i];
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// The second digit covers the first one too, so the two steps can't be swapped. For 123456780001
// the first sum is 222, remainder 2, digit 9; the second is 237, remainder 6, digit 5, giving
// 12345678000195. base12 must hold exactly twelve digits.
std::string completar_cnpj(std::string base12) {
    static constexpr int pesos1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int pesos2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    base12.push_back(static_cast<char>('0' + digito_cnpj(base12, pesos1, 12)));
    base12.push_back(static_cast<char>('0' + digito_cnpj(base12, pesos2, 13)));
    return base12;
}

// Dígito da chave de acesso: módulo 11, pesos 2 a 9 da direita para a esquerda.
char digito_chave(const std::string& chave49) {
    int soma = 0;
    int peso = 2;
    for (auto it = chave49.rbegin(); it != chave49.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    // A remainder of 4 gives 7. Remainders 0 and 1 give 11 and 10, both written as 0 so that the
    // result stays one character.
    const int dv = 11 - soma % 11;
    return static_cast<char>('0' + (dv >= 10 ? 0 : dv));
}

std::string sem_acentos_minusculo(const std::string& nome) {
    // Só para montar e-mails: mantém letras ASCII, troca o resto por nada.
    std::string s;
    // Works byte by byte, so both bytes of an accented letter are dropped, as are spaces and
    // digits. "Serviços Contábeis São João Ltda" becomes "servioscontb", cut at twelve letters.
    for (unsigned char c : nome) {
        if (c >= 'A' && c <= 'Z')
            s.push_back(static_cast<char>(c - 'A' + 'a'));
        else if (c >= 'a' && c <= 'z')
            s.push_back(static_cast<char>(c));
        if (s.size() >= 12) break;
    }
    // The fallback keeps the domain from being empty when a name has no ASCII letters.
    return s.empty() ? "contato" : s;
}

// cidade must be a valid position in CIDADES, since it is used as an index without a check. The
// fields are filled in a set sequence of draws, so reordering these lines changes the generated
// companies.
Empresa criar_empresa(Sorteador& sorteio, const std::string& nome, const std::string& cnpj, int cidade, int servico) {
    Empresa e;
    e.cnpj = cnpj;
    e.nome = nome;
    e.cidade = cidade;
    e.servico = servico;
    e.im = std::to_string(sorteio.entre(100000, 99999999));
    e.logradouro = sorteio.um_de(LOGRADOUROS);
    e.numero = std::to_string(sorteio.entre(10, 2500));
    e.bairro = sorteio.um_de(BAIRROS);
    // Five prefix digits plus three drawn ones make the eight digits of a CEP.
    e.cep = std::string(CIDADES[static_cast<std::size_t>(cidade)].cep_prefixo) + sorteio.digitos(3);
    // Two digits of area code, a fixed 3 and seven drawn digits make ten in total.
    e.fone = std::to_string(sorteio.entre(11, 99)) + "3" + sorteio.digitos(7);
    e.email = "financeiro@" + sem_acentos_minusculo(nome) + ".com.br";
    e.certificado = sorteio.base64(1232);
    e.proximo_numero = static_cast<long>(sorteio.entre(1, 4000));
    return e;
}

// Appends to saida in a single pass, so the "&" of an inserted entity is never escaped again.
// Apostrophes, tabs, line breaks and UTF-8 bytes go through unchanged, which is valid in element
// text.
void escapar(std::string& saida, const std::string& texto) {
    for (char c : texto) {
        switch (c) {
            case '&':
                saida += "&amp;";
                break;
            case '<':
                saida += "&lt;";
                break;
            case '>':
                saida += "&gt;";
                break;
            case '"':
                saida += "&quot;";
                break;
            default:
                saida.push_back(c);
        }
    }
}

// Holds a reference to the caller's string, so direct appends to that string and calls here can be
// mixed and land in call order. The string must outlive the writer. Nesting isn't tracked: each
// abre needs its matching fecha, and tag names are written without escaping.
struct Escritor {
    std::string& s;
    void abre(const char* nome) {
        s.push_back('<');
        s += nome;
        s.push_back('>');
    }
    void fecha(const char* nome) {
        s += "</";
        s += nome;
        s.push_back('>');
    }
    void campo(const char* nome, const std::string& valor) {
        abre(nome);
        escapar(s, valor);
        fecha(nome);
    }
};

// 123456 gives "1234.56" and 5 gives "0.05". Amounts must not be negative, because the remainder
// would bring its own sign after the point. gerar_notas also uses it for rates in hundredths of a
// point, so 250 prints as "2.50".
std::string dinheiro(long long centavos) {
    std::string s = std::to_string(centavos / 100);
    s.push_back('.');
    s += com_zeros(centavos % 100, 2);
    return s;
}

// Dinheiro no formato brasileiro ("1.234,56") para os textos livres.
std::string dinheiro_br(long long centavos) {
    std::string inteiro = std::to_string(centavos / 100);
    // Inserting from the right keeps the positions still to be visited valid: "1234567" becomes
    // "1234.567" and then "1.234.567". Stopping at i > 0 keeps a three-digit number from getting a
    // leading dot.
    for (int i = static_cast<int>(inteiro.size()) - 3; i > 0; i -= 3) inteiro.insert(static_cast<std::size_t>(i), ".");
    return inteiro + "," + com_zeros(centavos % 100, 2);
}

struct Data {
    int ano, mes, dia;
};

// mes runs from 1 to 12 and is used as an index without a check.
int dias_no_mes(int ano, int mes) {
    static constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return mes == 2 && bissexto ? 29 : dias[mes - 1];
}

// Dias contados a partir de 01/01/2025.
Data data_de_dias(long dias) {
    Data d{2025, 1, 1};
    // Takes off whole months until the rest fits in the current one. 59 loses 31 and 28 and ends
    // on 1 March 2025; 89 ends on 31 March. dias must not be negative.
    while (dias >= dias_no_mes(d.ano, d.mes)) {
        dias -= dias_no_mes(d.ano, d.mes);
        if (++d.mes == 13) {
            d.mes = 1;
            ++d.ano;
        }
    }
    d.dia = static_cast<int>(dias) + 1;
    return d;
}

std::string data_iso(const Data& d) {
    return std::to_string(d.ano) + "-" + com_zeros(d.mes, 2) + "-" + com_zeros(d.dia, 2);
}

// Segundos desde 01/01/2025 00:00 no horário de Brasília -> "AAAA-MM-DDThh:mm:ss-03:00".
std::string data_hora(long long segundos) {
    // For 90061 the day count is 1 and 3661 seconds remain, giving "2025-01-02T01:01:01-03:00".
    const Data d = data_de_dias(static_cast<long>(segundos / 86400));
    const long long resto = segundos % 86400;
    return data_iso(d) + "T" + com_zeros(resto / 3600, 2) + ":" + com_zeros(resto / 60 % 60, 2) + ":" +
           com_zeros(resto % 60, 2) + "-03:00";
}

// 31 + 28 + 31 days. Draws stay below this value, so the last possible emission instant is
// 23:59:59 on 31 March.
constexpr long long SEGUNDOS_PERIODO = 90LL * 86400;  // jan, fev e mar de 2025

// descricao_servico fills in the markers in braces. One line contains a tab, which reaches the XML
// as it is.
const std::array<const char*, 6> COMPLEMENTOS{
    "Referente à competência {comp}, conforme contrato nº {contrato}.",
    "Período de execução: {comp}.\tResponsável técnico: Eng. José Antônio Simões.",
    "Serviço prestado nas dependências do tomador, conforme proposta comercial nº {contrato}.",
    "Inclui deslocamento e hospedagem da equipe técnica (São Paulo – {cidade}).",
    "Pagamento via boleto bancário, vencimento em 15 dias. Dúvidas: financeiro@exemplo.com.br",
    "Atendimento em regime de plantão, horas excedentes serão faturadas à parte.",
};

void substituir(std::string& texto, const std::string& marca, const std::string& valor) {
    // The search resumes after the inserted value, so a value that contained the marker itself
    // could not cause an endless loop. marca must not be empty.
    for (std::size_t pos = texto.find(marca); pos != std::string::npos; pos = texto.find(marca, pos + valor.size()))
        texto.replace(pos, marca.size(), valor);
}

std::string descricao_servico(Sorteador& sorteio, const Servico& servico, const std::string& competencia,
                              const std::string& cidade, long long valor_tributos) {
    // Várias linhas com recuo, como o texto digitado no emissor costuma chegar.
    const std::string recuo = sorteio.chance(50) ? "\n        " : "\n    ";
    std::string texto = servico.objeto;
    const int linhas = static_cast<int>(sorteio.entre(1, 3));
    for (int i = 0; i < linhas; ++i) {
        std::string linha = sorteio.um_de(COMPLEMENTOS);
        substituir(linha, "{comp}", competencia);
        // The contract number is drawn for each line, even one without the {contrato} marker, so
        // the number of draws does not depend on which complement was chosen.
        substituir(linha, "{contrato}", std::to_string(sorteio.entre(10, 999)) + "/2024");
        substituir(linha, "{cidade}", cidade);
        texto += recuo + linha;
    }
    // Às vezes com espaço não separável (U+00A0) vindo de texto colado.
    const std::string espaco = sorteio.chance(15) ? "\xC2\xA0" : " ";
    texto += recuo + "Valor aproximado dos tributos: R$" + espaco + dinheiro_br(valor_tributos) + " (Lei 12.741/2012)";
    if (sorteio.chance(30)) texto += "\n";
    return texto;
}

// The digest and signature values are random text, so the block has the shape of an XML signature
// but would not verify. 44 characters is the base64 length of a SHA-256 digest, and 344 that of a
// 256-byte signature. id goes in unescaped and must equal the Id attribute of the element being
// signed, or the reference points nowhere.
void assinatura(std::string& s, Sorteador& sorteio, const std::string& id, const std::string& certificado) {
    s += "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><Reference URI=\"#";
    s += id;
    s += "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
         "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>";
    s += sorteio.base64(44);
    s += "</DigestValue></Reference></SignedInfo><SignatureValue>";
    s += sorteio.base64(344);
    s += "</SignatureValue><KeyInfo><X509Data><X509Certificate>";
    s += certificado;
    s += "</X509Certificate></X509Data></KeyInfo></Signature>";
}

// The issuer's address keeps all its fields, the UF among them, inside enderNac.
void endereco_emitente(Escritor& x, const Empresa& e) {
    const Cidade& c = CIDADES[static_cast<std::size_t>(e.cidade)];
    x.abre("enderNac");
    x.campo("xLgr", e.logradouro);
    x.campo("nro", e.numero);
    x.campo("xBairro", e.bairro);
    x.campo("cMun", c.codigo);
    x.campo("UF", c.uf);
    x.campo("CEP", e.cep);
    x.fecha("enderNac");
}

// Unlike the issuer's address, only the city code and CEP sit inside endNac; the street fields
// follow it, and there is no UF.
void endereco_tomador(Escritor& x, const Empresa& e) {
    x.abre("end");
    x.abre("endNac");
    x.campo("cMun", CIDADES[static_cast<std::size_t>(e.cidade)].codigo);
    x.campo("CEP", e.cep);
    x.fecha("endNac");
    x.campo("xLgr", e.logradouro);
    x.campo("nro", e.numero);
    x.campo("xBairro", e.bairro);
    x.fecha("end");
}

}  // namespace

bool cnpj_valido(const std::string& cnpj) {
    // Length and digits are checked first because completar_cnpj does arithmetic on the characters
    // and needs twelve of them.
    if (cnpj.size() != 14 || !std::all_of(cnpj.begin(), cnpj.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Recomputes both check digits from the first twelve and compares the whole number.
    return completar_cnpj(cnpj.substr(0, 12)) == cnpj;
}

// Returns the notes in order of emission. The type is checked before the quantity, so an unknown
// type throws std::invalid_argument even when quantidade is zero; with a known type, zero or less
// gives an empty list.
std::vector<NotaGerada> gerar_notas(int quantidade, const std::string& tipo_nota, unsigned semente) {
    if (tipo_nota != "emitidas" && tipo_nota != "recebidas")
        throw std::invalid_argument("tipo de nota desconhecido: " + tipo_nota);
    const bool emitidas = tipo_nota == "emitidas";
    std::vector<NotaGerada> notas;
    if (quantidade <= 0) return notas;

    // Sementes diferentes para os dois tipos: emitidas e recebidas do mesmo cenário não se repetem.
    Sorteador sorteio(semente * 2654435761u + (emitidas ? 1u : 2u));

    // City 0 and service 0. The service index is never read for our company, since it issues only
    // in "emitidas", where the service is drawn.
    Empresa nossa = criar_empresa(sorteio, NOME_NOSSA_EMPRESA, CNPJ_NOSSA_EMPRESA, 0, 0);
    // A NFS-e é assinada pela Sefin Nacional; a DPS, pelo emitente.
    const std::string certificado_sefin = sorteio.base64(1232);
    std::vector<Empresa> outras;
    for (const Contraparte& c : CONTRAPARTES) {
        std::string cnpj;
        do {
            // Eight root digits and four branch digits, completed with the check digits. The loop
            // draws again if the result equals our own CNPJ, so a counterparty never shares it.
            cnpj = completar_cnpj(sorteio.digitos(8) + (sorteio.chance(80) ? "0001" : "000" + sorteio.digitos(1)));
        } while (cnpj == CNPJ_NOSSA_EMPRESA);
        // The uniform draw can also return 0, so a counterparty lands in city 0 about 44% of the
        // time (40% plus a sixteenth of the other 60%).
        const int cidade = sorteio.chance(40) ? 0 : static_cast<int>(sorteio.ate(CIDADES.size()));
        outras.push_back(criar_empresa(sorteio, c.nome, cnpj, cidade, c.servico));
    }

    // Instantes de emissão em ordem crescente; nas emitidas a numeração acompanha a data.
    std::vector<long long> instantes(static_cast<std::size_t>(quantidade));
    for (auto& t : instantes) t = static_cast<long long>(sorteio.ate(static_cast<std::uint32_t>(SEGUNDOS_PERIODO)));
    std::sort(instantes.begin(), instantes.end());

    // One counter shared by all issuers. It grows by 1 to 40 per note, so its values keep rising
    // and never repeat within a call.
    long long numero_dfse = sorteio.entre(100000, 900000);
    std::unordered_set<std::string> chaves;
    notas.reserve(static_cast<std::size_t>(quantidade));

    for (int i = 0; i < quantidade; ++i) {
        const long long instante = instantes[static_cast<std::size_t>(i)];
        Empresa& outra = outras[sorteio.ate(static_cast<std::uint32_t>(outras.size()))];
        // This has to be a reference: proximo_numero advances on the stored company, and a copy
        // would give the same number to its next note.
        Empresa& emit = emitidas ? nossa : outra;
        const Empresa& toma = emitidas ? outra : nossa;
        const Servico& servico =
            SERVICOS[static_cast<std::size_t>(emitidas ? sorteio.um_de(NOSSOS_SERVICOS) : emit.servico)];
        const Cidade& cidade_emit = CIDADES[static_cast<std::size_t>(emit.cidade)];
        // In about one note in five the service is performed in the customer's city, which may be
        // the issuer's city as well. The place of performance and the place of ISS incidence both
        // follow this choice.
        const Cidade& cidade_prest = sorteio.chance(20) ? CIDADES[static_cast<std::size_t>(toma.cidade)] : cidade_emit;

        const long numero = emit.proximo_numero;
        // Our own numbers run without gaps, while those of other issuers advance by 1 to 25.
        emit.proximo_numero += emitidas ? 1 : static_cast<long>(sorteio.entre(1, 25));

        const std::string dh_emi = data_hora(instante);
        // Processing comes 3 to 900 seconds after emission, so it can fall on the next day, even
        // on 1 April for a note from the end of the period.
        const std::string dh_proc = data_hora(instante + sorteio.entre(3, 900));
        const Data data_emi = data_de_dias(static_cast<long>(instante / 86400));

        // Competência: quase sempre o mês da emissão; às vezes o mês anterior (serviço faturado depois).
        Data compet = data_emi;
        if (sorteio.chance(15)) {
            // January goes back to December of the year before, so a note of January 2025 may have
            // competence 12/2024. The day is drawn again within the length of the new month, since
            // a 31st may not exist there.
            compet.mes = data_emi.mes == 1 ? 12 : data_emi.mes - 1;
            compet.ano = data_emi.mes == 1 ? data_emi.ano - 1 : data_emi.ano;
            compet.dia = static_cast<int>(sorteio.entre(1, dias_no_mes(compet.ano, compet.mes)));
        }
        const std::string competencia = com_zeros(compet.mes, 2) + "/" + std::to_string(compet.ano);

        // Valores em centavos, sempre coerentes entre si.
        long long v_serv = sorteio.chance(25) ? sorteio.entre(2, 250) * 10000 : sorteio.entre(15000, 2500000);
        // A deduction, when present, is 5% to 30% of the service value, with fractions of a
        // centavo dropped. It lowers the ISS base but not the net value.
        const long long v_dr = sorteio.chance(10) ? v_serv * sorteio.entre(5, 30) / 100 : 0;
        const long long v_bc = v_serv - v_dr;
        static constexpr std::array<int, 6> aliquotas{200, 250, 300, 350, 400, 500};  // centésimos de ponto
        const int aliquota = sorteio.um_de(aliquotas);
        // The rate is in hundredths of a percentage point, hence the division by 10000; adding
        // 5000 rounds half up. For 12345 centavos at 250 (2.50%), 3086250 + 5000 divided by 10000
        // gives 309, or R$ 3.09.
        const long long v_issqn = (v_bc * aliquota + 5000) / 10000;
        const bool iss_retido = sorteio.chance(30);
        const bool ret_federal = sorteio.chance(15);
        // Federal withholdings, 1.50% here and 1.00% for CSLL, apply to the full service value,
        // not to the reduced base.
        const long long v_irrf = ret_federal ? (v_serv * 150 + 5000) / 10000 : 0;
        const long long v_csll = ret_federal ? (v_serv * 100 + 5000) / 10000 : 0;
        // The ISS enters the total only when it is withheld, but it is reported in vISSQN either
        // way.
        const long long v_total_ret = (iss_retido ? v_issqn : 0) + v_irrf + v_csll;
        const long long v_liq = v_serv - v_total_ret;
        // 13.45% of the service value. The same rate is written as literal text in pTotTribSN
        // further down, so the two must change together.
        const long long v_tributos = (v_serv * 1345 + 5000) / 10000;

        // Situação: a maioria gerada; canceladas ao acaso; substituídas quando uma nota posterior as substitui.
        std::string situacao = "NFS-e Gerada";
        std::string chave_substituida;
        const std::uint32_t r = sorteio.ate(100);
        // Of 100 outcomes, 0 to 9 cancel the note and 10 to 15 try to substitute an earlier one.
        // The test i > 0 keeps the first note from looking for a predecessor in an empty list.
        if (r < 10) {
            situacao = "NFS-e Cancelada";
        } else if (r < 16 && i > 0) {
            // notas holds exactly i notes at this point, so the draw stays within it.
            NotaGerada& anterior = notas[sorteio.ate(static_cast<std::uint32_t>(i))];
            // A note already cancelled or substituted is left alone, and the current one then
            // stays a plain "Gerada" without a subst group. Only the earlier note's status
            // changes; its XML does not carry the status and needs no rewrite.
            if (anterior.situacao == "NFS-e Gerada") {
                anterior.situacao = "NFS-e Substituída";
                chave_substituida = anterior.chave;
            }
        }

        std::string chave;
        {
            const std::string aamm = com_zeros(data_emi.ano % 100, 2) + com_zeros(data_emi.mes, 2);
            // Seven digits of city code, two fixed digits, fourteen of CNPJ, thirteen of number
            // and four of year and month make 40. The nine-digit code and the check digit bring
            // the key to 50.
            std::string inicio = std::string(cidade_emit.codigo) + "2" + "2" + emit.cnpj + com_zeros(numero, 13) + aamm;
            long long codigo = sorteio.entre(0, 999999999);
            // insert both tests and records the key. If it is already taken, the code moves up by
            // one, wrapping to 0 after 999999999, and the check digit is computed again.
            do {
                std::string sem_dv = inicio + com_zeros(codigo, 9);
                chave = sem_dv + digito_chave(sem_dv);
                codigo = (codigo + 1) % 1000000000;
            } while (!chaves.insert(chave).second);
        }

        // In "emitidas" the DPS number stays 20 ahead of the note number, so it is sequential too;
        // for other issuers it is an independent draw.
        const long n_dps = emitidas ? numero + 20 : static_cast<long>(sorteio.entre(1, 99999));
        // After "DPS" come 42 digits: 7 of city, 1 fixed, 14 of CNPJ, 5 of series and 15 of
        // number. "00900" is the padded form of the series written below as "900", so the two must
        // agree.
        const std::string id_dps =
            std::string("DPS") + cidade_emit.codigo + "2" + emit.cnpj + "00900" + com_zeros(n_dps, 15);

        std::string xml;
        xml.reserve(9000);
        Escritor x{xml};
        xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        xml += "<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.00\"><infNFSe Id=\"NFS";
        xml += chave;
        xml += "\">";
        x.campo("xLocEmi", cidade_emit.nome);
        x.campo("xLocPrestacao", cidade_prest.nome);
        x.campo("nNFSe", std::to_string(numero));
        x.campo("cLocIncid", cidade_prest.codigo);
        x.campo("xLocIncid", cidade_prest.nome);
        x.campo("xTribNac", servico.descricao_nacional);
        x.campo("verAplic", "SefinNac_Pre_1.2.0");
        x.campo("ambGer", "2");
        x.campo("tpEmis", "1");
        x.campo("procEmi", "1");
        x.campo("cStat", "100");
        x.campo("dhProc", dh_proc);
        x.campo("nDFSe", std::to_string(numero_dfse));
        numero_dfse += sorteio.entre(1, 40);

        x.abre("emit");
        x.campo("CNPJ", emit.cnpj);
        x.campo("IM", emit.im);
        x.campo("xNome", emit.nome);
        endereco_emitente(x, emit);
        x.campo("fone", emit.fone);
        x.campo("email", emit.email);
        x.fecha("emit");

        x.abre("valores");
        // Left out when there is no deduction. vDedRed further down uses the same condition, and
        // the two should appear or be missing together.
        if (v_dr > 0) x.campo("vCalcDR", dinheiro(v_dr));
        x.campo("vBC", dinheiro(v_bc));
        x.campo("pAliqAplic", dinheiro(aliquota));
        x.campo("vISSQN", dinheiro(v_issqn));
        x.campo("vTotalRet", dinheiro(v_total_ret));
        x.campo("vLiq", dinheiro(v_liq));
        x.fecha("valores");

        xml += "<DPS versao=\"1.00\"><infDPS Id=\"";
        xml += id_dps;
        xml += "\">";
        x.campo("tpAmb", "1");
        x.campo("dhEmi", dh_emi);
        x.campo("verAplic", "EmissorWeb_1.4.2");
        x.campo("serie", "900");
        x.campo("nDPS", std::to_string(n_dps));
        x.campo("dCompet", data_iso(compet));
        x.campo("tpEmit", "1");
        x.campo("cLocEmi", cidade_emit.codigo);
        // Present only when an earlier note was marked as substituted above; it carries that
        // note's key.
        if (!chave_substituida.empty()) {
            x.abre("subst");
            x.campo("chSubstda", chave_substituida);
            x.campo("cMotivo", "99");
            x.campo("xMotivo", "Correção de valores e da descrição do serviço prestado");
            x.fecha("subst");
        }
        x.abre("prest");
        x.campo("CNPJ", emit.cnpj);
        x.campo("IM", emit.im);
        x.campo("fone", emit.fone);
        x.campo("email", emit.email);
        xml += "<regTrib><opSimpNac>";
        // Drawn for each note, not stored with the company.
        xml += sorteio.chance(40) ? "3" : "1";
        xml += "</opSimpNac><regEspTrib>0</regEspTrib></regTrib>";
        x.fecha("prest");
        x.abre("toma");
        x.campo("CNPJ", toma.cnpj);
        x.campo("IM", toma.im);
        x.campo("xNome", toma.nome);
        endereco_tomador(x, toma);
        x.campo("fone", toma.fone);
        x.campo("email", toma.email);
        x.fecha("toma");
        x.abre("serv");
        x.abre("locPrest");
        x.campo("cLocPrestacao", cidade_prest.codigo);
        x.fecha("locPrest");
        x.abre("cServ");
        x.campo("cTribNac", servico.codigo_nacional);
        x.campo("cTribMun", servico.codigo_municipal);
        // The description draws from the same generator while the XML is being written, so moving
        // this field past another draw changes the generated text.
        x.campo("xDescServ", descricao_servico(sorteio, servico, competencia, cidade_prest.nome, v_tributos));
        x.campo("cNBS", servico.nbs);
        x.fecha("cServ");
        x.fecha("serv");
        x.abre("valores");
        x.abre("vServPrest");
        x.campo("vServ", dinheiro(v_serv));
        x.fecha("vServPrest");
        if (v_dr > 0) {
            xml += "<vDedRed><vDR>";
            xml += dinheiro(v_dr);
            xml += "</vDR></vDedRed>";
        }
        xml += "<trib><tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>";
        // Must match the condition used for v_total_ret, so that the withholding code and the
        // total tell the same story.
        xml += iss_retido ? "2" : "1";
        xml += "</tpRetISSQN></tribMun>";
        if (ret_federal) {
            x.abre("tribFed");
            x.campo("vRetIRRF", dinheiro(v_irrf));
            x.campo("vRetCSLL", dinheiro(v_csll));
            x.fecha("tribFed");
        }
        xml += "<totTrib><pTotTribSN>13.45</pTotTribSN></totTrib></trib>";
        x.fecha("valores");
        xml += "</infDPS>";
        // The inner signature refers to infDPS and uses the issuer's certificate. It has to come
        // after infDPS closes and before DPS does.
        assinatura(xml, sorteio, id_dps, emit.certificado);
        xml += "</DPS></infNFSe>";
        // The outer signature refers to infNFSe, whose Id is "NFS" plus the key, and follows its
        // closing tag.
        assinatura(xml, sorteio, "NFS" + chave, certificado_sefin);
        xml += "</NFSe>";

        NotaGerada nota;
        // chave, situacao and xml are moved out here, so nothing after these moves may read them
        // in this iteration.
        nota.chave = std::move(chave);
        nota.numero = std::to_string(numero);
        nota.situacao = std::move(situacao);
        nota.competencia = competencia;
        nota.data_emissao = dh_emi;
        nota.xml = std::move(xml);
        // This is the other party in both types: the customer in "emitidas", the issuer in
        // "recebidas".
        nota.nome_contraparte = outra.nome;
        nota.valor_servico = dinheiro(v_serv);
        notas.push_back(std::move(nota));
    }
    return notas;
}

// Edits a copy as plain text and returns it. Apply it once per document: a second pass would
// insert finNFSe and indDest again.
std::string na_forma_2026_11_24(std::string xml) {
    auto trocar_todos = [&xml](std::string_view de, std::string_view para) {
        // The search continues after the replacement, so inserted text is never matched again.
        for (std::size_t p = xml.find(de); p != std::string::npos; p = xml.find(de, p + para.size()))
            xml.replace(p, de.size(), para);
    };
    const std::pair<std::string, std::string> nomes[] = {{"vDedRed", "vAjusteBC"},
                                                         {"vDR", "vAjusteBCISSQN"},
                                                         {"pDR", "pAjusteBCISSQN"},
                                                         {"vCalcDR", "vCalcAjusteBCISSQN"},
                                                         {"vCalcReeRepRes", "vCalcAjusteBCIBSCBS"}};
    for (const auto& [antigo, novo] : nomes) {
        // The brackets make only whole tag names match: "<vDR>" does not touch "<vCalcDR>". A tag
        // with attributes would not match, and names missing from the document change nothing.
        trocar_todos("<" + antigo + ">", "<" + novo + ">");
        trocar_todos("</" + antigo + ">", "</" + novo + ">");
    }
    // Changes the attribute on both NFSe and DPS. The XML declaration uses "version" and is
    // unaffected.
    trocar_todos("versao=\"1.00\"", "versao=\"1.01\"");
    // Goes just before the first cLocEmi, which gerar_notas writes right after tpEmit. If the
    // element is missing, nothing is inserted.
    if (const auto p = xml.find("<cLocEmi>"); p != std::string::npos) xml.insert(p, "<finNFSe>0</finNFSe>");
    if (const auto p = xml.find("</toma>"); p != std::string::npos)
        xml.insert(p + std::string_view("</toma>").size(), "<indDest>0</indDest>");
    return xml;
}

}  // namespace quorvex::teste
