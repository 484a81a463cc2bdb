#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "conversion/converter_xml_para_xlsx.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::PastaTemporaria;
using teste::RegistroTeste;
using teste::substituir;

const fs::path FIXTURES = QUORVEX_FIXTURES;

// A anotação, como o arquivo anotado a traz: dois primeiros filhos da raiz, sem namespace.
std::string anotar_texto(std::string xml, const std::string& abertura_raiz, const std::string& xmlns_vazio) {
    return substituir(xml, abertura_raiz,
                      abertura_raiz + "<Situacao" + xmlns_vazio + ">NFS-e Gerada</Situacao><Competencia" + xmlns_vazio +
                          ">01/2025</Competencia>");
}

void esperar_nota_da_fixture(const DadosNfse& d) {
    EXPECT_EQ(d.numero_nfse, "1234");
    EXPECT_EQ(d.situacao, "NFS-e Gerada");
    EXPECT_EQ(d.competencia, "01/2025");
    EXPECT_EQ(d.data_emissao, "2025-01-31T23:30:00-03:00");
    EXPECT_EQ(d.data_processamento, "2025-02-01T00:10:00-04:00");
    EXPECT_EQ(d.cnpj_emitente, "11222333000181");
    EXPECT_EQ(d.nome_emitente, "Tecnologia Ipê Amarelo Ltda");
    EXPECT_EQ(d.cnpj_tomador, "45997418000153");
    EXPECT_EQ(d.nome_tomador, "Padaria São João & Filhos Ltda");
    EXPECT_EQ(d.inscricao_municipal_tomador, "0045123");
    EXPECT_EQ(d.cidade_prestacao, "São Paulo");
    EXPECT_EQ(d.descricao_servico, "Desenvolvimento do sistema de pedidos, referente a janeiro de 2025.");
    EXPECT_EQ(d.valor_servico, 1500.0);
    EXPECT_EQ(d.base_calculo, 1500.0);
    EXPECT_EQ(d.aliquota, 2.0);
    EXPECT_EQ(d.valor_issqn, 30.0);
    EXPECT_EQ(d.valor_total_retencao, 0.0);
    EXPECT_EQ(d.valor_liquido, 1470.0);
    EXPECT_EQ(d.codigo_servico_nacional, "010101");
    EXPECT_EQ(d.codigo_servico_municipal, "001");
    EXPECT_EQ(d.status, "100");
}

// A mesma nota com namespace default, com prefixos (e um trecho default dentro do prefixado, mais um nNFSe de
// outro namespace que deve ser ignorado) e em ISO-8859-1 dá o mesmo registro.
TEST(Extracao, MesmaNotaEmQualquerFormaDeNamespaceECodificacao) {
    struct Caso {
        const char* fixture;
        const char* abertura_raiz;
        const char* xmlns_vazio;
    };
    const Caso casos[] = {
        {"nfse_nacional.xml", "<NFSe versao=\"1.00\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">", " xmlns=\"\""},
        {"nfse_iso8859.xml", "<NFSe versao=\"1.00\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">", " xmlns=\"\""},
        {"nfse_prefixada.xml",
         "<ns0:NFSe xmlns:ns0=\"http://www.sped.fazenda.gov.br/nfse\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
         "versao=\"1.00\">",
         ""},
    };
    PastaTemporaria pasta;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.fixture);
        const fs::path arquivo = pasta.caminho() / caso.fixture;
        gravar_arquivo(arquivo,
                       anotar_texto(ler_arquivo(FIXTURES / caso.fixture), caso.abertura_raiz, caso.xmlns_vazio));
        RegistroTeste registro;
        auto dados = extrair_dados_nfse(arquivo, registro);
        ASSERT_TRUE(dados.has_value());
        EXPECT_EQ(dados->arquivo, caso.fixture);
        esperar_nota_da_fixture(*dados);
    }
}

// Variações da nota nacional (sem anotação, a não ser quando a variação a acrescenta).
TEST(Extracao, VariacoesDaNota) {
    using Verificacao = std::function<void(const DadosNfse&)>;
    struct Caso {
        const char* nome;
        std::vector<std::pair<std::string, std::string>> trocas;
        Verificacao verificar;  // vazio: o arquivo é ilegível
    };
    const std::string raiz = "<NFSe versao=\"1.00\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">";
    const std::vector<Caso> casos = {
        {"sem anotação",
         {},
         [](const DadosNfse& d) {
             EXPECT_EQ(d.situacao, "");
             EXPECT_EQ(d.competencia, "");
             EXPECT_EQ(d.numero_nfse, "1234");
         }},
        {"anotação esquecida no namespace da NFS-e",
         {{raiz, raiz + "<Situacao>NFS-e Gerada</Situacao><Competencia>01/2025</Competencia>"}},
         [](const DadosNfse& d) { EXPECT_EQ(d.situacao, ""); }},
        {"duas anotações: vale a primeira",
         {{raiz, raiz + "<Situacao xmlns=\"\">NFS-e Cancelada</Situacao><Competencia xmlns=\"\">02/2025</Competencia>"
                        "<Situacao xmlns=\"\">NFS-e Gerada</Situacao><Competencia xmlns=\"\">01/2025</Competencia>"}},
         [](const DadosNfse& d) {
             EXPECT_EQ(d.situacao, "NFS-e Cancelada");
             EXPECT_EQ(d.competencia, "02/2025");
         }},
        {"situação vazia",
         {{raiz, raiz + "<Situacao xmlns=\"\"/><Competencia xmlns=\"\"></Competencia>"}},
         [](const DadosNfse& d) {
             EXPECT_EQ(d.situacao, "");
             EXPECT_EQ(d.competencia, "");
         }},
        {"texto mantido com espaços em volta",
         {{"<xNome>Tecnologia Ipê Amarelo Ltda</xNome>", "<xNome>  Tecnologia\tIpê  </xNome>"}},
         [](const DadosNfse& d) { EXPECT_EQ(d.nome_emitente, "  Tecnologia\tIpê  "); }},
        {"emit sem CNPJ",
         {{"<CNPJ>11222333000181</CNPJ>\n      <IM>", "<IM>"}},
         [](const DadosNfse& d) {
             EXPECT_EQ(d.cnpj_emitente, "");
             EXPECT_EQ(d.nome_emitente, "Tecnologia Ipê Amarelo Ltda");
         }},
        {"sem infNFSe",
         {{"<infNFSe Id=", "<infOutro Id="}, {"</infNFSe>", "</infOutro>"}},
         [](const DadosNfse& d) {
             EXPECT_EQ(d.numero_nfse, "");
             EXPECT_EQ(d.cidade_prestacao, "");
             EXPECT_EQ(d.status, "");
             EXPECT_EQ(d.data_processamento, "");
             EXPECT_EQ(d.base_calculo, 0.0);
             EXPECT_EQ(d.valor_liquido, 0.0);
             EXPECT_EQ(d.nome_emitente, "Tecnologia Ipê Amarelo Ltda");
             EXPECT_EQ(d.valor_servico, 1500.0);
             EXPECT_EQ(d.data_emissao, "2025-01-31T23:30:00-03:00");
         }},
        {"vServ fora do caminho",
         {{"<vServPrest><vServ>1500.00</vServ></vServPrest>", "<vServ>1500.00</vServ>"}},
         [](const DadosNfse& d) { EXPECT_EQ(d.valor_servico, 0.0); }},
        {"número com espaços em volta",
         {{"<vLiq>1470.00</vLiq>", "<vLiq>\n 1234.56 </vLiq>"}},
         [](const DadosNfse& d) { EXPECT_EQ(d.valor_liquido, 1234.56); }},
        {"descrição só de espaços",
         {{"Desenvolvimento do sistema de pedidos,\n              referente a janeiro de 2025.", "\u00a0 \u2003"}},
         [](const DadosNfse& d) { EXPECT_EQ(d.descricao_servico, ""); }},
        {"vLiq com vírgula", {{"<vLiq>1470.00</vLiq>", "<vLiq>1470,00</vLiq>"}}, {}},
        {"vLiq nan", {{"<vLiq>1470.00</vLiq>", "<vLiq>nan</vLiq>"}}, {}},
        {"vISSQN inf", {{"<vISSQN>30.00</vISSQN>", "<vISSQN>inf</vISSQN>"}}, {}},
        {"vBC hexadecimal", {{"<vBC>1500.00</vBC>", "<vBC>0x5DC</vBC>"}}, {}},
        {"vServ vazio", {{"<vServ>1500.00</vServ>", "<vServ></vServ>"}}, {}},
        {"pAliqAplic só espaços", {{"<pAliqAplic>2.00</pAliqAplic>", "<pAliqAplic> </pAliqAplic>"}}, {}},
        {"xDescServ sem texto", {{"<xDescServ>", "<xDescServ/><xAntigo>"}, {"</xDescServ>", "</xAntigo>"}}, {}},
        {"download parcial", {{"</NFSe>", ""}}, {}},
    };
    PastaTemporaria pasta;
    const std::string base = ler_arquivo(FIXTURES / "nfse_nacional.xml");
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::string xml = base;
        for (const auto& [de, para] : caso.trocas) xml = substituir(xml, de, para);
        const fs::path arquivo = pasta.caminho() / "nota.xml";
        gravar_arquivo(arquivo, xml);
        RegistroTeste registro;
        auto dados = extrair_dados_nfse(arquivo, registro);
        if (caso.verificar) {
            ASSERT_TRUE(dados.has_value()) << registro.texto;
            caso.verificar(*dados);
        } else {
            EXPECT_FALSE(dados.has_value());
            EXPECT_EQ(registro.texto.rfind("Erro ao processar " + arquivo.string() + ": ", 0), 0u) << registro.texto;
        }
    }
}

TEST(Extracao, PastaOuArquivoAusenteSaoIlegiveis) {
    PastaTemporaria pasta;
    fs::create_directory(pasta.caminho() / "antigo.xml");
    RegistroTeste registro;
    EXPECT_FALSE(extrair_dados_nfse(pasta.caminho() / "antigo.xml", registro).has_value());
    EXPECT_FALSE(extrair_dados_nfse(pasta.caminho() / "nao_existe.xml", registro).has_value());
    EXPECT_NE(registro.texto.find("antigo.xml: "), std::string::npos);
}

// Entrada hostil: nenhuma entidade expandida, nenhum arquivo lido, nenhuma espera.
TEST(Extracao, DtdEEntidadesNuncaSaoSeguidas) {
    RegistroTeste registro;
    EXPECT_FALSE(extrair_dados_nfse(FIXTURES / "xxe_arquivo.xml", registro).has_value());
    EXPECT_FALSE(extrair_dados_nfse(FIXTURES / "bilhao_de_risadas.xml", registro).has_value());
    EXPECT_EQ(registro.texto.find("root:"), std::string::npos);
    EXPECT_EQ(registro.texto.find("haha"), std::string::npos);

    PastaTemporaria pasta;
#ifndef _WIN32
    // Um FIFO sem escritor trava quem tentar abri-lo: se o leitor seguisse a referência, o teste não terminaria.
    const fs::path fifo = pasta.caminho() / "segredo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string url = "file://" + fifo.string();
    const std::string corpo =
        "<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe><nNFSe>&e;</nNFSe></infNFSe></NFSe>";
    const std::string documentos[] = {
        "<!DOCTYPE NFSe [<!ENTITY e SYSTEM \"" + url + "\">]>" + corpo,
        "<!DOCTYPE NFSe SYSTEM \"" + url + "\"><NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"/>",
        "<!DOCTYPE NFSe [<!ENTITY % p SYSTEM \"" + url + "\"> %p; <!ENTITY e \"x\">]>" + corpo,
        "<!DOCTYPE NFSe [<!ENTITY e SYSTEM \"http://127.0.0.1:9/nfse.dtd\">]>" + corpo,
    };
    for (const auto& documento : documentos) {
        SCOPED_TRACE(documento);
        gravar_arquivo(pasta.caminho() / "ataque.xml", documento);
        EXPECT_FALSE(extrair_dados_nfse(pasta.caminho() / "ataque.xml", registro).has_value());
    }
#endif
    // Depois das recusas, a leitura seguinte na mesma thread funciona normalmente.
    gravar_arquivo(pasta.caminho() / "boa.xml", ler_arquivo(FIXTURES / "nfse_iso8859.xml"));
    auto dados = extrair_dados_nfse(pasta.caminho() / "boa.xml", registro);
    ASSERT_TRUE(dados.has_value());
    EXPECT_EQ(dados->nome_tomador, "Padaria São João & Filhos Ltda");
}

}  // namespace
}  // namespace quorvex
