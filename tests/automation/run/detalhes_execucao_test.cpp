// Peças da execução sem navegador: contagem do portal, chave do link, nomes provisórios e a espera pelo download.
#include "automation/detalhes_execucao.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::gravar_arquivo;
using teste::PastaTemporaria;
using Tipo = ResultadoDownload::Tipo;

TEST(ContagemRegistros, LeOPrimeiroTotalDoTexto) {
    struct Caso {
        std::string texto;
        std::optional<int> esperado;
    };
    const Caso casos[] = {
        {"Total de 37 registros", 37},
        {"Exibindo 1 a 1. Total de 1 registro", 1},
        {"Total de 0 registros\nTotal de 5 registros", 0},
        {"Nenhum registro encontrado", std::nullopt},
        {"Total de registros: 12", std::nullopt},
        {"Total de 99999999999999 registros", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(extrair_total_registros(c.texto), c.esperado) << c.texto;
}

TEST(ChaveDoLink, UltimoSegmentoSemConsulta) {
    EXPECT_EQ(chave_do_link_download("/EmissorNacional/Notas/Download/NFSe/3510"), "3510");
    EXPECT_EQ(chave_do_link_download("https://h/EmissorNacional/Notas/Download/NFSe/3510?x=1#y"), "3510");
    EXPECT_EQ(chave_do_link_download("/EmissorNacional/Notas/Download/NFSe/3510/"), "3510");
    EXPECT_EQ(chave_do_link_download(""), "");
}

TEST(NomeTemporario, ReconheceOsNomesDeDownloadEmAndamento) {
    for (const char* nome :
         {"nota.xml.crdownload", "Unconfirmed 123.crdownload", "x.TMP", "a.xml.part", ".com.google.Chrome.abc123"})
        EXPECT_TRUE(nome_temporario_download(nome)) << nome;
    for (const char* nome : {"nota.xml", "crdownload.xml", "nota (1).xml", "NOTA.XML"})
        EXPECT_FALSE(nome_temporario_download(nome)) << nome;
}

TEST(AguardarDownload, EsperaOArquivoTerminarDeSerGravado) {
    PastaTemporaria pasta;
    const auto antes = listar_nomes_pasta(pasta.caminho());
    // O navegador grava com nome provisório e renomeia ao terminar, depois da primeira consulta.
    std::thread gravador([&] {
        gravar_arquivo(pasta.caminho() / "111.xml.crdownload", "<a>");
        std::this_thread::sleep_for(150ms);
        gravar_arquivo(pasta.caminho() / "111.xml.crdownload", "<a></a>");
        fs::rename(pasta.caminho() / "111.xml.crdownload", pasta.caminho() / "111.xml");
    });
    auto r = aguardar_download(pasta.caminho(), antes, "111", 60s);
    gravador.join();
    ASSERT_EQ(r.tipo, Tipo::concluido);
    EXPECT_EQ(r.arquivo, pasta.caminho() / "111.xml");
}

TEST(AguardarDownload, EntreVariosArquivosNovosValeOQueTemAChave) {
    PastaTemporaria pasta;
    gravar_arquivo(pasta.caminho() / "222.xml", "antigo");
    const auto antes = listar_nomes_pasta(pasta.caminho());
    gravar_arquivo(pasta.caminho() / "111.xml", "atrasado de outra linha");
    gravar_arquivo(pasta.caminho() / "222 (1).xml", "desta linha");
    auto r = aguardar_download(pasta.caminho(), antes, "222", 60s);
    ASSERT_EQ(r.tipo, Tipo::concluido);
    EXPECT_EQ(r.arquivo, pasta.caminho() / "222 (1).xml");
}

TEST(AguardarDownload, SemChaveQueDecidaNaoEscolheNenhum) {
    PastaTemporaria pasta;
    const auto antes = listar_nomes_pasta(pasta.caminho());
    gravar_arquivo(pasta.caminho() / "111.xml", "x");
    gravar_arquivo(pasta.caminho() / "333.xml", "y");
    auto r = aguardar_download(pasta.caminho(), antes, "222", 60s);
    ASSERT_EQ(r.tipo, Tipo::ambiguo);
    EXPECT_EQ(r.candidatos, (std::vector<std::string>{"111.xml", "333.xml"}));
}

TEST(AguardarDownload, UmUnicoArquivoNovoEOArquivoDaLinhaMesmoComOutroNome) {
    PastaTemporaria pasta;
    const auto antes = listar_nomes_pasta(pasta.caminho());
    gravar_arquivo(pasta.caminho() / "NFSe_1234.xml", "x");
    auto r = aguardar_download(pasta.caminho(), antes, "999", 60s);
    ASSERT_EQ(r.tipo, Tipo::concluido);
    EXPECT_EQ(r.arquivo.filename(), "NFSe_1234.xml");
}

TEST(AguardarDownload, SemArquivoNovoCompletoNoLimiteNaoConclui) {
    PastaTemporaria pasta;
    gravar_arquivo(pasta.caminho() / "222.xml", "de antes");
    const auto antes = listar_nomes_pasta(pasta.caminho());
    gravar_arquivo(pasta.caminho() / "222.xml.crdownload", "parado");
    fs::create_directory(pasta.caminho() / "pasta.xml");
    auto r = aguardar_download(pasta.caminho(), antes, "222", 300ms);
    EXPECT_EQ(r.tipo, Tipo::nao_concluido);
    EXPECT_EQ(aguardar_download(pasta.caminho() / "nao-existe", {}, "222", 100ms).tipo, Tipo::nao_concluido);
}

}  // namespace
}  // namespace quorvex
