/*
 * Runs the XML to XLSX converter over temporary folders and checks what it leaves behind: the log,
 * the files in the folders and the spreadsheet as openpyxl reads it. nota_xml turns a Nota into a
 * document, converter runs the conversion and keeps its result and both outputs, and the sheet
 * comes back as JSON. ConversaoDeUmaPasta converts one mixed folder once and its tests share that
 * state, so they must only read it. The remaining tests build their own folders for count
 * mismatches, empty or unreadable input, failed writes, column widths and money sums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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
using teste::nomes_em;
using teste::PastaTemporaria;
using teste::RegistroTeste;

// Values that vary from note to note, kept as text so a test can also write ones the converter
// must reject or leave blank, such as "lixo" for a date or "1470,00" for an amount. Designated
// initializers must follow the declaration order of these fields.
struct Nota {
    std::string numero = "1";
    std::string situacao = "NFS-e Gerada";
    // Half an hour before midnight at -03:00 is already 1 February in UTC, so the expected
    // 31/01/2025 shows that the date is taken from the text without conversion.
    std::string dh_emi = "2025-01-31T23:30:00-03:00";
    // v_serv fills both vBC and vServ in the document, so one value feeds two columns of the
    // sheet.
    std::string v_serv = "0.00", v_issqn = "0.00", v_liq = "0.00";
    std::string descricao = "Consultoria";
};

// Nota anotada no leiaute nacional, com namespace default e assinatura.
std::string nota_xml(const Nota& n) {
    // The fields are pasted in without XML escaping, so a caller must pass text that is already
    // valid inside an element. The declaration has to be the very first thing in the document,
    // hence no line break after the opening of the raw string. Situacao and Competencia reset the
    // namespace with xmlns="", which puts them outside the default one that covers the rest of the
    // note.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<NFSe xmlns="http://www.sped.fazenda.gov.br/nfse" versao="1.00"><Situacao xmlns="">)" +
           n.situacao + R"(</Situacao><Competencia xmlns="">01/2025</Competencia>
<infNFSe Id="NFS1"><xLocPrestacao>São Paulo</xLocPrestacao><nNFSe>)" +
           n.numero + R"(</nNFSe><cStat>100</cStat><dhProc>2025-02-01T00:10:00-04:00</dhProc>
<emit><CNPJ>11222333000181</CNPJ><xNome>Tecnologia Ipê Amarelo Ltda</xNome></emit>
<valores><vBC>)" +
           n.v_serv + R"(</vBC><pAliqAplic>2.00</pAliqAplic><vISSQN>)" + n.v_issqn +
           R"(</vISSQN><vTotalRet>0.00</vTotalRet><vLiq>)" + n.v_liq + R"(</vLiq></valores>
<DPS versao="1.00"><infDPS Id="DPS1"><dhEmi>)" +
           n.dh_emi + R"(</dhEmi>
<toma><CNPJ>45997418000153</CNPJ><xNome>Padaria São João &amp; Filhos Ltda</xNome></toma>
<serv><cServ><cTribNac>010101</cTribNac><cTribMun>001</cTribMun><xDescServ>)" +
           n.descricao + R"(</xDescServ></cServ></serv>
<valores><vServPrest><vServ>)" +
           n.v_serv + R"(</vServ></vServPrest></valores></infDPS>
<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignatureValue>YWJj</SignatureValue></Signature></DPS>
</infNFSe></NFSe>
)";
}

struct Execucao {
    // Empty when the conversion ends without a spreadsheet, as on a count mismatch or when no note
    // could be read. A failed write arrives as an exception instead.
    std::optional<fs::path> resultado;
    std::vector<std::string> log;  // as linhas do log
    std::string saida;             // linhas do log e só de console, na ordem
};

// The recorder lives only for this call, so its contents are copied out before it goes away. An
// exception from the converter passes straight through and the log is lost, which is why the write
// failure test calls the converter directly with its own recorder.
Execucao converter(const fs::path& origem, const fs::path& base, int total_esperado) {
    Execucao e;
    RegistroTeste registro;
    e.resultado = converter_xmls_para_xlsx(origem, "notas_fiscais.xlsx", registro, total_esperado, base);
    e.log = registro.linhas;
    e.saida = registro.texto;
    return e;
}

// O Excel guarda a largura com a margem de 5 px da coluna (fonte padrão: 7 px por caractere); a largura mostrada
// ao usuário é a calculada.
double largura_gravada(double caracteres) {
    // For 9 characters: 9 * 7 + 0.5 rounds down to 63 pixels, plus 5 gives 68, and 68 / 7 * 256 =
    // 2486.86 is cut to 2486, so the stored width is 2486 / 256 = 9.7109375.
    const double pixels = std::floor(caracteres * 7 + 0.5) + 5;
    return std::floor(pixels / 7 * 256) / 256;
}

// Uma conversão de uma pasta com o que aparece na prática (notas fora de ordem, a mesma nota baixada duas vezes, uma
// sem número, uma ilegível, uma pasta com nome .xml, um arquivo que não é XML), feita uma vez; cada teste confere
// uma parte do resultado.
class ConversaoDeUmaPasta : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tmp_ = new PastaTemporaria;
        // The space and the accented letters take every path of this run, including those printed
        // in the log, through non-ASCII handling.
        base_ = tmp_->caminho() / fs::path(u8"Minha Pasta Ação");
        xml_ = base_ / "xml";
        fs::create_directories(xml_);
        // Cancelled, so it counts in the general totals but not in the valid total. The
        // description starts with "=" to prove that it is stored as text and not as a formula.
        Nota a{.numero = "10",
               .situacao = "NFS-e Cancelada",
               .v_serv = "1000.00",
               .v_issqn = "20.00",
               .v_liq = "980.00",
               .descricao = "=SOMA(A1:A2)"};
        // Substituted, so also outside the valid total. The line breaks and runs of spaces in the
        // description must come out as single spaces, with none left at either end.
        Nota b{.numero = "9",
               .situacao = "NFS-e Substituída",
               .dh_emi = "2025-02-01T00:10:00-04:00",
               .v_serv = "11345.50",
               .v_issqn = "226.91",
               .v_liq = "11118.59",
               .descricao = "\n    Manutenção mensal do sistema de pedidos, suporte e hospedagem\n    (fevereiro)  "};
        // c and d are the only notes still valid, and their services give the valid total: 0.10 +
        // 0.20 = 0.30.
        Nota c{.numero = "100", .v_serv = "0.10", .v_issqn = "0.01", .v_liq = "0.09"};
        // Neither the number nor the date can be read, yet the note is still accepted: both cells
        // stay empty and the row goes to the end of the sheet.
        Nota d{.numero = "ABC", .dh_emi = "lixo", .v_serv = "0.20", .v_liq = "0.20"};
        gravar_arquivo(xml_ / "a.xml", nota_xml(a));
        gravar_arquivo(xml_ / "b.xml", nota_xml(b));
        gravar_arquivo(xml_ / "b2.XML", nota_xml(b));  // segundo download da mesma nota
        gravar_arquivo(xml_ / "c.xml", nota_xml(c));
        gravar_arquivo(xml_ / "d.xml", nota_xml(d));
        // The decimal comma makes vLiq invalid as a number. Unlike a bad date, a bad amount
        // rejects the whole file, which then stays in the folder.
        gravar_arquivo(xml_ / "ruim.xml", nota_xml(Nota{.v_liq = "1470,00"}));
        fs::create_directory(xml_ / "antigo.xml");
        gravar_arquivo(xml_ / "leia-me.txt", "não é XML");
        // Seven entries count as XML: a, b, b2, c, d, ruim and the folder antigo.xml. The
        // extension is matched without regard to case, and leia-me.txt is left out. The expected
        // total has to equal this count or no spreadsheet is written.
        execucao_ = new Execucao(converter(xml_, base_, 7));
        planilha_ = new json(teste::ler_planilha_openpyxl(base_ / "notas_fiscais.xlsx"));
    }
    static void TearDownTestSuite() {
        delete planilha_;
        delete execucao_;
        delete tmp_;
    }
    // Runs before each test; a fatal failure here keeps the test body from running, so no test
    // looks at a sheet from a conversion that did not succeed.
    void SetUp() override { ASSERT_EQ(execucao_->resultado, base_ / "notas_fiscais.xlsx"); }
    static const json& planilha() { return *planilha_; }
    // Os nomes na ordem em que o log os listou (a ordem da pasta).
    static std::vector<std::string> listados() {
        std::vector<std::string> r;
        for (int i = 1; i <= 7; ++i) {
            const std::string prefixo = "Processando " + std::to_string(i) + "/7: ";
            // Three header lines fill positions 0 to 2, so file 1 is at position 3 and file 7 at
            // position 9. at() throws if the log is shorter than that.
            const std::string& l = execucao_->log.at(static_cast<std::size_t>(2 + i));
            // A line without the expected prefix is dropped rather than reported here; the shorter
            // list then fails the comparison in the header test.
            if (l.rfind(prefixo, 0) == 0) r.push_back(l.substr(prefixo.size()));
        }
        return r;
    }

    static inline PastaTemporaria* tmp_ = nullptr;
    static inline fs::path base_, xml_;
    static inline Execucao* execucao_ = nullptr;
    static inline json* planilha_ = nullptr;
};

// Column titles in sheet order. The position in this list is the column index used by the cell and
// width tests, so an insertion in the middle would shift their expectations.
const std::vector<std::string> TITULOS = {"arquivo",
                                          "numero_nfse",
                                          "situacao",
                                          "competencia",
                                          "data_emissao",
                                          "data_processamento",
                                          "cnpj_emitente",
                                          "nome_emitente",
                                          "cnpj_tomador",
                                          "nome_tomador",
                                          "inscricao_municipal_tomador",
                                          "cidade_prestacao",
                                          "descricao_servico",
                                          "valor_servico",
                                          "base_calculo",
                                          "aliquota",
                                          "valor_issqn",
                                          "valor_total_retencao",
                                          "valor_liquido",
                                          "codigo_servico_nacional",
                                          "codigo_servico_municipal",
                                          "status"};

TEST_F(ConversaoDeUmaPasta, CabecaDoLogNaOrdemDaPasta) {
    const auto& log = execucao_->log;
    ASSERT_GE(log.size(), 10u);
    EXPECT_EQ(log[0], "Processando arquivos XML em: " + xml_.string());
    EXPECT_EQ(log[1], "✓ Validação OK: 7 arquivo(s) encontrado(s) (esperado: 7)");
    EXPECT_EQ(log[2], "Encontrados 7 arquivo(s) XML");
    // Folder order differs between file systems, so the names are compared sorted. In byte order
    // "a.xml" comes before "antigo.xml" and "b.xml" before "b2.XML", because the dot sorts below
    // letters and digits.
    std::vector<std::string> ordenados = listados();
    std::sort(ordenados.begin(), ordenados.end());
    EXPECT_EQ(ordenados,
              (std::vector<std::string>{"a.xml", "antigo.xml", "b.xml", "b2.XML", "c.xml", "d.xml", "ruim.xml"}));
}

TEST_F(ConversaoDeUmaPasta, CaudaDoLogComResumoEOsIlegiveisMantidos) {
    const fs::path caminho = base_ / "notas_fiscais.xlsx";
    // The totals count the twice downloaded note twice: 1000.00 + 2 * 11345.50 + 0.10 + 0.20 =
    // 23,691.30 for services and 20.00 + 2 * 226.91 + 0.01 = 473.83 for ISSQN. Where a text begins
    // with a line break, that break is part of the same log entry.
    std::vector<std::string> cauda = {"\n✓ Arquivo XLSX criado com sucesso: " + texto_utf8(caminho),
                                      "✓ Total de 5 nota(s) fiscal(is) processada(s)",
                                      "\nResumo:",
                                      "  - Valor total dos serviços: R$ 23,691.30",
                                      "  - Valor total de ISSQN: R$ 473.83",
                                      "  - Valor líquido total: R$ 23,217.47",
                                      "  - Total válido (sem canceladas e substituídas): R$ 0.30",
                                      "\n🗑️  Removendo arquivos XML processados..."};
    // The two warnings follow the order in which the files were listed, which depends on the
    // folder, so the expectation is built from the log and not fixed.
    for (const auto& nome : listados()) {
        if (nome == "ruim.xml")
            cauda.push_back(
                "⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: ruim.xml (valor numérico "
                "inválido em vLiq: '1470,00')");
        if (nome == "antigo.xml")
            cauda.push_back(
                "⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: antigo.xml (é uma pasta, não "
                "um arquivo)");
    }
    const std::string barras = std::string(60, '=');
    // The link uses forward slashes on every platform. The result is made of char8_t, which does
    // not convert to std::string, so it is copied through iterators.
    const auto generico = caminho.generic_u8string();
    for (const std::string& l :
         {std::string("✓ 5 arquivo(s) XML removido(s)"), "\n" + barras, std::string("📊 ARQUIVO EXCEL GERADO:"), barras,
          "📁 Local: " + texto_utf8(caminho),
          "🔗 Abrir arquivo: file:///" + std::string(generico.begin(), generico.end()), barras + "\n"})
        cauda.push_back(l);
    const auto& log = execucao_->log;
    // Three header lines and seven file lines come before the tail, hence the 10. The exact size
    // also rules out extra lines at the end.
    ASSERT_EQ(log.size(), 10 + cauda.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + 10, log.end()), cauda);
}

// As falhas de leitura vão só para o console, logo depois da linha do arquivo.
TEST_F(ConversaoDeUmaPasta, FalhasDeLeituraSoNoConsoleDepoisDaLinhaDoArquivo) {
    // Rebuilds the whole console output from the log, inserting one error line after each
    // unreadable file. The final equality then proves both the position of those lines and that
    // the console shows nothing else beyond the log.
    std::string esperado;
    for (const auto& linha : execucao_->log) {
        esperado += linha + "\n";
        if (linha.rfind("Processando ", 0) != 0 || !(linha.ends_with("ruim.xml") || linha.ends_with("antigo.xml")))
            continue;
        // The name is what follows the last space of the line, which works because neither of the
        // two unreadable names contains a space.
        const fs::path falho = xml_ / linha.substr(linha.rfind(' ') + 1);
        // Only the start of the error line is fixed; its detail is taken from the output itself,
        // so the wording of the cause can change without breaking this test.
        const auto inicio = execucao_->saida.find("Erro ao processar " + falho.string() + ": ");
        ASSERT_NE(inicio, std::string::npos);
        esperado += execucao_->saida.substr(inicio, execucao_->saida.find('\n', inicio) + 1 - inicio);
    }
    EXPECT_EQ(execucao_->saida, esperado);
}

// Só os legíveis foram apagados; o que não é XML fica.
TEST_F(ConversaoDeUmaPasta, SoOsLidosSaemDaPasta) {
    EXPECT_EQ(nomes_em(xml_), (std::vector<std::string>{"antigo.xml", "leia-me.txt", "ruim.xml"}));
    EXPECT_EQ(nomes_em(base_), (std::vector<std::string>{"notas_fiscais.xlsx", "xml"}));
}

TEST_F(ConversaoDeUmaPasta, AbasTitulosEOrdemPeloNumero) {
    const json& p = planilha();
    QUORVEX_EXIGIR_OPENPYXL(p);
    EXPECT_EQ(p["abas"], json::array({"Notas Fiscais", "Resumo"}));
    const json& linhas = p["linhas"];
    // One title row plus the five readable notes, so note rows have indexes 1 to 5.
    ASSERT_EQ(linhas.size(), 6u);
    // As 22 colunas de sempre primeiro, na ordem; as novas vêm depois delas.
    ASSERT_EQ(linhas[0].size(), 56u);
    for (std::size_t c = 0; c < 22; ++c) EXPECT_EQ(linhas[0][c], json::array({"s", TITULOS[c]}));
    // Ordem: 9, 9, 10, 100 e por último a nota sem número.
    const json numeros = json::array(
        {json::array({"n", 9}), json::array({"n", 9}), json::array({"n", 10}), json::array({"n", 100}), json()});
    // The sort is numeric: as text, "10" and "100" would come before "9". An empty cell is a null
    // JSON value, and that is what the note numbered "ABC" gets.
    for (std::size_t l = 1; l <= 5; ++l) EXPECT_EQ(linhas[l][1], numeros[l - 1]) << "linha " << l;
}

// Cada célula que importa, com o tipo que o openpyxl lê: texto nunca vira fórmula nem perde zero à esquerda, datas
// do próprio texto (sem fuso), números como números, o ilegível vazio.
TEST_F(ConversaoDeUmaPasta, CelulasComOTipoCerto) {
    const json& p = planilha();
    QUORVEX_EXIGIR_OPENPYXL(p);
    struct Celula {
        std::size_t linha, coluna;
        json valor;
    };
    // Row 1 is one of the two copies of b, row 3 is a and row 5 is d. The copies have the same
    // content, so it does not matter which comes first as long as the file name is not checked
    // there. Codes such as "010101" and "001" must be text to keep their zeros.
    const Celula casos[] = {
        {5, 0, json::array({"s", "d.xml"})},
        {3, 0, json::array({"s", "a.xml"})},
        {3, 2, json::array({"s", "NFS-e Cancelada"})},
        {3, 3, json::array({"s", "01/2025"})},
        {3, 4, json::array({"s", "31/01/2025"})},
        {3, 5, json::array({"s", "01/02/2025"})},
        {3, 6, json::array({"s", "11222333000181"})},
        {3, 9, json::array({"s", "Padaria São João & Filhos Ltda"})},
        {3, 10, json()},  // sem IM
        {3, 12, json::array({"s", "=SOMA(A1:A2)"})},
        {3, 13, json::array({"n", 1000})},
        {3, 15, json::array({"n", 2})},
        {3, 17, json::array({"n", 0})},
        {3, 18, json::array({"n", 980})},
        {3, 19, json::array({"s", "010101"})},
        {3, 20, json::array({"s", "001"})},
        {3, 21, json::array({"s", "100"})},
        {1, 4, json::array({"s", "01/02/2025"})},
        {1, 12, json::array({"s", "Manutenção mensal do sistema de pedidos, suporte e hospedagem (fevereiro)"})},
        {1, 18, json::array({"n", 11118.59})},
        {5, 4, json()},  // data ilegível
    };
    const json& linhas = p["linhas"];
    for (const Celula& c : casos) {
        const json& linha = linhas.at(c.linha);
        // A row that ends before the column counts as having an empty cell there. Numbers compare
        // by value, so 1000 matches whether it was read as an integer or as a double.
        EXPECT_EQ(c.coluna < linha.size() ? linha[c.coluna] : json(), c.valor)
            << "linha " << c.linha << ", " << TITULOS[c.coluna];
    }
}

// Larguras: min(L + 2, 50), L em caracteres (não bytes); numero_nfse conta como "100.0" porque uma linha não tem
// número; a descrição longa para em 50. As colunas novas seguem a mesma regra (notas de 2025 só têm o título).
TEST_F(ConversaoDeUmaPasta, LargurasPelaRegra) {
    const json& p = planilha();
    QUORVEX_EXIGIR_OPENPYXL(p);
    // For example, "NFS-e Substituída" has 17 characters and gives 19, although it takes 18 bytes
    // in UTF-8; "arquivo" is longer than the file names below it and gives 7 + 2 = 9.
    const std::vector<double> larguras = {9,  13, 19, 13, 14, 20, 16, 29, 16, 32, 29,
                                          18, 50, 15, 14, 10, 13, 22, 15, 25, 26, 8};
    ASSERT_EQ(p["larguras"].size(), 56u);
    for (std::size_t c = 0; c < 22; ++c)
        EXPECT_DOUBLE_EQ(p["larguras"][c].get<double>(), largura_gravada(larguras[c])) << TITULOS[c];
    for (std::size_t c = 22; c < 56; ++c) {
        // size() counts bytes and no limit of 50 is applied here, so this expectation holds for
        // ASCII titles of up to 48 characters.
        const std::string titulo = p["linhas"][0][c][1];
        EXPECT_DOUBLE_EQ(p["larguras"][c].get<double>(), largura_gravada(static_cast<double>(titulo.size() + 2)))
            << titulo;
    }
}

// numero_nfse conta pelos dígitos quando toda linha tem número, e como double ("...0") quando alguma não tem.
TEST(Planilha, LarguraDoNumeroDaNota) {
    struct Caso {
        std::vector<std::string> numeros;
        double largura;
    };
    // With a number in each row the width is 15 digits + 2 = 17. With "S/N" in the other row the
    // 15 digits count as "123456789012345.0", 17 characters, which gives 19.
    const Caso casos[] = {{{"123456789012345", "7"}, 17}, {{"123456789012345", "S/N"}, 19}};
    for (const auto& caso : casos) {
        PastaTemporaria tmp;
        fs::create_directories(tmp.caminho() / "xml");
        for (std::size_t i = 0; i < caso.numeros.size(); ++i)
            gravar_arquivo(tmp.caminho() / "xml" / ("n" + std::to_string(i) + ".xml"),
                           nota_xml(Nota{.numero = caso.numeros[i]}));
        // An expected total of 0 turns the count check off, so the log must not carry a validation
        // line at all.
        const Execucao e = converter(tmp.caminho() / "xml", tmp.caminho(), 0);
        ASSERT_TRUE(e.resultado.has_value());
        EXPECT_EQ(std::count_if(e.log.begin(), e.log.end(),
                                [](const std::string& l) { return l.find("Validação") != std::string::npos; }),
                  0);
        const json planilha = teste::ler_planilha_openpyxl(*e.resultado);
        QUORVEX_EXIGIR_OPENPYXL(planilha);
        EXPECT_DOUBLE_EQ(planilha["larguras"][1].get<double>(), largura_gravada(caso.largura));
    }
}

// As linhas dadas aparecem no log nesta ordem (outras podem estar entre elas).
::testing::AssertionResult em_ordem(const std::vector<std::string>& log, const std::vector<std::string>& linhas) {
    auto it = log.begin();
    for (const std::string& linha : linhas) {
        // The search resumes after the previous match, so a line that comes too early is not
        // accepted, and a line listed twice would have to appear twice in the log.
        it = std::find(it, log.end(), linha);
        if (it == log.end()) return ::testing::AssertionFailure() << "faltou, nesta ordem: " << linha;
        ++it;
    }
    return ::testing::AssertionSuccess();
}

// A mismatch is a normal result, not an exception: no path is returned, the XML files are deleted
// so that the next download starts over, and an earlier spreadsheet is left untouched.
TEST(Planilha, DivergenciaNaContagemApagaENaoGrava) {
    struct Caso {
        int esperado, arquivos;
        bool com_subpasta;
        std::string diferenca;
    };
    const Caso casos[] = {{5, 4, false, "1 arquivo(s) FALTANDO!"},
                          {5, 6, true, "1 arquivo(s) A MAIS!"},
                          {2, 5, false, "3 arquivo(s) A MAIS!"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.diferenca);
        PastaTemporaria tmp;
        const fs::path xml = tmp.caminho() / "xml";
        fs::create_directories(xml);
        gravar_arquivo(tmp.caminho() / "notas_fiscais.xlsx", "planilha anterior");
        // The folder pasta.xml counts as one of the files found. In the second case 5 notes and
        // the folder make 6 against 5 expected, one too many, while the log reports 5 files
        // removed.
        const int arquivos_comuns = caso.arquivos - (caso.com_subpasta ? 1 : 0);
        for (int i = 0; i < arquivos_comuns; ++i)
            gravar_arquivo(xml / ("n" + std::to_string(i) + ".xml"), nota_xml(Nota{.numero = std::to_string(i)}));
        if (caso.com_subpasta) fs::create_directory(xml / "pasta.xml");

        const Execucao e = converter(xml, tmp.caminho(), caso.esperado);
        EXPECT_FALSE(e.resultado.has_value());
        // Os números e as linhas que decidem; o desenho do bloco é do catálogo.
        EXPECT_TRUE(em_ordem(
            e.log,
            {"Processando arquivos XML em: " + xml.string(), "❌ ARQUIVOS ESPERADOS: " + std::to_string(caso.esperado),
             "❌ ARQUIVOS ENCONTRADOS: " + std::to_string(caso.arquivos), "❌ DIFERENÇA: " + caso.diferenca,
             "🚫 O ARQUIVO EXCEL NÃO SERÁ GERADO!",
             "✓ " + std::to_string(arquivos_comuns) + " arquivo(s) XML removido(s)",
             "⚠️⚠️⚠️  PROCESSO INTERROMPIDO - EXECUTE NOVAMENTE  ⚠️⚠️⚠️"}));
        // The folder cannot be deleted like a file, so the log must name it in that case and in no
        // other.
        const bool subpasta_citada = std::any_of(e.log.begin(), e.log.end(), [](const std::string& l) {
            return l.rfind("  ⚠️  Erro ao remover pasta.xml: ", 0) == 0;
        });
        EXPECT_EQ(subpasta_citada, caso.com_subpasta);
        EXPECT_TRUE(std::none_of(e.log.begin(), e.log.end(),
                                 [](const std::string& l) { return l.find("✓ Arquivo XLSX") != std::string::npos; }));
        EXPECT_EQ(nomes_em(xml),
                  caso.com_subpasta ? std::vector<std::string>{"pasta.xml"} : std::vector<std::string>{});
        EXPECT_EQ(ler_arquivo(tmp.caminho() / "notas_fiscais.xlsx"), "planilha anterior");
    }
}

TEST(Planilha, NadaEncontradoOuNadaLegivel) {
    PastaTemporaria tmp;
    const fs::path vazia = tmp.caminho() / "vazia";
    fs::create_directories(vazia);
    // An unfinished download ends in .crdownload, so it is not taken for an XML file even though
    // .xml appears in its name.
    gravar_arquivo(vazia / "nota.xml.crdownload", "<NFSe");
    for (const fs::path& pasta : {tmp.caminho() / "nao_existe", vazia}) {
        const Execucao e = converter(pasta, tmp.caminho(), 5);
        EXPECT_FALSE(e.resultado.has_value());
        // A missing folder and one without XML give the same two lines. Five files were expected,
        // yet no mismatch is reported, so the empty case is settled before the counts are
        // compared.
        EXPECT_EQ(e.log, (std::vector<std::string>{"Processando arquivos XML em: " + pasta.string(),
                                                   "Nenhum arquivo XML encontrado na pasta!"}));
    }

    const fs::path ilegiveis = tmp.caminho() / "ilegiveis";
    fs::create_directories(ilegiveis);
    gravar_arquivo(ilegiveis / "a.xml", "<NFSe");
    // Many number parsers accept "nan"; here it has to be refused as an amount, or it would spread
    // into every sum it enters.
    gravar_arquivo(ilegiveis / "b.xml", nota_xml(Nota{.v_serv = "nan"}));
    const Execucao e = converter(ilegiveis, tmp.caminho(), 0);
    EXPECT_FALSE(e.resultado.has_value());
    ASSERT_FALSE(e.log.empty());
    EXPECT_EQ(e.log.back(), "Nenhum dado foi extraído dos arquivos XML!");
    // When no file could be read nothing is deleted, so the inputs stay available.
    EXPECT_EQ(nomes_em(ilegiveis), (std::vector<std::string>{"a.xml", "b.xml"}));
    EXPECT_FALSE(fs::exists(tmp.caminho() / "notas_fiscais.xlsx"));
}

// Uma gravação que falha chega ao chamador, mantém os XML e não deixa temporário nem planilha pela metade.
TEST(Planilha, FalhaAoGravarMantemTudo) {
    PastaTemporaria tmp;
    const fs::path xml = tmp.caminho() / "xml";
    const fs::path base = tmp.caminho() / "base";
    fs::create_directories(xml);
    fs::create_directories(base / "notas_fiscais.xlsx");  // o destino é uma pasta: a troca falha mesmo como root
    gravar_arquivo(base / "notas_fiscais.xlsx" / "dentro.txt", "intacto");
    gravar_arquivo(xml / "a.xml", nota_xml(Nota{.numero = "1"}));
    gravar_arquivo(xml / "b.xml", nota_xml(Nota{.numero = "2"}));

    RegistroTeste registro;
    // The expected total matches the two files, so the run gets past the count check and fails at
    // the write itself. The XML files are still there afterwards because they are removed only
    // once the spreadsheet is in place.
    EXPECT_THROW(converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 2, base), std::exception);
    EXPECT_EQ(nomes_em(xml), (std::vector<std::string>{"a.xml", "b.xml"}));
    EXPECT_EQ(nomes_em(base), (std::vector<std::string>{"notas_fiscais.xlsx"}));
    EXPECT_EQ(ler_arquivo(base / "notas_fiscais.xlsx" / "dentro.txt"), "intacto");
    EXPECT_TRUE(std::none_of(registro.linhas.begin(), registro.linhas.end(),
                             [](const std::string& l) { return l.find("✓ Arquivo XLSX") != std::string::npos; }));

    // Pasta base inexistente: nada é criado.
    EXPECT_THROW(converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 2, tmp.caminho() / "nao_existe"),
                 std::exception);
    EXPECT_FALSE(fs::exists(tmp.caminho() / "nao_existe"));
    EXPECT_EQ(nomes_em(xml), (std::vector<std::string>{"a.xml", "b.xml"}));
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

// Dinheiro com duas casas e separador de milhar, guardado como número; alíquota e contagens sem formato; somas do
// resumo em centavos (0.01 + 5.56 não vira 5.569999999999999).
TEST(Planilha, DinheiroFormatadoESomasEmCentavos) {
    PastaTemporaria tmp;
    fs::create_directories(tmp.caminho() / "xml");
    gravar_arquivo(tmp.caminho() / "xml" / "a.xml", nota_xml(Nota{.numero = "1", .v_serv = "0.01", .v_issqn = "0.01"}));
    gravar_arquivo(tmp.caminho() / "xml" / "b.xml", nota_xml(Nota{.numero = "2", .v_serv = "5.56", .v_issqn = "5.56"}));
    const Execucao e = converter(tmp.caminho() / "xml", tmp.caminho(), 0);
    ASSERT_TRUE(e.resultado.has_value());
    const json p = teste::ler_planilha_openpyxl(*e.resultado);
    QUORVEX_EXIGIR_OPENPYXL(p);

    // Indexed by row and then column like the cell values, with row 0 for the titles, so row 1 is
    // the first note.
    const json& notas = p["formatos"]["Notas Fiscais"];
    EXPECT_EQ(notas[1][1], "General");    // numero_nfse
    EXPECT_EQ(notas[1][13], "#,##0.00");  // valor_servico
    EXPECT_EQ(notas[1][15], "General");   // aliquota
    EXPECT_EQ(notas[1][16], "#,##0.00");  // valor_issqn
    EXPECT_EQ(p["linhas"][2][13], json::array({"n", 5.56}));

    const json& resumo = p["planilhas"]["Resumo"];
    const json& formatos = p["formatos"]["Resumo"];
    bool achou = false;
    for (std::size_t l = 0; l < resumo.size(); ++l) {
        const json& linha = resumo[l];
        // The row is found by its label instead of a fixed position. Blank rows and rows with an
        // empty first cell must be skipped first, since there would be no text to read in them.
        if (linha.empty() || linha[0].is_null() || linha[0][1].get<std::string>().rfind("Total válido", 0) != 0)
            continue;
        achou = true;
        // Both notes have the default situation, so both are valid. In cents the sum is 1 + 556 =
        // 557, which is stored as 5.57.
        EXPECT_EQ(linha[1], json::array({"n", 2}));
        EXPECT_EQ(linha[2], json::array({"n", 5.57}));  // valor dos serviços
        EXPECT_EQ(linha[3], json::array({"n", 5.57}));  // ISSQN
        EXPECT_EQ(formatos[l][1], "General");
        EXPECT_EQ(formatos[l][2], "#,##0.00");
        EXPECT_EQ(formatos[l][3], "#,##0.00");
    }
    // Without this the test would pass when the label is not found, since none of the checks in
    // the loop would have run.
    EXPECT_TRUE(achou);
}

}  // namespace
}  // namespace quorvex
