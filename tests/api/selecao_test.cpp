// Regras de seleção e de situação das notas vindas da API.
#include "api/selecao.h"

#include <gtest/gtest.h>

#include <map>

#include "conversion/xml_seguro.h"
#include "tests/api/api_simulada.h"

namespace quorvex::api {
namespace {

// The CNPJ the selection is asked about. The Metadados test also expects it as the taker in the
// XML that gerar_notas produces, so changing it here alone breaks that test.
const std::string NOS = "11222333000181";
const std::string OUTRO = "45997418000153";
// Parentheses matter: they give 50 repeated characters, while braces would build a two-character
// string from the list {50, '1'}.
const std::string K1(50, '1'), K2(50, '2');

// One row of the table: a single note, the events archived with it, the query, and the expected
// outcome. It has to stay an aggregate, since the rows fill it by position.
struct Caso {
    // Becomes the suffix of the test name, so it must be unique in the table and use only ASCII
    // letters, digits and underscores, as GoogleTest requires.
    const char* nome;
    NotaArquivada nota;
    std::vector<EventoArquivado> eventos;
    const char* tipo;
    const char* situacao;  // nullptr = não selecionada
    // Being last and having a default, it can be left out by the rows that filter by emission
    // date; only the competence rows spell it out.
    CriterioPeriodo criterio = CriterioPeriodo::emissao;
};

// Prestador, tomador, emissão (dhProc) e competência; intermediário à parte.
NotaArquivada nota(const std::string& prest, const std::string& toma, const std::string& emissao,
                   const std::string& competencia = "2025-01-10") {
    // Each note made here has NSU 1, key K1 and no intermediary. An event therefore has to carry
    // K1 to concern it, and a test that needs other keys or an intermediary builds NotaArquivada
    // itself.
    return {1, K1, prest, toma, "", emissao, competencia};
}
EventoArquivado evento(const std::string& chave, const char* codigo, const char* tipo_evento = "") {
    // The four empty fields are the event date, the reason code, the reason text and the blocked
    // event. With the NSU fixed at 9 and no date, two events made here cannot be told apart by
    // time or by NSU.
    return {9, chave, codigo, tipo_evento, {}, {}, {}, {}};
}

class Selecao : public ::testing::TestWithParam<Caso> {};

TEST_P(Selecao, TipoPeriodoESituacao) {
    const Caso& c = GetParam();
    // The result is dereferenced unchecked, so the literals must be valid dates. The same month
    // serves both criteria; c.criterio decides whether the emission date or the competence is held
    // against it.
    const auto periodo = *Periodo::ler("01/01/2025", "31/01/2025", c.criterio);
    // Taking .notas from the temporary result is fine because r is a value, not a reference. The
    // note type is parsed from its text, so a misspelt tipo in a row would be dereferenced without
    // a check.
    const auto r = selecionar_notas({c.nota}, c.eventos, *Cnpj::ler(NOS), *ler_tipo_nota(c.tipo), periodo).notas;
    if (c.situacao == nullptr) {
        EXPECT_TRUE(r.empty());
        return;
    }
    // ASSERT rather than EXPECT: the lines below index r[0], which is undefined on an empty
    // vector.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].chave, K1);
    EXPECT_EQ(r[0].situacao, c.situacao);
    // The stored competence is year-month-day and the selected note shows month/year: "2025-01-10"
    // gives "01" from position 5 and "2025" from position 0, hence "01/2025".
    EXPECT_EQ(r[0].competencia, c.nota.competencia.substr(5, 2) + "/" + c.nota.competencia.substr(0, 4));
}

// Most rows change one thing from a plain note of 15 January. The dates pin both ends of the
// period as inclusive: 1 and 31 January are in, 31 December and 1 February are out. In
// substituicao_prevalece both events have the same NSU and no date, so substitution has to win by
// kind. The last two rows fix the fallback: the API's event type counts when the code is empty,
// and is ignored when there is a code, so e202201 with type CANCELAMENTO leaves the note as
// Gerada.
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

// A tabela dos eventos contra eventos no leiaute do tiposEventos_v1.01.xsd, lidos pelo leitor do acervo: cada código
// uma vez, as sequências rejeição → anulação e pedido de análise → deferimento / indeferimento, e o último de cada
// espécie pela data (dhProc, com o fuso), não pelo NSU.
struct CasoEvento {
    const char* nome;
    // The NSU is written separately from the event's time so that a row can make the two disagree.
    std::vector<std::pair<std::uint64_t, teste::EventoDaReforma>> eventos;  // NSU e evento
    const char* situacao;
    // The empty defaults are expectations too: the test compares all of these fields in each row,
    // so a cancellation that also filled the manifestation would fail.
    const char* manifestacao = "";
    const char* analise = "";
    const char* bloqueio = "";
    // Must not be null, since the test reads its first character. Empty means that no event may be
    // reported as having no effect.
    const char* sem_efeito = "";  // o nome citado no log
};

// Fixes the day at 1 April 2025, so a row only chooses the time with its offset. That day is
// outside the January period of the query, which shows that an event affects its note whatever the
// period asked for.
teste::EventoDaReforma ev(const char* codigo, const char* hora, std::string conteudo = "", const char* tipo = "") {
    return {codigo, std::string("2025-04-01T") + hora, std::move(conteudo), tipo};
}
// These three share one offset, so their text order is also their time order; a row about time
// zones has to write its own times.
constexpr const char* H9 = "09:00:00-03:00";
constexpr const char* H10 = "10:00:00-03:00";
constexpr const char* H11 = "11:00:00-03:00";

class TabelaDeEventos : public ::testing::TestWithParam<CasoEvento> {};

TEST_P(TabelaDeEventos, UltimoDeCadaEspeciePelaData) {
    const CasoEvento& c = GetParam();
    std::vector<EventoArquivado> eventos;
    for (const auto& [nsu, e] : c.eventos) {
        // Each event takes the whole route: XML is generated, read back by ler_metadados and
        // turned into an EventoArquivado. A wrong path in the reader therefore fails here as well
        // as a wrong rule in the selection. The event type is the exception, as it comes from the
        // document around the XML.
        const auto doc = teste::documento_de_evento(nsu, K1, e);
        const auto m = ler_metadados(doc.xml);
        eventos.push_back({nsu, m.chave_nota, m.codigo_evento, doc.tipo_evento, m.data_evento, m.motivo_codigo,
                           m.motivo_texto, m.evento_bloqueado});
    }
    const auto periodo = *Periodo::ler("01/01/2025", "31/01/2025");
    const auto r =
        selecionar_notas({nota(NOS, OUTRO, "2025-01-15")}, eventos, *Cnpj::ler(NOS), TipoNota::emitidas, periodo);
    ASSERT_EQ(r.notas.size(), 1u);
    EXPECT_EQ(r.notas[0].situacao, c.situacao);
    EXPECT_EQ(r.notas[0].eventos.manifestacao, c.manifestacao);
    EXPECT_EQ(r.notas[0].eventos.analise_fiscal, c.analise);
    EXPECT_EQ(r.notas[0].eventos.bloqueio, c.bloqueio);
    std::map<std::string, int> sem_efeito;
    // The condition is needed because operator[] inserts: without it, rows that expect nothing
    // would get an entry under an empty name.
    if (*c.sem_efeito) sem_efeito[c.sem_efeito] = 1;
    // Comparing the whole map also catches a known event wrongly reported as having no effect, and
    // one counted twice.
    EXPECT_EQ(r.eventos_sem_efeito, sem_efeito);
}

// Manifestations and blocks leave the status as Gerada and only fill their own text; an analysis
// changes the status only when granted (e105104). A rejection reads as party, reason code and
// label, and reason 9 adds the free text in parentheses. In data_decide_nao_o_nsu the confirmation
// has the higher NSU (5 against 3) but is from 09:00, so the 10:00 rejection stands.
INSTANTIATE_TEST_SUITE_P(
    Codigos, TabelaDeEventos,
    ::testing::Values(
        CasoEvento{"e101101_cancelamento", {{1, ev("e101101", H10)}}, "NFS-e Cancelada"},
        CasoEvento{"e105102_substituicao",
                   {{1, ev("e105102", H10, "<cMotivo>01</cMotivo><chSubstituta>" + K2 + "</chSubstituta>")}},
                   "NFS-e Substituída"},
        CasoEvento{"e101103_em_analise", {{1, ev("e101103", H10)}}, "NFS-e Gerada", "", "Cancelamento em análise"},
        CasoEvento{"e101103_e105104_deferido",
                   {{1, ev("e101103", H10)}, {2, ev("e105104", H11)}},
                   "NFS-e Cancelada",
                   "",
                   "Cancelamento deferido"},
        CasoEvento{"e101103_e105105_indeferido",
                   {{1, ev("e101103", H10)}, {2, ev("e105105", H11)}},
                   "NFS-e Gerada",
                   "",
                   "Cancelamento indeferido"},
        CasoEvento{"e202201_prestador", {{1, ev("e202201", H10)}}, "NFS-e Gerada", "Confirmada pelo prestador"},
        CasoEvento{"e203202_tomador", {{1, ev("e203202", H10)}}, "NFS-e Gerada", "Confirmada pelo tomador"},
        CasoEvento{"e204203_intermediario", {{1, ev("e204203", H10)}}, "NFS-e Gerada", "Confirmada pelo intermediário"},
        CasoEvento{"e205204_tacita", {{1, ev("e205204", H10)}}, "NFS-e Gerada", "Confirmação tácita"},
        CasoEvento{"e202205_rejeicao_prestador",
                   {{1, ev("e202205", H10, teste::infrej("1"))}},
                   "NFS-e Gerada",
                   "Rejeitada pelo prestador: 1 - NFS-e em duplicidade"},
        CasoEvento{"e203206_rejeicao_tomador",
                   {{1, ev("e203206", H10, teste::infrej("3"))}},
                   "NFS-e Gerada",
                   "Rejeitada pelo tomador: 3 - Não ocorrência do fato gerador"},
        CasoEvento{"e204207_rejeicao_intermediario",
                   {{1, ev("e204207", H10, teste::infrej("9", "Serviço cobrado duas vezes no mês"))}},
                   "NFS-e Gerada",
                   "Rejeitada pelo intermediário: 9 - Outros (Serviço cobrado duas vezes no mês)"},
        CasoEvento{"e203206_e205208_rejeicao_anulada",
                   {{1, ev("e203206", H10, teste::infrej("3"))}, {2, ev("e205208", H11)}},
                   "NFS-e Gerada",
                   "Rejeição anulada"},
        CasoEvento{"e305101_cancelamento_por_oficio", {{1, ev("e305101", H10)}}, "NFS-e Cancelada"},
        CasoEvento{"e305102_bloqueio",
                   {{1, ev("e305102", H10)}},
                   "NFS-e Gerada",
                   "",
                   "",
                   "Bloqueada por ofício: e101101 - Evento de cancelamento"},
        CasoEvento{"e305102_e305103_desbloqueio",
                   {{1, ev("e305102", H10)}, {2, ev("e305103", H11)}},
                   "NFS-e Gerada",
                   "",
                   "",
                   "Desbloqueada por ofício"},
        CasoEvento{"inclusao_nfse_dan_sem_efeito",
                   {{1, ev("", H10, "", "INCLUSAO_NFSE_DAN")}},
                   "NFS-e Gerada",
                   "",
                   "",
                   "",
                   "INCLUSAO_NFSE_DAN"},
        CasoEvento{"tributos_recolhidos_sem_efeito",
                   {{1, ev("", H10, "", "TRIBUTOS_NFSE_RECOLHIDOS")}},
                   "NFS-e Gerada",
                   "",
                   "",
                   "",
                   "TRIBUTOS_NFSE_RECOLHIDOS"},
        // Código fictício, de propósito: um grupo que a tabela não conhece.
        CasoEvento{"codigo_desconhecido", {{1, ev("e999999", H10)}}, "NFS-e Gerada", "", "", "", "e999999"},
        CasoEvento{"data_decide_nao_o_nsu",
                   {{3, ev("e203206", H10, teste::infrej("3"))}, {5, ev("e203202", H9)}},
                   "NFS-e Gerada",
                   "Rejeitada pelo tomador: 3 - Não ocorrência do fato gerador"},
        // 10:30 em Brasília (13:30 UTC) vem depois de 13:00 UTC, embora o texto compare ao contrário.
        CasoEvento{"data_com_fuso",
                   {{1, ev("e105105", "10:30:00-03:00")}, {2, ev("e101103", "13:00:00+00:00")}},
                   "NFS-e Gerada",
                   "",
                   "Cancelamento indeferido"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A mesma nota distribuída com dois NSUs conta uma vez; a ordem é a da data do critério. A nota em que a empresa
// é só intermediária fica fora das duas listas e é contada; uma consulta que só trouxe notas de outros CNPJs é dita.
TEST(SelecaoVarias, UmaVezPorChaveOrdemEIntermediario) {
    const std::string K3(50, '3'), K4(50, '4');
    // NSUs 1 and 3 are the same note, NSU 4 has the company only as intermediary, and NSU 5 does
    // not mention it at all.
    std::vector<NotaArquivada> notas = {{1, K1, NOS, OUTRO, "", "2025-01-20", "2025-01-01"},
                                        {2, K2, NOS, OUTRO, "", "2025-01-10", "2025-01-02"},
                                        {3, K1, NOS, OUTRO, "", "2025-01-20", "2025-01-01"},
                                        {4, K3, OUTRO, "33000167000101", NOS, "2025-01-05", "2025-01-05"},
                                        {5, K4, OUTRO, "33000167000101", "", "2025-01-05", "2025-01-05"}};
    const auto periodo = *Periodo::ler("01/01/2025", "31/01/2025");
    const auto cnpj = *Cnpj::ler(NOS);
    // Both counters must come out the same for either type, because they depend on the company's
    // role in the note and not on the list requested.
    for (TipoNota tipo : {TipoNota::emitidas, TipoNota::recebidas}) {
        const auto r = selecionar_notas(notas, {}, cnpj, tipo, periodo);
        EXPECT_EQ(r.so_intermediario, 1);
        EXPECT_EQ(r.de_outros, 1);
        // No warning even for recebidas, where the list is empty: the company does take part in
        // some of the notes, so the query was not only about others.
        EXPECT_EQ(aviso_so_de_outros(cnpj, r), "");
        if (tipo == TipoNota::recebidas) {
            EXPECT_TRUE(r.notas.empty());
            continue;
        }
        ASSERT_EQ(r.notas.size(), 2u);
        // K2 was emitted on the 10th and K1 on the 20th, so the expected order is the reverse of
        // the NSU order.
        EXPECT_EQ(r.notas[0].chave, K2);
        EXPECT_EQ(r.notas[1].chave, K1);
        // Of the two copies of K1, the one kept is NSU 1, not NSU 3.
        EXPECT_EQ(r.notas[1].nsu, 1u);
    }
    // Same first eight digits as NOS but another branch (0002). It must count as a different CNPJ,
    // so matching on the root alone would fail here.
    const auto filial = *Cnpj::ler("11222333000262");
    const auto so_outros = selecionar_notas(notas, {}, filial, TipoNota::emitidas, periodo);
    EXPECT_TRUE(so_outros.notas.empty());
    // Five records give 4 notes because K1 is counted once. The note that NOS intermediates is
    // also foreign to this branch.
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
        // The key field is for the note an event refers to, so reading a note leaves it empty; the
        // event further down fills it.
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
    // Each candidate value in this XML is different or misleading on purpose: the two timestamps
    // fall on either side of the turn of the month, and the competence is in an earlier year.
    const auto m = ler_metadados(xml);
    EXPECT_EQ(m.cnpj_emitente, NOS);
    EXPECT_EQ(m.cnpj_prestador, "99999999000191");
    EXPECT_EQ(m.cnpj_tomador, NOS);
    // The intermediary may be a person: the CPF goes into the same field, so its value can have 11
    // digits instead of 14.
    EXPECT_EQ(m.cnpj_intermediario, "12345678909");
    EXPECT_EQ(m.tipo_emitente, "2");
    EXPECT_EQ(m.data_emissao, "2025-02-01");
    EXPECT_EQ(m.competencia, "2024-12-15");
    const NotaArquivada arquivada{
        1, K1, m.cnpj_prestador, m.cnpj_tomador, m.cnpj_intermediario, m.data_emissao, m.competencia};
    const auto fev = *Periodo::ler("01/02/2025", "28/02/2025");
    // The company is the emitter, yet the note is not among its emitidas: the provider and taker
    // roles decide. February matches only through dhProc, since dhEmi would place the note in
    // January.
    EXPECT_TRUE(selecionar_notas({arquivada}, {}, *Cnpj::ler(NOS), TipoNota::emitidas, fev).notas.empty());
    EXPECT_EQ(selecionar_notas({arquivada}, {}, *Cnpj::ler(NOS), TipoNota::recebidas, fev).notas.size(), 1u);

    const auto e = ler_metadados(teste::xml_evento(K1, "e105102", K2));
    EXPECT_EQ(e.chave_nota, K1);
    EXPECT_EQ(e.codigo_evento, "e105102");
    EXPECT_EQ(e.chave_substituta, K2);
    // An event must not yield an emission date, or it could be taken for a note's.
    EXPECT_TRUE(e.data_emissao.empty());
    // The document is well formed, so the error has to come from refusing the DOCTYPE or its
    // entity and not from a syntax mistake.
    EXPECT_THROW(ler_metadados("<!DOCTYPE x [<!ENTITY a 'b'>]><x>&a;</x>"), ErroXml);
}

}  // namespace
}  // namespace quorvex::api
