// Peças da execução sem navegador: contagem do portal, chave do link, nomes provisórios e a espera pelo download.
#include "automation/detalhes_execucao.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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

// A pasta como o navegador a deixa, e o que a espera decide: o arquivo com a chave, o único novo, vários sem chave que
// decida, ou nada completo até o limite.
TEST(AguardarDownload, DecideOArquivoDaLinhaPeloQueApareceuNaPasta) {
    struct Caso {
        const char* nome;
        std::vector<std::string> antes, novos, pastas_novas;
        std::string chave;
        std::chrono::milliseconds limite;
        Tipo tipo;
        std::string arquivo;                  // quando concluído
        std::vector<std::string> candidatos;  // quando ambíguo
    };
    const Caso casos[] = {
        {"vale o que tem a chave",
         {"222.xml"},
         {"111.xml", "222 (1).xml"},
         {},
         "222",
         60s,
         Tipo::concluido,
         "222 (1).xml",
         {}},
        {"sem chave que decida", {}, {"111.xml", "333.xml"}, {}, "222", 60s, Tipo::ambiguo, "", {"111.xml", "333.xml"}},
        {"um único novo, outro nome", {}, {"NFSe_1234.xml"}, {}, "999", 60s, Tipo::concluido, "NFSe_1234.xml", {}},
        {"nada completo no limite",
         {"222.xml"},
         {"222.xml.crdownload"},
         {"pasta.xml"},
         "222",
         300ms,
         Tipo::nao_concluido,
         "",
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        for (const auto& n : c.antes) gravar_arquivo(pasta.caminho() / n, "de antes");
        const auto antes = listar_nomes_pasta(pasta.caminho());
        for (const auto& n : c.novos) gravar_arquivo(pasta.caminho() / n, "novo " + n);
        for (const auto& n : c.pastas_novas) fs::create_directory(pasta.caminho() / n);
        const auto r = aguardar_download(pasta.caminho(), antes, c.chave, c.limite);
        ASSERT_EQ(r.tipo, c.tipo);
        if (c.tipo == Tipo::concluido) {
            EXPECT_EQ(r.arquivo, pasta.caminho() / c.arquivo);
        }
        EXPECT_EQ(r.candidatos, c.candidatos);
    }
    EXPECT_EQ(aguardar_download(fs::path("nao-existe-nunca"), {}, "222", 100ms).tipo, Tipo::nao_concluido);
}

}  // namespace
}  // namespace quorvex
