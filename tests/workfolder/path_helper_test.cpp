#include "workfolder/path_helper.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace quorvex;
using quorvex::teste::CapturaSaida;
using quorvex::teste::gravar_arquivo;
using quorvex::teste::PastaTemporaria;

namespace {

std::set<std::string> nomes_em(const fs::path& pasta) {
    std::set<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta)) nomes.insert(texto_utf8(e.path().filename()));
    return nomes;
}

}  // namespace

TEST(PathHelper, BaseEhAPastaDoExecutavelENaoODiretorioCorrente) {
    PastaTemporaria tmp;
    fs::path antes = fs::current_path();
    fs::current_path(tmp.caminho());
    fs::path base = get_base_dir();
    fs::current_path(antes);
    EXPECT_TRUE(base.is_absolute());
#ifdef _WIN32
    EXPECT_TRUE(fs::exists(base / "workfolder_tests.exe"));
#else
    EXPECT_TRUE(fs::exists(base / "workfolder_tests"));
#endif
    EXPECT_EQ(get_xml_folder_path(), base / "xml");
}

TEST(PathHelper, LimpezaApagaSoXmlSemDiferenciarMaiusculas) {
    PastaTemporaria tmp;
    fs::path xml = ensure_xml_folder_exists(tmp.caminho());
    // Nomes distintos também sem diferenciar maiúsculas: no Windows "NOTA.XML" e "nota.Xml" são o mesmo arquivo.
    for (auto nome : {"NOTA.XML", "outra.Xml", "b.xml", "nota.xml.crdownload", "nota.xml.bak", "leia-me.txt"})
        gravar_arquivo(xml / nome, "<a/>");

    CapturaSaida saida;
    EXPECT_EQ(clean_xml_folder(tmp.caminho()), 3);
    EXPECT_EQ(nomes_em(xml), (std::set<std::string>{"nota.xml.crdownload", "nota.xml.bak", "leia-me.txt"}));
    EXPECT_EQ(saida.texto(), "");
}

TEST(PathHelper, SubpastaComNomeXmlNaoContaEOsOutrosSaoApagados) {
    PastaTemporaria tmp;
    fs::path xml = ensure_xml_folder_exists(tmp.caminho());
    fs::create_directory(xml / "antigo.xml");
    gravar_arquivo(xml / "a.xml", "x");
    gravar_arquivo(xml / "z.xml", "x");

    CapturaSaida saida;
    EXPECT_EQ(clean_xml_folder(tmp.caminho()), 2);
    EXPECT_EQ(nomes_em(xml), std::set<std::string>{"antigo.xml"});
    EXPECT_EQ(saida.texto().rfind("  ⚠️  Erro ao remover antigo.xml: ", 0), 0u) << saida.texto();
}

TEST(PathHelper, PastaAusenteDevolveZeroENaoECriada) {
    PastaTemporaria tmp;
    EXPECT_EQ(clean_xml_folder(tmp.caminho()), 0);
    EXPECT_FALSE(fs::exists(tmp.caminho() / "xml"));
    EXPECT_EQ(get_xml_folder_path(tmp.caminho()), tmp.caminho() / "xml");
}

TEST(PathHelper, EnsureDuasVezesMesmoCaminhoEPastasPaiComAcento) {
    PastaTemporaria tmp;
    fs::path base = tmp.caminho() / fs::path(u8"Usuários") / fs::path(u8"João");
    fs::path p1 = ensure_xml_folder_exists(base);
    gravar_arquivo(p1 / "x.xml", "x");
    fs::path p2 = ensure_xml_folder_exists(base);
    EXPECT_EQ(p1, p2);
    EXPECT_TRUE(fs::is_directory(p1));
    EXPECT_TRUE(fs::exists(p1 / "x.xml"));
    EXPECT_EQ(clean_xml_folder(base), 1);
}

TEST(PathHelper, ArquivoNoLugarDaPasta) {
    PastaTemporaria tmp;
    gravar_arquivo(tmp.caminho() / "xml", "não sou pasta");

    EXPECT_EQ(ensure_xml_folder_exists(tmp.caminho()), tmp.caminho() / "xml");
    EXPECT_TRUE(fs::is_regular_file(tmp.caminho() / "xml"));

    CapturaSaida saida;
    EXPECT_EQ(clean_xml_folder(tmp.caminho()), 0);
    EXPECT_EQ(saida.texto().rfind("  ⚠️  Erro ao listar arquivos da pasta XML: ", 0), 0u) << saida.texto();
}

TEST(PathHelper, FalhaAoCriarChegaAoChamador) {
    PastaTemporaria tmp;
    gravar_arquivo(tmp.caminho() / "arquivo", "x");
    EXPECT_THROW(ensure_xml_folder_exists(tmp.caminho() / "arquivo" / "base"), fs::filesystem_error);
}
