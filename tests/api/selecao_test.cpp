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
    CriterioPeriodo criterio = CriterioPeriodo::emissao;
};

// Prestador, tomador, emissão (dhProc) e competência; intermediário à parte.
NotaArquivada nota(const std::string& prest, const std::string& toma, const std::string& emissao,
                   const std::string& competencia = "2025-01-10") {
    return {1, K1, prest, toma, "", emissao, competencia};
}
EventoArquivado evento(const std::string& chave, const char* codigo, const char* tipo_evento = "") {
    return {9, chave, codigo, tipo_evento};
}

class Selecao : public ::testing::TestWithParam<Caso> {};

TEST_P(Selecao, TipoPeriodoESituacao) {
    const Caso& c = GetParam();
    const auto periodo = *Periodo::ler("01/01/2025", "31/01/2025", c.criterio);
    const auto r = selecionar_notas({c.nota}, c.eventos, *Cnpj::ler(NOS), *ler_tipo_nota(c.tipo), periodo).notas;
    if (c.situacao == nullptr) {
        EXPECT_TRUE(r.empty());
        return;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].chave, K1);
    EXPECT_EQ(r[0].situacao, c.situacao);
    EXPECT_EQ(r[0].competencia, c.nota.competencia.substr(5, 2) + "/" + c.nota.competencia.substr(0, 4));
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
        Caso{"competencia_no_periodo_emissao_fora",
             nota(NOS, OUTRO, "2025-02-03", "2025-01-20"),
             {},
             "emitidas",
             "NFS-e Gerada",
             CriterioPeriodo::competencia},
        Caso{"emissao_no_periodo_competencia_fora",
             nota(NOS, OUTRO, "2025-01-20", "2024-12-20"),
             {},
             "emitidas",
             nullptr,
             CriterioPeriodo::competencia},
        Caso{"pela_emissao_competencia_nao_importa",
             nota(NOS, OUTRO, "2025-01-20", "2024-12-20"),
             {},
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

// A mesma nota distribuída com dois NSUs conta uma vez; a ordem é a da data do critério. A nota em que a empresa
// é só intermediária fica fora das duas listas e é contada; uma consulta que só trouxe notas de outros CNPJs é dita.
TEST(SelecaoVarias, UmaVezPorChaveOrdemEIntermediario) {
    const std::string K3(50, '3'), K4(50, '4');
    std::vector<NotaArquivada> notas = {{1, K1, NOS, OUTRO, "", "2025-01-20", "2025-01-01"},
                                        {2, K2, NOS, OUTRO, "", "2025-01-10", "2025-01-02"},
                                        {3, K1, NOS, OUTRO, "", "2025-01-20", "2025-01-01"},
                                        {4, K3, OUTRO, "33000167000101", NOS, "2025-01-05", "2025-01-05"},
                                        {5, K4, OUTRO, "33000167000101", "", "2025-01-05", "2025-01-05"}};
    const auto periodo = *Periodo::ler("01/01/2025", "31/01/2025");
    const auto cnpj = *Cnpj::ler(NOS);
    for (TipoNota tipo : {TipoNota::emitidas, TipoNota::recebidas}) {
        const auto r = selecionar_notas(notas, {}, cnpj, tipo, periodo);
        EXPECT_EQ(r.so_intermediario, 1);
        EXPECT_EQ(r.de_outros, 1);
        EXPECT_EQ(aviso_so_de_outros(cnpj, r), "");
        if (tipo == TipoNota::recebidas) {
            EXPECT_TRUE(r.notas.empty());
            continue;
        }
        ASSERT_EQ(r.notas.size(), 2u);
        EXPECT_EQ(r.notas[0].chave, K2);
        EXPECT_EQ(r.notas[1].chave, K1);
        EXPECT_EQ(r.notas[1].nsu, 1u);
    }
    const auto filial = *Cnpj::ler("11222333000262");
    const auto so_outros = selecionar_notas(notas, {}, filial, TipoNota::emitidas, periodo);
    EXPECT_TRUE(so_outros.notas.empty());
    EXPECT_NE(aviso_so_de_outros(filial, so_outros).find("só notas de outros CNPJs (4 nota(s))"), std::string::npos);
}

// Os campos vêm do lugar certo do XML: prest, toma e interm de infDPS; emit de infNFSe; a data de emissão é a do
// dhProc da NFS-e (a do DANFSe), não o dhEmi da DPS nem o dhProc de um evento.
TEST(Metadados, NotaEEventoNoLeiauteNacional) {
    const auto notas = teste::gerar_notas(3, "recebidas", 7);
    for (const auto& n : notas) {
        const auto m = ler_metadados(n.xml);
        EXPECT_EQ(m.cnpj_tomador, NOS);
        EXPECT_NE(m.cnpj_prestador, NOS);
        EXPECT_EQ(m.cnpj_prestador, m.cnpj_emitente);
        EXPECT_EQ(m.tipo_emitente, "1");
        EXPECT_TRUE(m.chave_nota.empty());
    }
    // Nota emitida pela própria empresa como tomadora (tpEmit 2): emit é a empresa, mas ela é a tomadora.
    const std::string xml = R"(<NFSe xmlns="http://www.sped.fazenda.gov.br/nfse"><infNFSe>
<dhProc>2025-02-01T00:10:00-03:00</dhProc><emit><CNPJ>)" +
                            NOS +
                            R"(</CNPJ></emit><DPS><infDPS><dhEmi>2025-01-31T23:30:00-03:00</dhEmi>
<dCompet>2024-12-15</dCompet><tpEmit>2</tpEmit><prest><CNPJ>99999999000191</CNPJ></prest><toma><CNPJ>)" +
                            NOS + R"(</CNPJ></toma><interm><CPF>12345678909</CPF></interm>
</infDPS></DPS></infNFSe></NFSe>)";
    const auto m = ler_metadados(xml);
    EXPECT_EQ(m.cnpj_emitente, NOS);
    EXPECT_EQ(m.cnpj_prestador, "99999999000191");
    EXPECT_EQ(m.cnpj_tomador, NOS);
    EXPECT_EQ(m.cnpj_intermediario, "12345678909");
    EXPECT_EQ(m.tipo_emitente, "2");
    EXPECT_EQ(m.data_emissao, "2025-02-01");
    EXPECT_EQ(m.competencia, "2024-12-15");
    const NotaArquivada arquivada{
        1, K1, m.cnpj_prestador, m.cnpj_tomador, m.cnpj_intermediario, m.data_emissao, m.competencia};
    const auto fev = *Periodo::ler("01/02/2025", "28/02/2025");
    EXPECT_TRUE(selecionar_notas({arquivada}, {}, *Cnpj::ler(NOS), TipoNota::emitidas, fev).notas.empty());
    EXPECT_EQ(selecionar_notas({arquivada}, {}, *Cnpj::ler(NOS), TipoNota::recebidas, fev).notas.size(), 1u);

    const auto e = ler_metadados(teste::xml_evento(K1, "e105102", K2));
    EXPECT_EQ(e.chave_nota, K1);
    EXPECT_EQ(e.codigo_evento, "e105102");
    EXPECT_EQ(e.chave_substituta, K2);
    EXPECT_TRUE(e.data_emissao.empty());
    EXPECT_THROW(ler_metadados("<!DOCTYPE x [<!ENTITY a 'b'>]><x>&a;</x>"), ErroXml);
}

}  // namespace
}  // namespace quorvex::api
