// As duas formas do leiaute nacional (pacote 1.01 e pacote de 24/11/2026) dão a mesma linha da planilha, lida pelo
// openpyxl, e o mesmo DANFSe, lido pelo pdftotext; e as tabelas de códigos seguem o pacote da nota.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "conversion/codigos_nfse.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "danfse/danfse.h"
#include "tests/portal/gerador_nfse.h"
#include "tests/support/leitores_pdf.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path FIXTURES = QUORVEX_FIXTURES;

std::string forma(const std::string& arquivo, const std::vector<std::pair<std::string, std::string>>& trocas = {}) {
    std::string xml = teste::ler_arquivo(FIXTURES / "leiaute" / arquivo);
    for (const auto& [de, para] : trocas) xml = teste::substituir(xml, de, para);
    return xml;
}

// A linha da nota na aba "Notas Fiscais", pelo título de cada coluna.
json linha_da_planilha(const std::string& xml) {
    teste::PastaTemporaria pasta("leiaute");
    teste::gravar_arquivo(pasta.caminho() / "nota.xml", xml);
    teste::RegistroTeste registro;
    const auto planilha = converter_pasta_do_usuario(pasta.caminho(), registro, TipoNota::emitidas);
    if (!planilha) return {{"erro", registro.texto}};
    const json lido = teste::ler_planilha_openpyxl(*planilha);
    if (!lido.contains("planilhas")) return lido;
    const json& notas = lido["planilhas"]["Notas Fiscais"];
    json linha = json::object();
    for (std::size_t c = 0; c < notas[0].size(); ++c) linha[notas[0][c][1].get<std::string>()] = notas[1][c];
    return linha;
}

std::string texto_do_danfse(const std::string& xml) {
    teste::PastaTemporaria pasta("leiaute");
    const fs::path pdf = pasta.caminho() / "nota.pdf";
    danfse::gerar_danfse(std::string_view(xml), "Gerada", pdf);
    return teste::ler_pdf("pdftotext", "-layout", pdf, "-").texto;
}

json n(double v) {
    return json::array({"n", v});
}
json s(const char* v) {
    return json::array({"s", v});
}

// Cada par: a nota na forma 1.01 e a mesma na forma de 24/11/2026; o percentual (pDR, pAjusteBCISSQN) nunca vai para
// a coluna em R$, que fica vazia, e o valor calculado pelo sistema continua na sua.
struct Par {
    const char* nome;
    std::string antiga, nova;
    json esperado;  // coluna -> célula, nas duas formas
};

TEST(Leiautes, AsDuasFormasDaoAMesmaLinhaEOMesmoDanfse) {
    const std::vector<Par> pares = {
        {"valor em R$",
         forma("nfse_1_01.xml"),
         forma("nfse_2026_11_24.xml"),
         {{"valor_deducao_reducao", n(34.56)},
          {"valor_calculado_deducao", n(34.56)},
          {"percentual_deducao_reducao", nullptr},
          {"finalidade_nfse", s("0")},
          {"cclasstrib", s("000001")},
          {"valor_pis", n(7.8)},
          {"descricao_status", s("NFS-e Gerada")},
          {"versao_leiaute", s("1.01")}}},
        {"percentual",
         forma("nfse_1_01.xml", {{"<vDR>34.56</vDR>", "<pDR>2.80</pDR>"}}),
         forma("nfse_2026_11_24.xml",
               {{"<vAjusteBCISSQN>34.56</vAjusteBCISSQN>", "<pAjusteBCISSQN>2.80</pAjusteBCISSQN>"}}),
         {{"valor_deducao_reducao", nullptr},
          {"valor_calculado_deducao", n(34.56)},
          {"percentual_deducao_reducao", n(2.8)}}},
    };
    for (const Par& par : pares) {
        const json antiga = linha_da_planilha(par.antiga);
        const json nova = linha_da_planilha(par.nova);
        QUORVEX_EXIGIR_OPENPYXL(antiga);
        ASSERT_TRUE(nova.contains("numero_nfse")) << par.nome << ": " << nova.dump();
        for (const auto& [coluna, celula] : par.esperado.items()) {
            EXPECT_EQ(antiga[coluna], celula) << par.nome << ", forma 1.01: " << coluna;
            EXPECT_EQ(nova[coluna], celula) << par.nome << ", forma de 24/11/2026: " << coluna;
        }
        EXPECT_EQ(antiga, nova) << par.nome;
    }

    if (teste::sob_o_wine()) GTEST_SKIP() << "sob o Wine não há poppler-utils";
    ASSERT_EQ(teste::leitores_indisponiveis(), "");
    const std::string antigo = texto_do_danfse(pares[0].antiga);
    for (const char* esperado :
         {"34,56", "Filial Destinatária Ltda", "000 / 000001", "NFS-e regular", "Uso da prefeitura: lote 7"})
        EXPECT_NE(antigo.find(esperado), std::string::npos) << esperado << "\n" << antigo;
    EXPECT_EQ(texto_do_danfse(pares[0].nova), antigo);
}

// Onde o pacote muda o sentido de um código, a descrição segue o pacote da nota (tiposSimples de cada um).
TEST(Leiautes, CodigosPeloPacoteDaNota) {
    using enum CodigoNfse;
    const PacoteNfse v100 = pacote_da_nota("1.00", false), v101 = pacote_da_nota("1.01", false),
                     novo = pacote_da_nota("1.01", true);
    EXPECT_EQ(pacote_da_nota("1.02", false), PacoteNfse::de_2026_11_24);
    EXPECT_EQ(pacote_da_nota("1.00", true), PacoteNfse::de_2026_11_24);
    const struct {
        CodigoNfse tabela;
        PacoteNfse pacote;
        const char* codigo;
        const char* esperado;
    } casos[] = {
        {c_stat, v100, "101", "NFS-e de Substituição Gerada"},
        {c_stat, v101, "101", "NFS-e de Substituição Gerada"},
        {c_stat, novo, "101", "101"},
        {c_stat, novo, "107", "NFS-e MEI"},
        {md_prestacao, v101, "3", "Presença Comercial no Exterior"},
        {md_prestacao, novo, "3", "Movimento Temporário de Pessoas Físicas"},
        {md_prestacao, novo, "5", "Consumo concomitante no território nacional e exterior"},
        {md_prestacao, v101, "5", "5"},
        {cst_pis_cofins, v101, "07", "Operação Tributável da Contribuição"},
        {cst_pis_cofins, novo, "07", "Operação Isenta da Contribuição"},
        {cst_pis_cofins, novo, "49", "Outras Operações de Saída"},
        {cst_pis_cofins, v101, "49", "49"},
        {ind_dest, novo, "1",
         "o destinatário não é o próprio adquirente, podendo ser outra pessoa, física ou jurídica (ou equiparada), ou "
         "um estabelecimento diferente do indicado como tomador (tomador = adquirente ≠ destinatário)"},
        {fin_nfse, novo, "0", "NFS-e regular"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(descrever_codigo(c.tabela, c.pacote, c.codigo), c.esperado)
            << static_cast<int>(c.tabela) << " " << static_cast<int>(c.pacote) << " " << c.codigo;
}

// Os simuladores servem a nota do gerador na forma de 24/11/2026: o leitor a reconhece e tira dela os mesmos valores.
TEST(Leiautes, NotaDoGeradorNaFormaNova) {
    int com_deducao = 0;
    for (const teste::NotaGerada& g : teste::gerar_notas(40, "emitidas")) {
        const LeituraNfse antiga = ler_nfse(g.xml, "a.xml");
        const LeituraNfse nova = ler_nfse(teste::na_forma_2026_11_24(g.xml), "a.xml");
        ASSERT_TRUE(antiga.nota && nova.nota) << nova.motivo;
        EXPECT_FALSE(antiga.nota->forma_2026_11_24);
        EXPECT_TRUE(nova.nota->forma_2026_11_24) << g.numero;
        const DadosNfse a = *antiga.dados(), b = *nova.dados();
        EXPECT_EQ(a.valor_deducao_reducao, b.valor_deducao_reducao) << g.numero;
        EXPECT_EQ(a.valor_calculado_deducao, b.valor_calculado_deducao) << g.numero;
        EXPECT_EQ(a.base_calculo, b.base_calculo) << g.numero;
        EXPECT_EQ(a.valor_liquido, b.valor_liquido) << g.numero;
        EXPECT_EQ(b.finalidade_nfse, "0");
        com_deducao += b.valor_deducao_reducao.has_value() && b.valor_calculado_deducao.has_value() ? 1 : 0;
    }
    EXPECT_GT(com_deducao, 0);
}

}  // namespace
}  // namespace quorvex
