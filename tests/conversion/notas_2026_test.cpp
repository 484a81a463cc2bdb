// Notas do leiaute 1.01 (grupo IBS/CBS, retenções federais, tomador com CPF) e a aba "Resumo", lidas de volta pelo
// openpyxl; a pasta da pessoa continua intacta depois da conversão.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "conversion/converter_xml_para_xlsx.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::PastaTemporaria;
using teste::RegistroTeste;

// Uma nota de teste: o que varia entre os casos. grupos = false dá uma nota de 2025 (leiaute 1.00, sem os grupos).
struct Nota {
    // Initialisers in NOTAS are positional, so the field order here is part of the test data. An
    // empty tomador_cnpj makes nota_xml write tomador_cpf instead.
    std::string numero, situacao, competencia, tomador_cnpj, tomador_cpf, tomador_nome;
    // num() writes these amounts with two decimals; ret_total goes out as vTotalRet and is the
    // figure the monthly retention total is checked against.
    double servico, issqn, liquido, ret_total;
    // Selects the layout version as well as the optional groups: true writes versao 1.01, false
    // writes 1.00 and leaves out both IBSCBS blocks, tribFed, the discounts and the deduction.
    bool grupos = true;
    // Written whether or not grupos is set, so the 2025 note, which omits this field in its
    // initialiser, also carries "2".
    std::string tp_ret_issqn = "2";
    double ibs = 0.0, cbs = 0.0;
};

// The XML needs a decimal point, and snprintf takes the separator from the current locale. It
// works here as long as the process stays in the "C" locale a program starts with. Two decimals
// are fixed: 917.5 becomes "917.50".
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Builds the whole XML by joining text, with no escaping, so a name or status containing & or <
// would give a malformed document. The optional pieces are prepared first as strings that may be
// empty, then placed in the final expression.
std::string nota_xml(const Nota& n) {
    // The CNPJ wins when both documents are filled; the CPF is used only when the CNPJ is empty.
    const std::string toma =
        n.tomador_cnpj.empty() ? "<CPF>" + n.tomador_cpf + "</CPF>" : "<CNPJ>" + n.tomador_cnpj + "</CNPJ>";
    // The computed totals, placed directly under infNFSe. The whole IBS amount is assigned to the
    // state share: vIBSTot and vIBSUF both receive n.ibs, while the municipal share stays 0.00, so
    // the parts still add up.
    const std::string ibscbs_nfse =
        n.grupos ? "<IBSCBS><cLocalidadeIncid>3550308</cLocalidadeIncid><xLocalidadeIncid>São Paulo</xLocalidadeIncid>"
                   "<pRedutor>0.00</pRedutor><valores><vBC>" +
                       num(n.servico) +
                       "</vBC><uf><pIBSUF>0.10</pIBSUF><pAliqEfetUF>0.10</pAliqEfetUF></uf>"
                       "<mun><pIBSMun>0.00</pIBSMun><pAliqEfetMun>0.00</pAliqEfetMun></mun>"
                       "<fed><pCBS>0.90</pCBS><pAliqEfetCBS>0.90</pAliqEfetCBS></fed></valores>"
                       "<totCIBS><vTotNF>" +
                       num(n.liquido) + "</vTotNF><gIBS><vIBSTot>" + num(n.ibs) +
                       "</vIBSTot><gIBSUFTot><vDifUF>0.00</vDifUF><vIBSUF>" + num(n.ibs) +
                       "</vIBSUF></gIBSUFTot><gIBSMunTot><vDifMun>0.00</vDifMun><vIBSMun>0.00</vIBSMun></gIBSMunTot>"
                       "</gIBS><gCBS><vDifCBS>0.00</vDifCBS><vCBS>" +
                       num(n.cbs) + "</vCBS></gCBS></totCIBS></IBSCBS>"
                 : "";
    // These amounts are the same in each note that has groups, and the reading test expects
    // exactly 6.5, 30, 11, 15 and 10. Changing one here means changing it there, and vPis is also
    // searched for literally by the invalid value test.
    const std::string trib_fed =
        n.grupos ? "<tribFed><piscofins><CST>01</CST><vPis>6.50</vPis><vCofins>30.00</vCofins>"
                   "<tpRetPisCofins>1</tpRetPisCofins></piscofins><vRetCP>11.00</vRetCP><vRetIRRF>15.00</vRetIRRF>"
                   "<vRetCSLL>10.00</vRetCSLL></tribFed>"
                 : "";
    // The declared half of IBSCBS, placed inside infDPS. It holds codes rather than amounts, and
    // it is where finNFSe and cClassTrib come from.
    const std::string ibscbs_dps =
        n.grupos ? "<IBSCBS><finNFSe>0</finNFSe><indFinal>0</indFinal><cIndOp>100301</cIndOp><indDest>0</indDest>"
                   "<valores><trib><gIBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib></gIBSCBS></trib></valores>"
                   "</IBSCBS>"
                 : "";
    // Fixed discounts and deduction, inserted between vServPrest and trib; the reading test
    // expects 5.0, 2.5 and 100.0 from them.
    const std::string descontos =
        n.grupos ? "<vDescCondIncond><vDescIncond>5.00</vDescIncond><vDescCond>2.50</vDescCond></vDescCondIncond>"
                   "<vDedRed><vDR>100.00</vDR></vDedRed>"
                 : "";
    const std::string versao = n.grupos ? "1.01" : "1.00";
    // Situacao and Competencia carry xmlns="" so that they sit outside the default namespace of
    // NFSe. The number is embedded in the Id: 32 digits, then "101", then 15 digits give the 50
    // characters expected as the access key once the "NFS" prefix is dropped.
    return R"(<?xml version="1.0" encoding="UTF-8"?><NFSe xmlns="http://www.sped.fazenda.gov.br/nfse" versao=")" +
           versao + R"("><Situacao xmlns="">)" + n.situacao + R"(</Situacao><Competencia xmlns="">)" + n.competencia +
           R"(</Competencia><infNFSe Id="NFS35503082123456780001950000000000)" + n.numero +
           R"(260100000000001"><xLocPrestacao>São Paulo</xLocPrestacao><nNFSe>)" + n.numero +
           R"(</nNFSe><cStat>100</cStat><dhProc>2026-01-20T10:00:00-03:00</dhProc><emit><CNPJ>11222333000181</CNPJ>)"
           R"(<xNome>Prestadora Ltda</xNome></emit><valores><vBC>)" +
           num(n.servico) + "</vBC><vISSQN>" + num(n.issqn) + "</vISSQN><vTotalRet>" + num(n.ret_total) +
           "</vTotalRet><vLiq>" + num(n.liquido) + "</vLiq></valores>" + ibscbs_nfse + R"(<DPS versao=")" + versao +
           R"("><infDPS Id="DPS1"><tpAmb>1</tpAmb><dhEmi>2026-01-20T09:00:00-03:00</dhEmi><serie>00001</serie><nDPS>)" +
           n.numero + "</nDPS><dCompet>2026-01-20</dCompet><tpEmit>1</tpEmit><toma>" + toma + "<xNome>" +
           n.tomador_nome +
           R"(</xNome></toma><serv><cServ><cTribNac>010101</cTribNac><xDescServ>Consultoria</xDescServ>)"
           R"(</cServ></serv><valores><vServPrest><vServ>)" +
           num(n.servico) + "</vServ></vServPrest>" + descontos +
           "<trib><tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>" + n.tp_ret_issqn + "</tpRetISSQN></tribMun>" +
           trib_fed + "</trib></valores>" + ibscbs_dps + "</infDPS></DPS></infNFSe></NFSe>";
}

// As notas da pasta: válidas de 2026 (CNPJ e CPF), uma de 2025 sem os grupos, uma cancelada e uma substituída.
const std::vector<Nota> NOTAS = {
    {"101", "NFS-e Gerada", "01/2026", "45997418000153", "", "Padaria Ltda", 1000, 20, 917.5, 82.5, true, "2", 1, 9},
    {"102", "NFS-e Gerada", "01/2026", "", "12345678909", "Maria Silva", 500, 10, 480, 20, true, "1", 0.5, 4.5},
    {"103", "NFS-e Cancelada", "01/2026", "45997418000153", "", "Padaria Ltda", 300, 6, 294, 0, true, "1", 0.3, 2.7},
    {"104", "NFS-e Substituída", "02/2026", "", "12345678909", "Maria Silva", 200, 4, 196, 0, true, "1", 0.2, 1.8},
    {"99", "NFS-e Gerada", "12/2025", "45997418000153", "", "Padaria Ltda", 700, 14, 686, 0, false},
};

// Only this exact text counts as valid, so cancelled and substituted notes stay out of the
// expected sums computed below.
bool valida(const Nota& n) {
    return n.situacao == "NFS-e Gerada";
}

// Reads three contrasting notes: one with CNPJ and groups, one with CPF and a different ISSQN
// retention code, and one from 2025 without groups.
TEST(Notas2026, LeituraDosGruposNovosEmTabela) {
    RegistroTeste registro;
    const auto completa = ler_nfse_de_memoria(nota_xml(NOTAS[0]), "a.xml", "", "", registro);
    // Status and competence are passed in here, unlike in the other two calls. The XML says
    // 01/2026 and the table expects 03/2026, which shows that the argument prevails over the
    // document.
    const auto cpf = ler_nfse_de_memoria(nota_xml(NOTAS[1]), "b.xml", "NFS-e Gerada", "03/2026", registro);
    const auto antiga = ler_nfse_de_memoria(nota_xml(NOTAS[4]), "c.xml", "", "", registro);
    // Must be an ASSERT: the tables below dereference the three results.
    ASSERT_TRUE(completa && cpf && antiga) << registro.texto;
    struct Caso {
        const char* campo;
        std::string lido, esperado;
    };
    // The last row joins three fields of the 2025 note, so a single comparison with "" proves that
    // they are all empty.
    const Caso textos[] = {
        {"chave", completa->chave_acesso, "35503082123456780001950000000000101260100000000001"},
        {"versao", completa->versao_leiaute, "1.01"},
        {"serie", completa->serie_dps, "00001"},
        {"nDPS", completa->numero_dps, "101"},
        {"tpEmit", completa->tipo_emitente, "Prestador"},
        {"finNFSe", completa->finalidade_nfse, "0"},
        {"tpRetISSQN 2", completa->iss_retido, "Sim"},
        {"tpRetISSQN 1", cpf->iss_retido, "Não"},
        {"tpRetPisCofins", completa->retencao_pis_cofins, "PIS/COFINS Retidos"},
        {"tpRetISSQN 2 por extenso", completa->retencao_issqn, "Retido pelo Tomador"},
        {"tpRetISSQN 1 por extenso", cpf->retencao_issqn, "Não Retido"},
        {"cStat por extenso", completa->descricao_status, "NFS-e Gerada"},
        {"cStat continua código", completa->status, "100"},
        {"cClassTrib", completa->cclasstrib, "000001"},
        {"CPF do tomador", cpf->cpf_tomador, "12345678909"},
        {"CNPJ ausente", cpf->cnpj_tomador, ""},
        {"situação dada", cpf->situacao, "NFS-e Gerada"},
        {"competência dada", cpf->competencia, "03/2026"},
        {"1.00 sem grupo", antiga->cclasstrib + antiga->finalidade_nfse + antiga->retencao_pis_cofins, ""},
    };
    for (const Caso& c : textos) EXPECT_EQ(c.lido, c.esperado) << c.campo;
    // Comparing optionals keeps absent apart from zero: the 2025 note must give nullopt, and 0.0
    // would fail. Exact equality is enough because the values are read from text and never summed.
    const std::pair<std::optional<double>, std::optional<double>> numeros[] = {
        {completa->desconto_incondicionado, 5.0},
        {completa->desconto_condicionado, 2.5},
        {completa->valor_deducao_reducao, 100.0},
        {completa->valor_pis, 6.5},
        {completa->valor_cofins, 30.0},
        {completa->valor_retido_cp, 11.0},
        {completa->valor_retido_irrf, 15.0},
        {completa->valor_retido_csll, 10.0},
        {completa->base_calculo_ibs_cbs, 1000.0},
        {completa->aliquota_ibs_uf, 0.1},
        {completa->aliquota_cbs, 0.9},
        {completa->valor_ibs_uf, 1.0},
        {completa->valor_ibs, 1.0},
        {completa->valor_cbs, 9.0},
        {antiga->valor_pis, std::nullopt},
        {antiga->valor_ibs, std::nullopt},
        {antiga->desconto_incondicionado, std::nullopt},
    };
    // The rows have no label, so the index is printed to identify the one that failed.
    for (std::size_t i = 0; i < std::size(numeros); ++i) EXPECT_EQ(numeros[i].first, numeros[i].second) << i;
}

TEST(Notas2026, ValorNovoInvalidoTornaANotaIlegivel) {
    Nota n = NOTAS[0];
    std::string xml = nota_xml(n);
    // The length 17 is that of "<vPis>6.50</vPis>", so exactly that element is replaced. The text
    // must be present, since replace throws when find returns npos; that is why the base is a note
    // with groups.
    xml.replace(xml.find("<vPis>6.50</vPis>"), 17, "<vPis>6,50</vPis>");
    RegistroTeste registro;
    // One amount with a decimal comma rejects the whole note, instead of leaving that field empty
    // or zero.
    EXPECT_FALSE(ler_nfse_de_memoria(xml, "x.xml", "", "", registro));
    EXPECT_NE(registro.texto.find("Erro ao processar x.xml: valor numérico inválido em vPis"), std::string::npos);
}

// Procura a linha cuja primeira célula é o texto dado; devolve as células.
json linha_com(const json& linhas, const std::string& primeira) {
    // A filled cell is a pair of type and value, such as ["n", 12345.5], and an empty one is null,
    // so index 1 is the content. The first match wins, so a text repeated further down the sheet
    // is not reached.
    for (const json& l : linhas)
        if (!l.empty() && !l[0].is_null() && l[0][1] == primeira) return l;
    // Becomes a JSON null, which callers test with is_null() before indexing the row.
    return nullptr;
}

// An empty cell counts as 0.0, so a check made through this function cannot tell empty from zero.
// A text cell makes get<double> throw.
double valor(const json& celula) {
    return celula.is_null() ? 0.0 : celula[1].get<double>();
}

TEST(Notas2026, PastaDaPessoaViraPlanilhaComResumoEFicaIntacta) {
    PastaTemporaria pasta;
    // Name and exact content of each file written. The same map later serves to compare the folder
    // after conversion and to count its entries.
    std::map<std::string, std::string> originais;
    for (const Nota& n : NOTAS) originais["nota_" + n.numero + ".xml"] = nota_xml(n);
    originais["leia-me.xml"] = "<recibo><valor>10</valor></recibo>";
    // Truncated XML with an upper-case extension: the log line expected below shows that the file
    // is picked up despite the extension and skipped without stopping the conversion.
    originais["quebrado.XML"] = "<NFSe><infNFSe>";
    originais["outro.txt"] = "não é xml";
    for (const auto& [nome, conteudo] : originais) gravar_arquivo(pasta.caminho() / nome, conteudo);

    RegistroTeste registro;
    const auto planilha = converter_pasta_do_usuario(pasta.caminho(), registro, TipoNota::emitidas);
    ASSERT_TRUE(planilha) << registro.texto;
    EXPECT_EQ(*planilha, fs::absolute(pasta.caminho() / "notas_fiscais.xlsx"));
    for (const auto& [nome, conteudo] : originais) EXPECT_EQ(ler_arquivo(pasta.caminho() / nome), conteudo) << nome;
    std::size_t entradas = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta.caminho())) ++entradas;
    // Five notes and three other files make eight originals, so nine entries are expected. A
    // leftover temporary file would raise the count.
    EXPECT_EQ(entradas, originais.size() + 1);  // só a planilha a mais
    for (const char* ignorado : {"Não é uma NFS-e, ignorado: leia-me.xml", "Não é uma NFS-e, ignorado: quebrado.XML"})
        EXPECT_NE(registro.texto.find(ignorado), std::string::npos) << ignorado;

    double validos = 0.0;
    for (const Nota& n : NOTAS)
        if (valida(n)) validos += n.servico;
    EXPECT_NE(registro.texto.find("  - Total válido (sem canceladas e substituídas): R$ 2,200.00"), std::string::npos);
    // 1000 + 500 + 700; the cancelled 300 and the substituted 200 are left out. The literal ties
    // NOTAS to the amount written in the log check above.
    EXPECT_EQ(validos, 2200.0);

    const json lido = teste::ler_planilha_openpyxl(*planilha);
    QUORVEX_EXIGIR_OPENPYXL(lido);
    EXPECT_EQ(lido["abas"], json({"Notas Fiscais", "Resumo"}));
    EXPECT_EQ(lido["congelado"]["Notas Fiscais"], "A2");
    // Column BD is the 56th, and row 6 is the header plus the five notes. Adding a column or a
    // note changes this range.
    EXPECT_EQ(lido["filtro"]["Notas Fiscais"], "A1:BD6");
    EXPECT_EQ(lido["graficos"]["Resumo"], 1);
    const json& notas = lido["planilhas"]["Notas Fiscais"];
    ASSERT_EQ(notas.size(), NOTAS.size() + 1);
    const json& titulos = notas[0];
    EXPECT_EQ(titulos[21][1], "status");
    EXPECT_EQ(titulos[22][1], "chave_acesso");
    // A nota 99 (2025, sem grupos) vem primeiro: colunas novas numéricas vazias, não zero; as dos eventos também
    // (a pasta da pessoa não traz eventos).
    EXPECT_EQ(notas[1][1][1], 99);
    for (std::size_t c = 31; c < titulos.size(); ++c) {
        // These two descriptions come from tpRetISSQN and cStat, which nota_xml writes even
        // without the groups, so they are filled for the 2025 note too.
        if (titulos[c][1] != "retencao_issqn" && titulos[c][1] != "descricao_status") {
            EXPECT_TRUE(notas[1][c].is_null()) << titulos[c][1];
        }
    }
    // As descrições dos códigos, como o openpyxl as lê: coluna pelo título, nota pelo número.
    auto celula = [&](int numero, const std::string& coluna) -> json {
        // Finds the column by title, then the row by note number. An unknown title or number
        // returns null and fails the comparison; an empty target cell would throw, so ask only for
        // cells expected to be filled.
        for (std::size_t c = 0; c < titulos.size(); ++c)
            if (titulos[c][1] == coluna)
                for (std::size_t l = 1; l < notas.size(); ++l)
                    if (!notas[l][1].is_null() && notas[l][1][1] == numero) return notas[l][c][1];
        return nullptr;
    };
    const struct {
        int numero;
        const char* coluna;
        const char* esperado;
    } descricoes[] = {
        {101, "retencao_issqn", "Retido pelo Tomador"},
        {102, "retencao_issqn", "Não Retido"},
        {101, "iss_retido", "Sim"},
        {101, "retencao_pis_cofins", "PIS/COFINS Retidos"},
        {101, "descricao_status", "NFS-e Gerada"},
        {99, "descricao_status", "NFS-e Gerada"},
        {101, "status", "100"},
    };
    for (const auto& d : descricoes) EXPECT_EQ(celula(d.numero, d.coluna), d.esperado) << d.numero << " " << d.coluna;

    const json& resumo = lido["planilhas"]["Resumo"];
    struct Esperado {
        std::string linha;
        double notas, servico;
    };
    std::map<std::string, Esperado> por_situacao;
    for (const Nota& n : NOTAS) {
        // A new key starts with zero counters because the map value-initialises the entry. The
        // result is three notes and 2200 for issued, one and 300 for cancelled, one and 200 for
        // substituted.
        auto& e = por_situacao[n.situacao];
        e.notas += 1, e.servico += n.servico;
    }
    for (const auto& [situacao, e] : por_situacao) {
        const json l = linha_com(resumo, situacao);
        ASSERT_FALSE(l.is_null()) << situacao;
        EXPECT_EQ(valor(l[1]), e.notas) << situacao;
        EXPECT_DOUBLE_EQ(valor(l[2]), e.servico) << situacao;
    }
    const json total = linha_com(resumo, "Total válido (sem canceladas e substituídas)");
    ASSERT_FALSE(total.is_null());
    EXPECT_DOUBLE_EQ(valor(total[2]), validos);

    // Por competência: valores só das válidas; retenções, IBS e CBS somados das notas.
    const json janeiro = linha_com(resumo, "01/2026");
    ASSERT_FALSE(janeiro.is_null());
    double ret = 0, ibs = 0, cbs = 0, serv = 0;
    // Notes 101 and 102 qualify, giving 1500 in services, 102.50 withheld, 1.50 of IBS and 13.50
    // of CBS.
    for (const Nota& n : NOTAS)
        if (n.competencia == "01/2026" && valida(n)) serv += n.servico, ret += n.ret_total, ibs += n.ibs, cbs += n.cbs;
    // The count includes the cancelled note 103; the next column counts only the two valid ones.
    EXPECT_EQ(valor(janeiro[1]), 3);
    EXPECT_EQ(valor(janeiro[2]), 2);
    for (auto [coluna, esperado] : {std::pair{3, serv}, {5, ret}, {6, ibs}, {7, cbs}})
        EXPECT_NEAR(valor(janeiro[coluna]), esperado, 1e-9) << coluna;
    // Meses em ordem de calendário: 12/2025 antes de 01/2026.
    std::vector<std::string> ordem;
    // Keeps the month rows by shape: in "12/2025" the text "/20" starts at position 2. The
    // conversion to string requires the filled cells of the first column to be text.
    for (const json& l : resumo)
        if (!l.empty() && !l[0].is_null() && l[0][1].get<std::string>().find("/20") == 2) ordem.push_back(l[0][1]);
    // 02/2026 is listed although its only note was substituted, so a month without valid notes
    // still gets a row.
    EXPECT_EQ(ordem, (std::vector<std::string>{"12/2025", "01/2026", "02/2026"}));

    // Por tomador: o CNPJ com mais valor válido primeiro; o CPF aparece como documento.
    const json padaria = linha_com(resumo, "45997418000153");
    const json maria = linha_com(resumo, "12345678909");
    ASSERT_FALSE(padaria.is_null() || maria.is_null());
    // Three notes counted, but 1700 is only 1000 + 700: the cancelled 300 adds to the count and
    // not to the amount. Likewise, Maria's 500 leaves out the substituted 200.
    EXPECT_EQ(valor(padaria[2]), 3);
    EXPECT_DOUBLE_EQ(valor(padaria[3]), 1700.0);
    EXPECT_DOUBLE_EQ(valor(maria[3]), 500.0);
}

TEST(Notas2026, PastaSemNenhumaNfseNaoGravaPlanilha) {
    PastaTemporaria pasta;
    gravar_arquivo(pasta.caminho() / "recibo.xml", "<recibo/>");
    RegistroTeste registro;
    // With no note in the folder the result is empty and no spreadsheet is created, not even one
    // with only headers; the unrelated file stays in place.
    EXPECT_FALSE(converter_pasta_do_usuario(pasta.caminho(), registro));
    EXPECT_FALSE(fs::exists(pasta.caminho() / "notas_fiscais.xlsx"));
    EXPECT_TRUE(fs::exists(pasta.caminho() / "recibo.xml"));
}

}  // namespace
}  // namespace quorvex
