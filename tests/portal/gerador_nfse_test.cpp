#include "tests/portal/gerador_nfse.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <regex>
#include <set>
#include <stdexcept>

using namespace quorvex::teste;

namespace {

struct DocXml {
    explicit DocXml(const std::string& xml)
        : doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nota.xml", nullptr, XML_PARSE_NONET),
              xmlFreeDoc) {}
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc;

    // Texto do primeiro nó que casa com a expressão ("" se nenhum); prefixos n: (NFS-e) e ds: (assinatura).
    std::string texto(const std::string& expr) const {
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                             xmlXPathFreeContext);
        xmlXPathRegisterNs(ctx.get(), BAD_CAST "n", BAD_CAST NAMESPACE_NFSE);
        xmlXPathRegisterNs(ctx.get(), BAD_CAST "ds", BAD_CAST NAMESPACE_ASSINATURA);
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> res(
            xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx.get()), xmlXPathFreeObject);
        if (!res) return "<expressão inválida>";
        if (res->type == XPATH_STRING) return reinterpret_cast<const char*>(res->stringval);
        if (res->type != XPATH_NODESET || !res->nodesetval || res->nodesetval->nodeNr == 0) return "";
        xmlChar* c = xmlNodeGetContent(res->nodesetval->nodeTab[0]);
        std::string s = c ? reinterpret_cast<const char*>(c) : "";
        xmlFree(c);
        return s;
    }
};

long long centavos(const std::string& valor) {
    EXPECT_TRUE(std::regex_match(valor, std::regex(R"(\d+\.\d\d)"))) << valor;
    return std::stoll(valor.substr(0, valor.size() - 3)) * 100 + std::stoll(valor.substr(valor.size() - 2));
}

}  // namespace

TEST(GeradorNfse, MesmaSementeMesmasNotasOutraSementeOutras) {
    const auto a = gerar_notas(40, "emitidas", 7);
    const auto b = gerar_notas(40, "emitidas", 7);
    const auto c = gerar_notas(40, "emitidas", 8);
    ASSERT_EQ(a.size(), 40u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].xml, b[i].xml);
        EXPECT_EQ(a[i].situacao, b[i].situacao);
    }
    EXPECT_NE(a[0].chave, c[0].chave);
    // Emitidas e recebidas da mesma semente são notas diferentes.
    EXPECT_NE(a[0].chave, gerar_notas(1, "recebidas", 7)[0].chave);
}

TEST(GeradorNfse, QuantidadeZeroETipoDesconhecido) {
    EXPECT_TRUE(gerar_notas(0, "emitidas").empty());
    EXPECT_THROW(gerar_notas(3, "canceladas"), std::invalid_argument);
}

TEST(GeradorNfse, ValidaDigitosDoCnpj) {
    struct Caso {
        const char* cnpj;
        bool valido;
    };
    for (const Caso& caso :
         {Caso{"11222333000181", true}, Caso{"11444777000161", true}, Caso{"11222333000182", false},
          Caso{"11222333000191", false}, Caso{"1122233300018", false}, Caso{"11.222.333/0001-81", false}}) {
        EXPECT_EQ(cnpj_valido(caso.cnpj), caso.valido) << caso.cnpj;
    }
    EXPECT_TRUE(cnpj_valido(CNPJ_NOSSA_EMPRESA));
}

class NotasGeradas : public ::testing::TestWithParam<const char*> {};

TEST_P(NotasGeradas, XmlBemFormadoNoLeiauteNacionalECoerente) {
    const std::string tipo = GetParam();
    const auto notas = gerar_notas(300, tipo, 42);
    ASSERT_EQ(notas.size(), 300u);
    std::set<std::string> chaves, situacoes, servicos;
    bool alguma_multilinha = false, algum_acento = false;
    std::string dh_anterior;
    for (const NotaGerada& n : notas) {
        SCOPED_TRACE(n.chave);
        DocXml doc(n.xml);
        ASSERT_TRUE(doc.doc) << n.xml.substr(0, 300);
        const xmlNode* raiz = xmlDocGetRootElement(doc.doc.get());
        ASSERT_STREQ(reinterpret_cast<const char*>(raiz->name), "NFSe");
        ASSERT_TRUE(raiz->ns);
        EXPECT_STREQ(reinterpret_cast<const char*>(raiz->ns->href), NAMESPACE_NFSE);
        EXPECT_EQ(doc.texto("string(/n:NFSe/@versao)"), "1.00");

        // Chave: 50 dígitos, única, com DV módulo 11, e no Id do infNFSe.
        ASSERT_TRUE(std::regex_match(n.chave, std::regex(R"(\d{50})")));
        EXPECT_TRUE(chaves.insert(n.chave).second);
        int soma = 0, peso = 2;
        for (int i = 48; i >= 0; --i, peso = peso == 9 ? 2 : peso + 1) soma += (n.chave[i] - '0') * peso;
        EXPECT_EQ(n.chave[49] - '0', 11 - soma % 11 >= 10 ? 0 : 11 - soma % 11);
        EXPECT_EQ(doc.texto("string(/n:NFSe/n:infNFSe/@Id)"), "NFS" + n.chave);

        EXPECT_EQ(doc.texto("/n:NFSe/n:infNFSe/n:nNFSe"), n.numero);
        EXPECT_EQ(doc.texto("/n:NFSe/n:infNFSe/n:cStat"), "100");
        const std::string dh_emi = doc.texto("//n:infDPS/n:dhEmi");
        EXPECT_EQ(dh_emi, n.data_emissao);
        EXPECT_TRUE(std::regex_match(dh_emi, std::regex(R"(2025-0[123]-\d\dT\d\d:\d\d:\d\d-03:00)"))) << dh_emi;
        EXPECT_LE(dh_anterior, dh_emi);
        dh_anterior = dh_emi;
        EXPECT_TRUE(std::regex_match(doc.texto("/n:NFSe/n:infNFSe/n:dhProc"),
                                     std::regex(R"(2025-0[1234]-\d\dT\d\d:\d\d:\d\d-03:00)")));
        const std::string d_compet = doc.texto("//n:infDPS/n:dCompet");
        ASSERT_EQ(d_compet.size(), 10u);
        EXPECT_EQ(n.competencia, d_compet.substr(5, 2) + "/" + d_compet.substr(0, 4));

        // Nossa empresa é o emitente nas emitidas e o tomador nas recebidas; todo CNPJ tem DV válido.
        const std::string cnpj_emit = doc.texto("/n:NFSe/n:infNFSe/n:emit/n:CNPJ");
        const std::string cnpj_toma = doc.texto("//n:infDPS/n:toma/n:CNPJ");
        EXPECT_TRUE(cnpj_valido(cnpj_emit)) << cnpj_emit;
        EXPECT_TRUE(cnpj_valido(cnpj_toma)) << cnpj_toma;
        EXPECT_EQ(tipo == "emitidas" ? cnpj_emit : cnpj_toma, CNPJ_NOSSA_EMPRESA);
        EXPECT_NE(cnpj_emit, cnpj_toma);
        EXPECT_EQ(doc.texto("//n:infDPS/n:prest/n:CNPJ"), cnpj_emit);
        EXPECT_EQ(n.chave.substr(9, 14), cnpj_emit);
        EXPECT_FALSE(doc.texto("/n:NFSe/n:infNFSe/n:emit/n:xNome").empty());
        EXPECT_FALSE(doc.texto("//n:infDPS/n:toma/n:IM").empty());

        // Valores coerentes, sempre com duas casas.
        const long long v_serv = centavos(doc.texto("//n:infDPS/n:valores/n:vServPrest/n:vServ"));
        const long long v_ret = centavos(doc.texto("/n:NFSe/n:infNFSe/n:valores/n:vTotalRet"));
        EXPECT_EQ(centavos(doc.texto("/n:NFSe/n:infNFSe/n:valores/n:vLiq")), v_serv - v_ret);
        EXPECT_LE(centavos(doc.texto("/n:NFSe/n:infNFSe/n:valores/n:vBC")), v_serv);
        centavos(doc.texto("/n:NFSe/n:infNFSe/n:valores/n:pAliqAplic"));
        centavos(doc.texto("/n:NFSe/n:infNFSe/n:valores/n:vISSQN"));
        EXPECT_EQ(n.valor_servico, doc.texto("//n:infDPS/n:valores/n:vServPrest/n:vServ"));

        const std::string trib_nac = doc.texto("//n:serv/n:cServ/n:cTribNac");
        EXPECT_TRUE(std::regex_match(trib_nac, std::regex(R"(\d{6})"))) << trib_nac;
        servicos.insert(trib_nac);
        EXPECT_FALSE(doc.texto("//n:serv/n:cServ/n:cTribMun").empty());
        const std::string descricao = doc.texto("//n:serv/n:cServ/n:xDescServ");
        alguma_multilinha = alguma_multilinha || descricao.find("\n    ") != std::string::npos;
        algum_acento = algum_acento || n.xml.find("ç") != std::string::npos;

        // A assinatura da NFS-e é o último filho da raiz, no namespace do xmldsig.
        const xmlNode* ultimo = xmlLastElementChild(const_cast<xmlNode*>(raiz));
        ASSERT_TRUE(ultimo && ultimo->ns);
        EXPECT_STREQ(reinterpret_cast<const char*>(ultimo->name), "Signature");
        EXPECT_STREQ(reinterpret_cast<const char*>(ultimo->ns->href), NAMESPACE_ASSINATURA);
        EXPECT_FALSE(doc.texto("/n:NFSe/ds:Signature/ds:SignatureValue").empty());
        EXPECT_EQ(doc.texto("string(/n:NFSe/ds:Signature/ds:SignedInfo/ds:Reference/@URI)"), "#NFS" + n.chave);
        situacoes.insert(n.situacao);
    }
    EXPECT_EQ(situacoes, (std::set<std::string>{"NFS-e Gerada", "NFS-e Cancelada", "NFS-e Substituída"}));
    EXPECT_TRUE(alguma_multilinha);
    EXPECT_TRUE(algum_acento);
    EXPECT_GT(servicos.size(), 2u);
    EXPECT_TRUE(servicos.count("010701") || servicos.count("010101") || servicos.count("070201"));
    EXPECT_GE(notas.front().data_emissao, "2025-01-01");
    EXPECT_LT(notas.back().data_emissao, "2025-04-01");
}

INSTANTIATE_TEST_SUITE_P(Tipos, NotasGeradas, ::testing::Values("emitidas", "recebidas"));
