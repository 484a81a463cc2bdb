#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion/anotacao_direta.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/status_annotation.h"
#include "conversion/xml_seguro.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::CapturaSaida;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::PastaTemporaria;
using teste::RegistroTeste;
using teste::substituir;

const fs::path FIXTURES = QUORVEX_FIXTURES;
constexpr const char* NS_NFSE = "http://www.sped.fazenda.gov.br/nfse";
const std::string DECLARACAO = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string FALHA = "  ⚠️  Erro ao adicionar situação e competência no XML: ";

struct Doc {
    xmlDoc* doc;
    explicit Doc(const std::string& texto)
        : doc(xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr, XML_PARSE_NONET)) {}
    ~Doc() { xmlFreeDoc(doc); }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
};

// Filhos elemento da raiz: (namespace ou "", nome, texto).
std::vector<std::tuple<std::string, std::string, std::string>> filhos_da_raiz(xmlDoc* doc) {
    std::vector<std::tuple<std::string, std::string, std::string>> filhos;
    for (xmlNode* no = xmlDocGetRootElement(doc)->children; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) continue;
        xmlChar* texto = xmlNodeGetContent(no);
        filhos.emplace_back(no->ns ? reinterpret_cast<const char*>(no->ns->href) : "",
                            reinterpret_cast<const char*>(no->name),
                            no->children ? reinterpret_cast<const char*>(texto) : "<sem texto>");
        xmlFree(texto);
    }
    return filhos;
}

// A nota nacional (namespace default) e a mesma com prefixos: os dois elementos entram primeiro, sem namespace,
// e o leitor da planilha os encontra; o resto do documento fica como veio.
TEST(Anotacao, ElementosSemNamespaceNoInicioDaRaiz) {
    struct Caso {
        const char* fixture;
        bool tem_default;
    };
    for (const Caso caso : {Caso{"nfse_nacional.xml", true}, Caso{"nfse_prefixada.xml", false}}) {
        SCOPED_TRACE(caso.fixture);
        PastaTemporaria pasta;
        const fs::path arquivo = pasta.caminho() / caso.fixture;
        fs::copy_file(FIXTURES / caso.fixture, arquivo);
        RegistroTeste registro;
        ASSERT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e Gerada & <válida>", "01/2025", registro));

        const std::string texto = ler_arquivo(arquivo);
        EXPECT_EQ(texto.rfind(DECLARACAO, 0), 0u);
        Doc lido(texto);
        ASSERT_NE(lido.doc, nullptr);
        const auto filhos = filhos_da_raiz(lido.doc);
        ASSERT_GE(filhos.size(), 4u);
        EXPECT_EQ(filhos[0],
                  std::make_tuple(std::string(), std::string("Situacao"), std::string("NFS-e Gerada & <válida>")));
        EXPECT_EQ(filhos[1], std::make_tuple(std::string(), std::string("Competencia"), std::string("01/2025")));
        EXPECT_EQ(std::get<0>(filhos[2]), NS_NFSE);
        EXPECT_EQ(std::get<1>(filhos[2]), "infNFSe");
        EXPECT_EQ(std::get<1>(filhos[3]), "Signature");

        // As declarações do documento ficam: o default continua default, o prefixo continua prefixo.
        xmlNode* raiz = xmlDocGetRootElement(lido.doc);
        ASSERT_NE(raiz->ns, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(raiz->ns->href), NS_NFSE);
        EXPECT_EQ(raiz->ns->prefix == nullptr, caso.tem_default);
        EXPECT_EQ(texto.find("<Situacao xmlns=\"\">") != std::string::npos, caso.tem_default);

        // O resto do documento, depois dos dois elementos, é o original sem a sua declaração.
        const std::string original = ler_arquivo(FIXTURES / caso.fixture);
        const std::string corpo_original = original.substr(
            original.find("<infNFSe") != std::string::npos ? original.find("<infNFSe") : original.find("<ns0:infNFSe"));
        EXPECT_NE(texto.find(corpo_original.substr(0, corpo_original.size() - 1)), std::string::npos);

        auto dados = extrair_dados_nfse(arquivo, registro);
        ASSERT_TRUE(dados.has_value());
        EXPECT_EQ(dados->situacao, "NFS-e Gerada & <válida>");
        EXPECT_EQ(dados->competencia, "01/2025");
        EXPECT_EQ(dados->numero_nfse, "1234");
    }
}

TEST(Anotacao, DocumentoSimplesEDuasAnotacoes) {
    PastaTemporaria pasta;
    const fs::path arquivo = pasta.caminho() / "n.xml";
    gravar_arquivo(arquivo,
                   "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<!-- baixado -->\n"
                   "<raiz><?pi x?><A>1</A><!-- c --><B/></raiz>");
    RegistroTeste registro;
    ASSERT_TRUE(adicionar_situacao_xml(arquivo, "", "02/2025", registro));
    EXPECT_EQ(ler_arquivo(arquivo),
              DECLARACAO + "<raiz><Situacao/><Competencia>02/2025</Competencia><A>1</A><B/></raiz>\n");
    ASSERT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e Cancelada", "03/2025", registro));
    EXPECT_EQ(ler_arquivo(arquivo), DECLARACAO +
                                        "<raiz><Situacao>NFS-e Cancelada</Situacao><Competencia>03/2025</Competencia>"
                                        "<Situacao/><Competencia>02/2025</Competencia><A>1</A><B/></raiz>\n");
}

TEST(Anotacao, Iso88591ViraUtf8) {
    PastaTemporaria pasta;
    const fs::path arquivo = pasta.caminho() / "iso.xml";
    fs::copy_file(FIXTURES / "nfse_iso8859.xml", arquivo);
    RegistroTeste registro;
    ASSERT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e Substituída", "01/2025", registro));
    const std::string texto = ler_arquivo(arquivo);
    EXPECT_EQ(texto.rfind(DECLARACAO, 0), 0u);
    EXPECT_NE(texto.find("<xNome>Tecnologia Ipê Amarelo Ltda</xNome>"), std::string::npos);
    EXPECT_EQ(texto.find("ISO-8859-1"), std::string::npos);
    auto dados = extrair_dados_nfse(arquivo, registro);
    ASSERT_TRUE(dados.has_value());
    EXPECT_EQ(dados->situacao, "NFS-e Substituída");
    EXPECT_EQ(dados->nome_tomador, "Padaria São João & Filhos Ltda");
}

// Falhas de leitura: false, a linha só de console, e o arquivo como estava.
TEST(Anotacao, FalhaDeLeituraNaoMexeNoArquivo) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"nota.xml.crdownload", "<?xml version=\"1.0\"?><NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNF"},
        {"leia-me.txt", "isto não é XML"},
        {"vazio.xml", ""},
        {"xxe.xml", ler_arquivo(FIXTURES / "xxe_arquivo.xml")},
        {"risadas.xml", ler_arquivo(FIXTURES / "bilhao_de_risadas.xml")},
    };
    PastaTemporaria pasta;
    for (const auto& [nome, conteudo] : casos) {
        SCOPED_TRACE(nome);
        gravar_arquivo(pasta.caminho() / nome, conteudo);
        RegistroTeste registro;
        EXPECT_FALSE(adicionar_situacao_xml(pasta.caminho() / nome, "NFS-e Gerada", "01/2025", registro));
        ASSERT_FALSE(registro.linhas_console.empty());
        EXPECT_EQ(registro.linhas_console[0].rfind(FALHA, 0), 0u);
        EXPECT_EQ(ler_arquivo(pasta.caminho() / nome), conteudo);
    }
    RegistroTeste registro;
    EXPECT_FALSE(adicionar_situacao_xml(pasta.caminho() / "nao_existe.xml", "a", "b", registro));
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta.caminho()), fs::directory_iterator()),
              static_cast<long>(casos.size()));  // nenhum temporário ficou
}

// Texto malformado nunca chega ao arquivo; a falha vai para o registro, não para a saída padrão.
TEST(Anotacao, TextoMalformadoNaoTocaOArquivo) {
    PastaTemporaria pasta;
    const fs::path arquivo = pasta.caminho() / "nota.xml";
    const std::string original = ler_arquivo(FIXTURES / "nfse_nacional.xml");
    gravar_arquivo(arquivo, original);
    const std::string ruins[] = {"\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\x80", "fim\xC3", std::string("a\0b", 3)};
    for (const std::string& ruim : ruins) {
        for (bool na_situacao : {true, false}) {
            SCOPED_TRACE(ruim);
            RegistroTeste registro;
            CapturaSaida saida;
            EXPECT_FALSE(adicionar_situacao_xml(arquivo, na_situacao ? ruim : "NFS-e Gerada",
                                                na_situacao ? "01/2025" : ruim, registro));
            EXPECT_EQ(registro.linhas_console,
                      std::vector<std::string>{FALHA + "texto com codificação UTF-8 inválida"});
            EXPECT_TRUE(registro.linhas.empty());
            EXPECT_EQ(saida.texto(), "");
            EXPECT_EQ(ler_arquivo(arquivo), original);
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta.caminho()), fs::directory_iterator()), 1);

    // Caracteres que o XML 1.0 não aceita, em UTF-8 bem formado, continuam sendo retirados.
    RegistroTeste registro;
    ASSERT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e\x01 Gerada\xEF\xBF\xBE", "01/2025\x7F", registro));
    auto dados = extrair_dados_nfse(arquivo, registro);
    ASSERT_TRUE(dados.has_value());
    EXPECT_EQ(dados->situacao, "NFS-e Gerada");
    EXPECT_EQ(dados->competencia, "01/2025\x7F");
}

// A anotação direta (sem árvore) grava byte a byte o que a árvore do libxml2 gravaria; o que ela não conhece com
// certeza fica com a árvore. A nota da API, como vem, vai direto: sem isso o lote volta a montar a árvore de cada
// nota.
TEST(Anotacao, DiretaIgualAArvore) {
    const std::string nacional = ler_arquivo(FIXTURES / "nfse_nacional.xml");
    const std::string raiz = "<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\">";
    auto em_raiz = [&](const std::string& corpo) { return "<?xml version=\"1.0\"?>" + raiz + corpo + "</NFSe>"; };
    struct Caso {
        const char* nome;
        std::string xml;
        bool direta;  // vai sem árvore
    };
    const std::vector<Caso> casos = {
        {"nota nacional", nacional, true},
        {"sem declaração, raiz vazia", "<NFSe xmlns=\"urn:x\"/>", true},
        {"sem namespace", "<raiz><a>1</a></raiz>", true},
        {"xmlns vazio na raiz", "<raiz xmlns=\"\"><a/></raiz>", true},
        {"BOM, aspas simples e standalone", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='no' ?><r/>",
         true},
        {"comentários e instruções em toda parte", "<!--a--><?p x?>\n<r><?q?><a><!-- só comentário --></a></r><!--b-->",
         true},
        {"vazios e espaços na marca", em_raiz("<a></a><b /><c  x = \"1\"\n></c ><d\ty='2'/>"), true},
        {"xmlns depois dos atributos e repetido no filho",
         em_raiz("<e a=\"1\" xmlns=\"urn:y\"><f xmlns=\"urn:y\"/></e>"), true},
        {"referências no texto", em_raiz("<a>&amp;&lt;&gt;&quot;&apos;&#65;&#x10FFFF;&#13;&#10;&#9;> ' \"</a>"), true},
        {"referências no atributo", em_raiz("<a v=\"&amp;&lt;&gt;&quot;&apos;&#10;&#13;&#9;&#38;>'\" w='\"'/>"), true},
        {"acentos e U+FFFD", em_raiz("<a v=\"ção\">São Paulo \xEF\xBF\xBD</a>"), true},
        // Fora do subconjunto: a árvore decide (aceita e grava, ou recusa).
        {"prefixos", ler_arquivo(FIXTURES / "nfse_prefixada.xml"), false},
        {"ISO-8859-1", ler_arquivo(FIXTURES / "nfse_iso8859.xml"), false},
        {"CDATA", em_raiz("<a><![CDATA[<x>]]></a>"), false},
        {"fim de linha \\r\\n", em_raiz("<a>1\r\n2</a>"), false},
        {"quebra de linha no atributo", em_raiz("<a v=\"1\n2\"/>"), false},
        {"DOCTYPE", "<!DOCTYPE r><r/>", false},
        {"atributo repetido", em_raiz("<a v=\"1\" v=\"2\"/>"), false},
        {"marca trocada", em_raiz("<a></b>"), false},
        {"]]> no texto", em_raiz("<a>]]></a>"), false},
        {"entidade desconhecida", em_raiz("<a>&foo;</a>"), false},
        {"referência a caractere proibido", em_raiz("<a>&#0;</a>"), false},
        {"controle C0 no texto", em_raiz("<a>\x01</a>"), false},
        {"UTF-8 malformado", em_raiz("<a>S\xE3o</a>"), false},
        {"texto depois da raiz", em_raiz("") + "x", false},
        {"declaração fora do início", " <?xml version=\"1.0\"?><r/>", false},
        {"declaração sem valor", "<?xml version=\"1.0\" encoding=?><r/>", false},
    };
    const std::vector<ElementoInserido> inseridos = {
        {"Situacao", "NFS-e Gerada & <ok>\r"}, {"Competencia", ""}, {"Manifestacao", "Confirmada"}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto direta = anotacao_direta(caso.xml, inseridos);
        EXPECT_EQ(direta.has_value(), caso.direta);
        std::string arvore;
        try {
            arvore =
                xml_anotado_pela_arvore(caso.xml, "NFS-e Gerada & <ok>\r", "", EventosDaNota{"Confirmada", "", ""});
        } catch (const std::exception& e) {
            arvore = std::string("recusado: ") + e.what();
        }
        if (direta) {
            EXPECT_EQ(*direta, arvore);
        }
        std::string publica;
        try {
            publica = xml_anotado(caso.xml, "NFS-e Gerada & <ok>\r", "", EventosDaNota{"Confirmada", "", ""});
        } catch (const std::exception& e) {
            publica = std::string("recusado: ") + e.what();
        }
        EXPECT_EQ(publica, arvore);
    }
}

std::string utf16(const std::string& utf8, bool little_endian) {
    std::string saida = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            n = 2;
        }
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        const char alto = static_cast<char>(c >> 8), baixo = static_cast<char>(c & 0xFF);
        saida += little_endian ? std::string{baixo, alto} : std::string{alto, baixo};
    }
    return saida;
}

// Conteúdo do stderr (fd 2) enquanto a função roda.
template <typename Funcao>
std::string stderr_durante(Funcao funcao) {
    std::fflush(stderr);
    FILE* destino = std::tmpfile();
    const int anterior = dup(2);
    dup2(fileno(destino), 2);
    funcao();
    std::fflush(stderr);
    dup2(anterior, 2);
    close(anterior);
    std::rewind(destino);
    std::string texto;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, destino)) > 0;) texto.append(buf, n);
    std::fclose(destino);
    return texto;
}

// O leitor da planilha e a anotação aceitam os mesmos arquivos (BOM, UTF-16, mais de 10 MB,
// NUL depois da raiz) e recusam os mesmos (aninhamento fundo demais, codificação inválida); nenhuma linha do
// libxml2 vai para o stderr.
TEST(Anotacao, LeitorEAnotacaoAceitamOsMesmosArquivos) {
    const std::string base = ler_arquivo(FIXTURES / "nfse_nacional.xml");
    const std::string declaracao = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    auto trocar = [&](const std::string& de, const std::string& para) { return substituir(base, de, para); };
    std::string sem_declaracao = trocar(declaracao, "");
    std::string enchimento;
    for (int i = 0; i < 110000; ++i) enchimento += "<pad>" + std::string(90, 'x') + "</pad>\n";
    std::string fundo;
    for (int i = 0; i < 300; ++i) fundo += "<a>";
    for (int i = 0; i < 300; ++i) fundo += "</a>";
    struct Caso {
        const char* nome;
        std::string conteudo;
        bool aceito;
    };
    const std::vector<Caso> casos = {
        {"UTF-8 com BOM", "\xEF\xBB\xBF" + base, true},
        {"UTF-16LE com BOM", utf16(sem_declaracao, true), true},
        {"UTF-16BE com BOM", utf16(sem_declaracao, false), true},
        {"mais de 10 MB", trocar("</NFSe>", enchimento + "</NFSe>"), true},
        {"NUL depois da raiz", base + std::string(3, '\0'), true},
        {"aninhamento de 300 níveis", trocar("<nNFSe>", fundo + "<nNFSe>"), false},
        {"codificação desconhecida", trocar("utf-8", "x-nao-existe"), false},
        {"UTF-16 com substituto solto", utf16(sem_declaracao, true).substr(0, 40) + "\x00\xD8\x41\x00", false},
        {"UTF-8 malformado", trocar("São Paulo", "S\xE3o Paulo"), false},
        // Sem o desvio das mensagens, o libxml2 escreveria "encoding error : input conversion failed" no stderr.
        {"EUC-JP com bytes inválidos",
         [&] {
             std::string xml = trocar("utf-8", "EUC-JP");
             return xml.replace(xml.find("<xLocEmi>") + 9, 1, "\xFF\xFE\xFD");
         }(),
         false},
    };
    PastaTemporaria pasta;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const fs::path arquivo = pasta.caminho() / "nota.xml";
        gravar_arquivo(arquivo, caso.conteudo);
        RegistroTeste registro;
        bool lido = false, anotado = false;
        const std::string erros = stderr_durante([&] {
            lido = extrair_dados_nfse(arquivo, registro).has_value();
            anotado = adicionar_situacao_xml(arquivo, "NFS-e Gerada", "01/2025", registro);
        });
        EXPECT_EQ(lido, caso.aceito);
        EXPECT_EQ(anotado, caso.aceito);
        EXPECT_EQ(erros, "");
        if (caso.aceito) {
            auto dados = extrair_dados_nfse(arquivo, registro);
            ASSERT_TRUE(dados.has_value());
            EXPECT_EQ(dados->situacao, "NFS-e Gerada");
            EXPECT_EQ(dados->nome_emitente, "Tecnologia Ipê Amarelo Ltda");
        } else {
            EXPECT_EQ(ler_arquivo(arquivo), caso.conteudo);
            ASSERT_EQ(registro.linhas_console.size(), 2u);
            EXPECT_EQ(registro.linhas_console[1].rfind(FALHA, 0), 0u);
        }
    }
}

#ifndef _WIN32
// um FIFO não trava a anotação; um nome válido de 240 caracteres é anotado (temporário
// curto); o modo do arquivo fica o mesmo.
TEST(Anotacao, FifoNomeLongoEModoDoArquivo) {
    PastaTemporaria pasta;
    ASSERT_EQ(mkfifo((pasta.caminho() / "y.xml").c_str(), 0600), 0);
    RegistroTeste registro;
    EXPECT_FALSE(adicionar_situacao_xml(pasta.caminho() / "y.xml", "NFS-e Gerada", "01/2025", registro));
    EXPECT_EQ(registro.linhas_console,
              std::vector<std::string>{FALHA + "é um FIFO (pipe nomeado), não um arquivo comum"});

    const fs::path longo = pasta.caminho() / (std::string(236, 'n') + ".xml");
    fs::copy_file(FIXTURES / "nfse_nacional.xml", longo);
    EXPECT_TRUE(adicionar_situacao_xml(longo, "NFS-e Gerada", "01/2025", registro));

    for (const fs::perms modo : {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
        const fs::path arquivo = pasta.caminho() / "modo.xml";
        fs::remove(arquivo);
        fs::copy_file(FIXTURES / "nfse_nacional.xml", arquivo);
        fs::permissions(arquivo, modo);
        EXPECT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e Gerada", "01/2025", registro));
        EXPECT_EQ(fs::status(arquivo).permissions(), modo);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta.caminho()), fs::directory_iterator()), 3);
}
#endif

}  // namespace
}  // namespace quorvex
