#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "converter_xml_para_xlsx.h"
#include "status_annotation.h"
#include "temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::CapturaSaida;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::PastaTemporaria;

const fs::path FIXTURES = QUORVEX_FIXTURES;
constexpr const char* NS_NFSE = "http://www.sped.fazenda.gov.br/nfse";
const std::string DECLARACAO = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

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
        ASSERT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e Gerada & <válida>", "01/2025"));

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

        auto dados = extrair_dados_nfse(arquivo);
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
    ASSERT_TRUE(adicionar_situacao_xml(arquivo, "", "02/2025"));
    EXPECT_EQ(ler_arquivo(arquivo),
              DECLARACAO + "<raiz><Situacao/><Competencia>02/2025</Competencia><A>1</A><B/></raiz>\n");
    ASSERT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e Cancelada", "03/2025"));
    EXPECT_EQ(ler_arquivo(arquivo), DECLARACAO +
                                        "<raiz><Situacao>NFS-e Cancelada</Situacao><Competencia>03/2025</Competencia>"
                                        "<Situacao/><Competencia>02/2025</Competencia><A>1</A><B/></raiz>\n");
}

TEST(Anotacao, Iso88591ViraUtf8) {
    PastaTemporaria pasta;
    const fs::path arquivo = pasta.caminho() / "iso.xml";
    fs::copy_file(FIXTURES / "nfse_iso8859.xml", arquivo);
    ASSERT_TRUE(adicionar_situacao_xml(arquivo, "NFS-e Substituída", "01/2025"));
    const std::string texto = ler_arquivo(arquivo);
    EXPECT_EQ(texto.rfind(DECLARACAO, 0), 0u);
    EXPECT_NE(texto.find("<xNome>Tecnologia Ipê Amarelo Ltda</xNome>"), std::string::npos);
    EXPECT_EQ(texto.find("ISO-8859-1"), std::string::npos);
    auto dados = extrair_dados_nfse(arquivo);
    ASSERT_TRUE(dados.has_value());
    EXPECT_EQ(dados->situacao, "NFS-e Substituída");
    EXPECT_EQ(dados->nome_tomador, "Padaria São João & Filhos Ltda");
}

// Falhas de leitura: false, a linha do console, e o arquivo como estava.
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
        CapturaSaida saida;
        EXPECT_FALSE(adicionar_situacao_xml(pasta.caminho() / nome, "NFS-e Gerada", "01/2025"));
        EXPECT_EQ(saida.texto().rfind("  ⚠️  Erro ao adicionar situação e competência no XML: ", 0), 0u);
        EXPECT_EQ(ler_arquivo(pasta.caminho() / nome), conteudo);
    }
    CapturaSaida saida;
    EXPECT_FALSE(adicionar_situacao_xml(pasta.caminho() / "nao_existe.xml", "a", "b"));
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta.caminho()), fs::directory_iterator()),
              static_cast<long>(casos.size()));  // nenhum temporário ficou
}

// Uma gravação que falha deixa o download intacto.
TEST(Anotacao, FalhaDeGravacaoNaoCorrompeODownload) {
#ifdef _WIN32
    GTEST_SKIP() << "permissões POSIX";
#else
    if (geteuid() == 0) GTEST_SKIP() << "como root as permissões não impedem a gravação";
    PastaTemporaria pasta;
    const fs::path arquivo = pasta.caminho() / "nota.xml";
    fs::copy_file(FIXTURES / "nfse_nacional.xml", arquivo);
    fs::permissions(pasta.caminho(), fs::perms::owner_read | fs::perms::owner_exec);
    CapturaSaida saida;
    EXPECT_FALSE(adicionar_situacao_xml(arquivo, "NFS-e Gerada", "01/2025"));
    fs::permissions(pasta.caminho(), fs::perms::owner_all);
    EXPECT_EQ(ler_arquivo(arquivo), ler_arquivo(FIXTURES / "nfse_nacional.xml"));
#endif
}

}  // namespace
}  // namespace quorvex
