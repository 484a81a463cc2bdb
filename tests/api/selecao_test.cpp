// Regras de seleção e de situação das notas vindas da API.
#include "api/selecao.h"

#include <gtest/gtest.h>

#include "conversion/xml_seguro.h"
#include "tests/api/api_simulada.h"

namespace quorvex::api {
namespace {

const std::string NOS = "11222333000181";
const std::string OUTRO = "45997418000153";
const std::string K1(50, '1'), K2(50, '2');

struct Caso {
    const char* nome;
    NotaArquivada nota;
    std::vector<EventoArquivado> eventos;
    const char* tipo;
    const char* situacao;  // nullptr = não selecionada
};

NotaArquivada nota(const std::string& emit, const std::string& toma, const std::string& emissao) {
    return {1, K1, emit, toma, emissao, "01/2025"};
}
EventoArquivado evento(const std::string& chave, const char* codigo, const char* tipo_evento = "") {
    return {9, chave, codigo, tipo_evento};
}

class Selecao : public ::testing::TestWithParam<Caso> {};

TEST_P(Selecao, TipoPeriodoESituacao) {
    const Caso& c = GetParam();
    const auto r = selecionar_notas({c.nota}, c.eventos, NOS, c.tipo, "2025-01-01", "2025-01-31");
    if (c.situacao == nullptr) {
        EXPECT_TRUE(r.empty());
        return;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].chave, K1);
    EXPECT_EQ(r[0].situacao, c.situacao);
    EXPECT_EQ(r[0].competencia, "01/2025");
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Selecao,
    ::testing::Values(
        Caso{"emitida_gerada", nota(NOS, OUTRO, "2025-01-15"), {}, "emitidas", "NFS-e Gerada"},
        Caso{"emitida_nao_e_recebida", nota(NOS, OUTRO, "2025-01-15"), {}, "recebidas", nullptr},
        Caso{"recebida", nota(OUTRO, NOS, "2025-01-15"), {}, "recebidas", "NFS-e Gerada"},
        Caso{"recebida_nao_e_emitida", nota(OUTRO, NOS, "2025-01-15"), {}, "emitidas", nullptr},
        Caso{"primeiro_dia", nota(NOS, OUTRO, "2025-01-01"), {}, "emitidas", "NFS-e Gerada"},
        Caso{"ultimo_dia", nota(NOS, OUTRO, "2025-01-31"), {}, "emitidas", "NFS-e Gerada"},
        Caso{"dia_seguinte", nota(NOS, OUTRO, "2025-02-01"), {}, "emitidas", nullptr},
        Caso{"dia_anterior", nota(NOS, OUTRO, "2024-12-31"), {}, "emitidas", nullptr},
        Caso{"de_outra_empresa", nota(OUTRO, OUTRO, "2025-01-15"), {}, "emitidas", nullptr},
        Caso{"cancelada", nota(NOS, OUTRO, "2025-01-15"), {evento(K1, "e101101")}, "emitidas", "NFS-e Cancelada"},
        Caso{"substituida", nota(NOS, OUTRO, "2025-01-15"), {evento(K1, "e105102")}, "emitidas", "NFS-e Substituída"},
        Caso{"substituicao_prevalece",
             nota(OUTRO, NOS, "2025-01-15"),
             {evento(K1, "e101101"), evento(K1, "e105102")},
             "recebidas",
             "NFS-e Substituída"},
        Caso{"cancelamento_por_oficio",
             nota(NOS, OUTRO, "2025-01-15"),
             {evento(K1, "e305101")},
             "emitidas",
             "NFS-e Cancelada"},
        Caso{"evento_de_outra_nota",
             nota(NOS, OUTRO, "2025-01-15"),
             {evento(K2, "e101101")},
             "emitidas",
             "NFS-e Gerada"},
        Caso{"evento_que_nao_cancela",
             nota(NOS, OUTRO, "2025-01-15"),
             {evento(K1, "e105105")},
             "emitidas",
             "NFS-e Gerada"},
        Caso{"sem_grupo_usa_tipo_da_api",
             nota(NOS, OUTRO, "2025-01-15"),
             {evento(K1, "", "CANCELAMENTO_POR_SUBSTITUICAO")},
             "emitidas",
             "NFS-e Substituída"},
        Caso{"grupo_prevalece_sobre_tipo",
             nota(NOS, OUTRO, "2025-01-15"),
             {evento(K1, "e202201", "CANCELAMENTO")},
             "emitidas",
             "NFS-e Gerada"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A mesma nota distribuída com dois NSUs vira um só arquivo; a ordem é a da emissão.
TEST(SelecaoVarias, UmaVezPorChaveEmOrdemDeEmissao) {
    std::vector<NotaArquivada> notas = {{1, K1, NOS, OUTRO, "2025-01-20", "01/2025"},
                                        {2, K2, NOS, OUTRO, "2025-01-10", "01/2025"},
                                        {3, K1, NOS, OUTRO, "2025-01-20", "01/2025"}};
    const auto r = selecionar_notas(notas, {}, NOS, "emitidas", "2025-01-01", "2025-01-31");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].chave, K2);
    EXPECT_EQ(r[1].chave, K1);
    EXPECT_EQ(r[1].nsu, 1u);
    EXPECT_THROW(selecionar_notas(notas, {}, NOS, "todas", "2025-01-01", "2025-01-31"), std::invalid_argument);
}

// Os campos vêm do lugar certo do XML: dhEmi pela data escrita (sem fuso), emit/CNPJ e não prest/CNPJ.
TEST(Metadados, NotaEEventoNoLeiauteNacional) {
    const auto notas = teste::gerar_notas(3, "recebidas", 7);
    for (const auto& n : notas) {
        const auto m = ler_metadados(n.xml);
        EXPECT_EQ(m.cnpj_tomador, NOS);
        EXPECT_NE(m.cnpj_emitente, NOS);
        EXPECT_EQ(m.cnpj_emitente.size(), 14u);
        EXPECT_EQ(m.data_emissao, n.data_emissao.substr(0, 10));
        EXPECT_EQ(m.competencia, n.competencia);
        EXPECT_TRUE(m.chave_nota.empty());
    }
    const std::string xml = R"(<NFSe xmlns="http://www.sped.fazenda.gov.br/nfse"><infNFSe><emit><CNPJ>)" + NOS +
                            R"(</CNPJ></emit><DPS><infDPS><dhEmi>2025-01-31T23:30:00-03:00</dhEmi>
<dCompet>2024-12-15</dCompet><prest><CNPJ>99999999000191</CNPJ></prest><toma><CPF>12345678909</CPF></toma>
</infDPS></DPS></infNFSe></NFSe>)";
    const auto m = ler_metadados(xml);
    EXPECT_EQ(m.cnpj_emitente, NOS);
    EXPECT_EQ(m.cnpj_tomador, "");
    EXPECT_EQ(m.data_emissao, "2025-01-31");
    EXPECT_EQ(m.competencia, "12/2024");

    const auto e = ler_metadados(teste::xml_evento(K1, "e105102", K2));
    EXPECT_EQ(e.chave_nota, K1);
    EXPECT_EQ(e.codigo_evento, "e105102");
    EXPECT_EQ(e.chave_substituta, K2);
    EXPECT_THROW(ler_metadados("<!DOCTYPE x [<!ENTITY a 'b'>]><x>&a;</x>"), ErroXml);
}

}  // namespace
}  // namespace quorvex::api
