// O DANFSe lido de volta por leitores independentes: pdfinfo, pdffonts, pdftotext, pdftoppm + zbarimg.
#include "danfse/danfse.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "danfse/formato_danfse.h"
#include "tests/support/leitores_pdf.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex::danfse {
namespace {

namespace fs = std::filesystem;
using teste::ler_arquivo;
using teste::ler_pdf;

const fs::path FIXTURES = QUORVEX_FIXTURES;
// The 50 digits are the note's Id without its NFS prefix. The key is what the QR code must carry
// and what names the PDF when a folder is processed.
const std::string CHAVE_SIMPLES = "35503082211222333000181000000000000125010000000001";
const std::string CHAVE_101 = "35503082211222333000181000000000000126010000000003";

std::string fixture(const std::string& nome) {
    return ler_arquivo(FIXTURES / nome);
}

std::string descricao_longa() {
    std::string texto;
    // The size is in bytes, where ç and ã take two each: ten pieces of 39 bytes and nineteen of 40
    // make exactly 1150, so the loop stops after item 28.
    for (int i = 0; texto.size() < 1150; ++i) texto += "Manutenção mensal do sistema item " + std::to_string(i) + ", ";
    // The 90 letters without a space form a word that has no natural place to break, which tests
    // wrapping at the page edge. The closing mark shows whether the end of the text was printed.
    return texto + std::string(90, 'X') + " FIMDADESCRICAO";
}

// One note to draw and what the readers must find in it. nome also becomes part of the test name,
// so it has to be unique and made of letters, digits and underscores.
struct Caso {
    std::string nome;
    std::string xml;
    // Handed to gerar_danfse as an argument, apart from the annotation inside the XML. The
    // cancelled and substituted cases use a document annotated as Gerada, so they show that the
    // argument decides what is printed.
    std::string situacao;
    std::string chave;
    std::vector<std::string> esperados;
    // Text that must not appear anywhere in the PDF, which catches a wrong code table or a stray
    // watermark that the expected texts alone would let through.
    std::vector<std::string> ausentes;
};

// Descrição que não cabe em página nenhuma: o corte marca quantos caracteres ficaram de fora.
std::string descricao_enorme() {
    std::string texto;
    // Far more text than one page holds. The mark at the end must be missing from the PDF, which
    // proves the cut, while the first pieces and the count of characters left out must be there.
    for (int i = 0; texto.size() < 12000; ++i) texto += "Plantão médico da equipe " + std::to_string(i) + ", ";
    return texto + "FIMDAENORME";
}

// Uma nota 1.01 com retenções, variada por substituições: cada linha põe à prova uma tabela de códigos.
Caso variante(std::string nome, const std::vector<std::pair<std::string, std::string>>& trocas,
              std::vector<std::string> esperados, std::vector<std::string> ausentes = {},
              std::string situacao = "Gerada") {
    std::string xml = fixture("danfse/nfse_101_retencoes.xml");
    // The replacements run in order, each on the result of the one before, so a later pair can
    // match text that an earlier one put in.
    for (const auto& [de, para] : trocas) xml = teste::substituir(xml, de, para);
    return {std::move(nome), xml, std::move(situacao), CHAVE_101, std::move(esperados), std::move(ausentes)};
}

std::vector<Caso> casos() {
    const std::string simples = fixture("danfse/nfse_simples.xml");
    // Turns the same note into layout 1.00. The pairs of cases that differ only in this show the
    // effect of the version: tribISSQN 2 reads "Imunidade" in 1.01 and "Exportação de serviço" in
    // 1.00, and cStat 107 has a description only in 1.01.
    const std::pair<std::string, std::string> v100 = {"versao=\"1.01\"", "versao=\"1.00\""};
    // The note starts with code 3. The expected amounts fit together: 8,02 + 37,04 + 12,35 = 57,41
    // when PIS and COFINS are both retained, and 8,02 + 12,35 = 20,37 with 37,04 apart when only
    // PIS is. A code outside the table prints the plain label and must not show 57,41.
    auto ret = [](const std::string& codigo) {
        return std::pair<std::string, std::string>{"<tpRetPisCofins>3<", "<tpRetPisCofins>" + codigo + "<"};
    };
    return {
        {"simples",
         simples,
         "Gerada",
         CHAVE_SIMPLES,
         {"1234", CHAVE_SIMPLES, "11.222.333/0001-81", "Tecnologia Ipê Amarelo Ltda", "123.456.789-09",
          "Padaria São João & Filhos Ltda", "Desenvolvimento do sistema de pedidos, referente a janeiro de 2025.",
          "R$ 1.234,56", "R$ 1.209,87", "R$ 24,69", "DANFSe v2.0", "Prestador", "NFS-e Gerada",
          "Ambiente Gerador: Sistema Nacional da NFS-e", "Tipo de Ambiente: Produção",
          "Indicador Municipal (Inscrição)"},
         {"SEM VALIDADE", "CANCELADA", "SUBSTITU", "não conferida"}},
        {"ibscbs",
         fixture("danfse/nfse_ibscbs.xml"),
         "Gerada",
         "35503082211222333000181000000000000125010000000002",
         {"R$ 1.222,97", "R$ 10,89", "R$ 12,10", "000 / 000001", "NFS-e regular", "0,90%", "São Paulo / SP"},
         {}},
        {"cancelada", simples, "Cancelada", CHAVE_SIMPLES, {"CANCELADA", "Cancelada"}, {"SUBSTITUÍDA"}},
        {"substituida", simples, "Substituída", CHAVE_SIMPLES, {"SUBSTITUÍDA"}, {"CANCELADA"}},
        {"homologacao",
         fixture("conversion/nfse_nacional.xml"),
         "Gerada",
         CHAVE_SIMPLES,
         {"NFS-e SEM VALIDADE JURÍDICA", "R$ 1.470,00", "45.997.418/0001-53"},
         {}},
        {"descricao_longa",
         teste::substituir(simples, "Desenvolvimento do sistema de pedidos,", descricao_longa()),
         "Gerada",
         CHAVE_SIMPLES,
         {"FIMDADESCRICAO", "item 1,"},  // cabe no espaço livre: nada cortado
         {"caracteres)", "..."}},
        {"sem_anotacao",
         teste::substituir(simples, "<Situacao>Gerada</Situacao>", ""),
         "",
         CHAVE_SIMPLES,
         {"Situação não conferida – NFS-e Gerada"},
         {}},
        // Leiaute 1.01 com retenções (a nota do README): descrições, UF pelo código IBGE, telefones, indDest = 0.
        variante("v101_retencoes", {},
                 {"Retido pelo Tomador", "Operação tributável", "PIS/COFINS/CSLL Retidos", "R$ 57,41",
                  "Optante - Microempresa ou Empresa de Pequeno Porte (ME/EPP)", "Outros", "(21) 98765-4321",
                  "(11) 3210-9876", "RJ", "São Paulo / SP", "Hospital Beira-Mar Ltda", "NFS-e regular",
                  "o destinatário é o próprio tomador/adquirente", "INTERMEDIÁRIO DA OPERAÇÃO NÃO IDENTIFICADO"},
                 {"DESTINATÁRIO DA OPERAÇÃO NÃO", "INTERMEDIARIO", "OPERAÇÃO NAO"}),
        // tribISSQN e regEspTrib mudam com a versão (ordem do TSTribISSQN; o 9 só existe na 1.01).
        variante("tribissqn_101", {{"<tribISSQN>1<", "<tribISSQN>2<"}}, {"Imunidade"}, {"Exportação de serviço"}),
        variante("tribissqn_100", {v100, {"<tribISSQN>1<", "<tribISSQN>2<"}}, {"Exportação de serviço"}, {"Outros"}),
        variante("mei_107", {{"<cStat>100<", "<cStat>107<"}}, {"NFS-e MEI"}, {"NFS-e Gerada"}),
        variante("mei_107_na_100", {v100, {"<cStat>100<", "<cStat>107<"}}, {"Gerada (107)"}, {"NFS-e MEI"}),
        variante("dest_identificado",
                 {{"<indDest>0</indDest>",
                   "<indDest>1</indDest><dest><CNPJ>11444777000161</CNPJ><xNome>Clínica Destino S.A.</xNome>"
                   "</dest>"}},
                 {"Clínica Destino S.A.", "11.444.777/0001-61"}, {"o destinatário é o próprio"}),
        // tpRetPisCofins: cada família (retidos, só PIS, só CSLL, nenhum) e um código fora da tabela.
        variante("pis_cofins_1", {ret("1")}, {"PIS/COFINS Retidos", "R$ 57,41"}),
        variante("pis_cofins_5", {ret("5")}, {"PIS Retido, COFINS/CSLL Não Retido", "R$ 20,37", "R$ 37,04"},
                 {"R$ 57,41"}),
        variante("pis_cofins_8", {ret("8")}, {"PIS/COFINS Não Retidos, CSLL Retido", "R$ 12,35", "R$ 8,02"},
                 {"R$ 57,41"}),
        variante("pis_cofins_2", {ret("2")}, {"PIS/COFINS Não Retidos", "R$ 8,02", "R$ 37,04"}, {"R$ 57,41"}),
        variante("codigo_desconhecido", {ret("42"), {"<tpRetISSQN>2<", "<tpRetISSQN>7<"}},
                 {"Descrição Contrib. Sociais - Retidas", "R$ 8,02", "R$ 37,04"}, {"R$ 57,41", "Retido pelo"}),
        variante("descricao_enorme", {{"Manutenção do sistema de prontuários,", descricao_enorme()}},
                 {"Plantão médico da equipe 1,", "(mais ", "caracteres)"}, {"FIMDAENORME", "..."}),
        variante("cancelada_101", {}, {"CANCELADA", "Cancelada"}, {"NFS-e Gerada"}, "Cancelada"),
    };
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Caso. It makes a
// failure show the case name instead of a dump of the object.
void PrintTo(const Caso& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class DanfseLido : public ::testing::TestWithParam<Caso> {};

// Nenhuma palavra passa da borda direita do corpo (a página menos a margem): texto longo quebra, não transborda.
void conferir_dentro_da_pagina(const fs::path& pdf) {
    const auto caixas = ler_pdf("pdftotext", "-bbox", pdf, "-");
    ASSERT_EQ(caixas.codigo, 0);
    // The pattern contains a closing parenthesis followed by a quote, which would end a plain raw
    // string, hence the re delimiter. The groups capture the left and right edges of each word, in
    // points.
    const std::regex palavra(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)")re");
    int palavras = 0;
    for (auto it = std::sregex_iterator(caixas.texto.begin(), caixas.texto.end(), palavra);
         it != std::sregex_iterator(); ++it, ++palavras) {
        const double x_max = std::stod((*it)[2].str());
        // The letters of the diagonal watermark may pass the body's edge, so words that start
        // beyond 100 and end beyond 590 are taken as part of it. A word that starts at 50 and ends
        // at 592 is still checked.
        if (std::stod((*it)[1].str()) > 100 && x_max > 590) continue;  // marca d'água diagonal
        // A4 is 595.28 points wide and the margin is 8.5, so the limit is 586.78: a word ending at
        // 588 fails wherever it starts.
        EXPECT_LE(x_max, 595.28 - 8.5) << "palavra além da borda: " << it->str();
    }
    // Guards against a pass with nothing checked, as would happen if the output format changed and
    // the pattern stopped matching.
    EXPECT_GT(palavras, 50);
}

TEST_P(DanfseLido, LeitoresIndependentesConfirmamOConteudo) {
    if (teste::sob_o_wine()) GTEST_SKIP() << "sob o Wine não há poppler-utils nem zbar-tools";
    const std::string faltam = teste::leitores_indisponiveis();
    // A missing reader fails the test and names the tool; only a run under Wine is skipped. This
    // way a machine without the tools cannot look like a success.
    ASSERT_EQ(faltam, "");
    const Caso& caso = GetParam();
    teste::PastaTemporaria pasta("danfse");
    const fs::path pdf = pasta.caminho() / "nota.pdf";
    gerar_danfse(std::string_view(caso.xml), caso.situacao, pdf);

    const auto info = ler_pdf("pdfinfo", "", pdf);
    // The line breaks on both sides keep "1" from matching 10 or more pages. One page is required
    // of every case, including the description of over 12000 bytes.
    EXPECT_TRUE(std::regex_search(info.texto, std::regex("\nPages: +1\n"))) << info.texto;
    EXPECT_NE(info.texto.find("(A4)"), std::string::npos) << info.texto;

    const auto fontes = ler_pdf("pdffonts", "", pdf);
    // Reads the name and the embedded flag from each row of the font table. The name is then
    // searched rather than compared whole, because an embedded subset carries a prefix before the
    // font name.
    const std::regex linha_fonte(R"(\n(\S+)\s+CID TrueType\s+\S+\s+(yes|no))");
    int embutidas = 0;
    for (auto it = std::sregex_iterator(fontes.texto.begin(), fontes.texto.end(), linha_fonte);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[2].str(), "yes") << "fonte não embutida: " << (*it)[1].str();
        // Só a Liberation Sans dos recursos do programa, qualquer que seja a máquina.
        EXPECT_NE((*it)[1].str().find("LiberationSans"), std::string::npos) << fontes.texto;
        ++embutidas;
    }
    EXPECT_GE(embutidas, 1) << fontes.texto;

    // A marca d'água diagonal sai do pdftotext letra a letra, na ordem do desenho: o texto corrido (-raw sem as
    // quebras de linha) a reúne.
    std::string corrido = ler_pdf("pdftotext", "-raw", pdf, "-").texto;
    std::erase(corrido, '\n');
    // An expected text may be found in either reading: -layout keeps the lines as seen on the
    // page, and the joined text recovers words split over lines. A forbidden text must be missing
    // from both. The line break between them prevents a false match across the seam.
    const std::string texto = ler_pdf("pdftotext", "-layout", pdf, "-").texto + "\n" + corrido;
    for (const auto& esperado : caso.esperados) EXPECT_NE(texto.find(esperado), std::string::npos) << esperado;
    for (const auto& ausente : caso.ausentes) EXPECT_EQ(texto.find(ausente), std::string::npos) << ausente;

    // The QR code is checked from the page as an image, so this tests that it can be scanned and
    // not just that it was drawn. With -singlefile the output is pagina.png, without a page
    // number, which is the name read next.
    ASSERT_EQ(
        ler_pdf("pdftoppm", "-png -r 300 -singlefile", pdf, "'" + (pasta.caminho() / "pagina").string() + "'").codigo,
        0);
    const auto qr = teste::ler_pdf("zbarimg", "-q --raw", pasta.caminho() / "pagina.png");
    // Comparing the whole output, including its one line break, also means that exactly one code
    // was found on the page.
    EXPECT_EQ(qr.texto, "https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=" + caso.chave + "\n");
    conferir_dentro_da_pagina(pdf);
}

// casos() runs when the tests are registered, before any of them starts, so the fixtures are read
// at that point. The case name replaces the default numeric suffix.
INSTANTIATE_TEST_SUITE_P(Notas, DanfseLido, ::testing::ValuesIn(casos()),
                         [](const auto& info) { return info.param.nome; });

// CNPJ numérico e alfanumérico com a mesma máscara; o que não é CNPJ sai como veio.
TEST(Danfse, DocumentoComCnpjNumericoOuAlfanumerico) {
    EXPECT_EQ(formato::documento("11222333000181", "", ""), "11.222.333/0001-81");
    // The mask groups the 14 characters as 2, 3, 3, 4 and 2 whatever mix of letters and digits
    // they hold. The CPF goes in the second argument and is grouped as 3, 3, 3 and 2.
    EXPECT_EQ(formato::documento("12ABC34501DE35", "", ""), "12.ABC.345/01DE-35");
    EXPECT_EQ(formato::documento("12abc", "", ""), "12abc");
    EXPECT_EQ(formato::documento("", "52998224725", ""), "529.982.247-25");
}

TEST(Danfse, CampoAusenteSaiComTracoEAindaGeraOPdf) {
    const std::string minima =
        R"(<NFSe xmlns="http://www.sped.fazenda.gov.br/nfse"><infNFSe Id="NFS123"><nNFSe>77</nNFSe></infNFSe></NFSe>)";
    // The string_view makes it explicit that this is the document itself. A path is accepted too
    // and is read as a file, and a std::string converts to both.
    const NotaNfse dados = ler_dados_danfse(std::string_view(minima));
    EXPECT_EQ(dados.numero_nfse, "77");
    EXPECT_EQ(dados.chave, "NFS123");  // Id fora do formato NFS + 50 dígitos fica como veio, como na planilha
    EXPECT_FALSE(dados.tomador.presente);
    // The drawing function returns the bytes of the PDF without writing a file, so its signature
    // is enough to show that a note with almost no fields can still be drawn.
    EXPECT_EQ(desenhar_danfse(dados, "Gerada").rfind("%PDF-", 0), 0u);
    // Chave que não tem 50 dígitos não vira nome de arquivo.
    EXPECT_EQ(nome_do_pdf(dados, "/x/nota 7.xml"), fs::path("nota 7.pdf"));
}

TEST(Danfse, DocumentoQueNaoENfseLancaErroDoModulo) {
    // The namespace is right but the root element is another one, an event instead of a note. The
    // next check is the reverse: the right element without the namespace.
    EXPECT_THROW(ler_dados_danfse(std::string_view("<evento xmlns='http://www.sped.fazenda.gov.br/nfse'/>")),
                 ErroDanfse);
    EXPECT_THROW(ler_dados_danfse(std::string_view("<NFSe/>")), ErroDanfse);  // sem o namespace da NFS-e
    EXPECT_THROW(ler_dados_danfse(FIXTURES / "conversion/xxe_arquivo.xml"), ErroDanfse);
}

TEST(Danfse, FalhaAoGravarLancaEDeixaODestinoComoEstava) {
    teste::PastaTemporaria pasta("danfse");
    const fs::path destino = pasta.caminho() / "ocupado.pdf";
    fs::create_directory(destino);  // um diretório no lugar do PDF: a troca falha
    EXPECT_THROW(gerar_danfse(std::string_view(fixture("danfse/nfse_simples.xml")), "Gerada", destino), ErroDanfse);
    EXPECT_TRUE(fs::is_directory(destino));
    // The failed replacement must also clean up after itself: the occupied name is the only entry
    // left in the folder.
    EXPECT_EQ(teste::nomes_em(pasta.caminho()), std::vector<std::string>{"ocupado.pdf"});  // sem temporário
}

TEST(Danfse, PastaGeraUmPdfPorNotaERelataOsIgnorados) {
    teste::PastaTemporaria pasta("danfse");
    const fs::path xml = pasta.caminho() / "xml", saida = pasta.caminho() / "danfse";
    fs::create_directories(xml);
    fs::copy_file(FIXTURES / "danfse/nfse_simples.xml", xml / "a.xml");
    fs::copy_file(FIXTURES / "danfse/nfse_ibscbs.xml", xml / "b.XML");
    teste::gravar_arquivo(xml / "b.xml.crdownload", "parcial");
    teste::gravar_arquivo(xml / "evento.xml", "<evento xmlns='http://www.sped.fazenda.gov.br/nfse'/>");
    fs::copy_file(FIXTURES / "conversion/nfse_nacional.xml", xml / "sem_anotacao.xml");
    teste::RegistroTeste registro;

    // The output folder was not created beforehand, so the call has to create it.
    const auto resultado = gerar_danfse_da_pasta(xml, saida, registro);

    EXPECT_EQ(resultado.gerados, 2);  // a.xml e sem_anotacao.xml são a mesma nota: um PDF por chave
    // Only evento.xml is counted here. The partial download does not end in .xml, so it is passed
    // over without being counted.
    EXPECT_EQ(resultado.ignorados, 1);
    // The note without an annotation still gets its PDF, but it is counted and reported as having
    // an unknown situation.
    EXPECT_EQ(resultado.sem_situacao, 1);
    EXPECT_EQ(resultado.falhas, 0);
    EXPECT_EQ(
        teste::nomes_em(saida),
        (std::vector<std::string>{CHAVE_SIMPLES + ".pdf", "35503082211222333000181000000000000125010000000002.pdf"}));
    EXPECT_EQ(registro.com({"evento.xml", "ignorado"}), 1);
    EXPECT_EQ(registro.com({"sem_anotacao.xml", "situação desconhecida"}), 1);
    EXPECT_EQ(registro.com({"✓ DANFSe: 2 PDF(s)", "1 arquivo(s) ignorado(s)"}), 1);
    // The long number is the start of the shared key, so the message is tied to the note that was
    // merged and not just to the two file names.
    EXPECT_EQ(registro.com({"a.xml e sem_anotacao.xml são a mesma nota", "um PDF só, 3550308221122233300018100"}), 1);
    EXPECT_EQ(teste::nomes_em(xml).size(), 5u);  // nada é apagado
}

// Arquivos da mesma chave dão um PDF só: vale o último em ordem de nome, mesmo com os PDFs desenhados em várias
// threads. A marca d'água diz qual dos dois ficou.
TEST(Danfse, PastaComNotasDaMesmaChaveGuardaAUltimaEmOrdemDeNome) {
    const std::string gerada = fixture("danfse/nfse_simples.xml");
    const std::string cancelada = teste::substituir(gerada, "<Situacao>Gerada", "<Situacao>Cancelada");
    const std::string outra = fixture("danfse/nfse_ibscbs.xml");
    const std::string chave_outra = "35503082211222333000181000000000000125010000000002";
    // Runs with the cancelled note first and then last. A rule that favoured one situation, or
    // whichever thread finished last, could satisfy one of the two orders but should not hold in
    // both.
    for (const bool ultima_cancelada : {false, true}) {
        teste::PastaTemporaria pasta("danfse");
        const fs::path xml = pasta.caminho() / "xml", saida = pasta.caminho() / "danfse";
        fs::create_directories(xml);
        teste::gravar_arquivo(xml / "a.xml", ultima_cancelada ? gerada : cancelada);
        // The last digit of the key is replaced by 3 to 8, which gives six distinct notes. With
        // the one shared by a.xml and z.xml, that makes the 7 PDFs expected below.
        for (int i = 3; i < 9; ++i)  // outras notas, de chaves diferentes, entre as duas
            teste::gravar_arquivo(xml / ("m" + std::to_string(i) + ".xml"),
                                  teste::substituir(outra, chave_outra, chave_outra.substr(0, 49) + std::to_string(i)));
        teste::gravar_arquivo(xml / "z.xml", ultima_cancelada ? cancelada : gerada);
        teste::RegistroTeste registro;

        const auto resultado = gerar_danfse_da_pasta(xml, saida, registro);

        EXPECT_EQ(resultado.gerados, 7);
        EXPECT_EQ(teste::nomes_em(saida).size(), 7u);
        EXPECT_EQ(registro.com({"a.xml e z.xml são a mesma nota"}), 1);
        // The counts and the log message have been checked by this point, so under Wine only the
        // look inside the PDF is left out.
        if (teste::sob_o_wine()) continue;  // sob o Wine não há pdftotext
        std::string corrido = ler_pdf("pdftotext", "-raw", saida / (CHAVE_SIMPLES + ".pdf"), "-").texto;
        std::erase(corrido, '\n');
        // The watermark must appear exactly when the last file in name order is the cancelled one.
        // It comes out letter by letter, so the line breaks had to be removed before the search.
        EXPECT_EQ(corrido.find("CANCELADA") != std::string::npos, ultima_cancelada) << corrido;
    }
}

TEST(Danfse, SituacaoVemDaAnotacao) {
    const auto dados = ler_dados_danfse(std::string_view(
        teste::substituir(fixture("danfse/nfse_simples.xml"), "<Situacao>Gerada", "<Situacao>Cancelada")));
    // The annotation is kept as an optional, apart from the situation that is passed in when
    // drawing, so a caller can tell a note without one from a note marked Gerada.
    EXPECT_EQ(dados.situacao_anotada, std::optional<std::string>("Cancelada"));
}

}  // namespace
}  // namespace quorvex::danfse
