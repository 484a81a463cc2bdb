// Início e fim do processo do driver sem navegador: scripts fazem o papel de um chromedriver defeituoso.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "automation/webdriver/webdriver.h"
#include "tests/support/temp_dir.h"

using namespace quorvex::webdriver;
using quorvex::teste::gravar_arquivo;
using quorvex::teste::ler_arquivo;
using quorvex::teste::PastaTemporaria;

namespace {

// The file name is fixed, so a folder holds one script at a time. The "#!/bin/sh" line and the
// 0755 mode let the script be started directly as if it were the driver.
std::filesystem::path script(const PastaTemporaria& pasta, const std::string& corpo) {
    const auto caminho = pasta.caminho() / "chromedriver";
    gravar_arquivo(caminho, "#!/bin/sh\n" + corpo);
    ::chmod(caminho.c_str(), 0755);
    return caminho;
}

// Signal 0 delivers nothing and only tests whether the process exists. Failing for lack of
// permission still means it exists, so only ESRCH counts as gone. A finished process whose parent
// has not waited for it still counts as existing.
bool processo_existe(const std::string& pid_texto) {
    const int pid = std::stoi(pid_texto);
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(ProcessoChromedriver, ExecutavelInexistenteDaErroClaro) {
    OpcoesNavegador opcoes;
    opcoes.chromedriver = "/nao/existe/chromedriver";
    try {
        Sessao::iniciar(opcoes);
        FAIL() << "esperava ErroWebDriver";
    } catch (const ErroWebDriver& e) {
        EXPECT_EQ(e.codigo(), "chromedriver não encontrado");
        EXPECT_NE(std::string(e.what()).find("/nao/existe/chromedriver"), std::string::npos) << e.what();
    }
}

TEST(ProcessoChromedriver, DriverQueNuncaFicaProntoEsgotaEMorreComOsFilhos) {
    PastaTemporaria pasta("wd-mudo");
    const auto dir = pasta.caminho().string();
    // Um "driver" que não escuta a porta e deixa um neto vivo; nada pode sobrar depois do erro.
    OpcoesNavegador opcoes;
    // $$ is the shell and $! is the background sleep; wait keeps the shell alive. The sleep lasts
    // 300 s against a 5 s limit, so if it is gone at the end it was killed and did not just
    // finish. Echoing $1 exposes the port argument.
    opcoes.chromedriver = script(pasta, "echo $$ > '" + dir + "/pai.pid'\nsleep 300 &\necho $! > '" + dir +
                                            "/neto.pid'\necho 'driver mudo na porta' \"$1\"\nwait\n");
    // O limite esgota de propósito; largo para que o shell, numa máquina carregada, já tenha escrito a sua linha.
    opcoes.limite_inicio = std::chrono::milliseconds(5000);
    try {
        Sessao::iniciar(opcoes);
        FAIL() << "esperava ErroWebDriver";
    } catch (const ErroWebDriver& e) {
        const std::string texto = e.what();
        EXPECT_EQ(e.codigo(), "tempo esgotado") << texto;
        EXPECT_NE(texto.find("não ficou pronto"), std::string::npos) << texto;
        // The driver's own output must reach the error text, including the argument it was started
        // with.
        EXPECT_NE(texto.find("driver mudo na porta --port="), std::string::npos) << "saída do driver: " << texto;
    }
    // The sleep is a child of the shell, not of the test, so ending only the shell would leave it
    // running and fail the second check.
    EXPECT_FALSE(processo_existe(ler_arquivo(pasta.caminho() / "pai.pid")));
    EXPECT_FALSE(processo_existe(ler_arquivo(pasta.caminho() / "neto.pid")));
}

TEST(ProcessoChromedriver, DriverQueSaiLogoTentaDeNovoEDesiste) {
    PastaTemporaria pasta("wd-sai");
    OpcoesNavegador opcoes;
    // Each start appends one "x" line to the same file, which makes the file a count of the
    // attempts.
    opcoes.chromedriver = script(pasta, "echo x >> '" + pasta.caminho().string() +
                                            "/tentativas'\necho 'Port not available. Exiting...'\nexit 1\n");
    try {
        Sessao::iniciar(opcoes);
        FAIL() << "esperava ErroWebDriver";
    } catch (const ErroWebDriver& e) {
        const std::string texto = e.what();
        EXPECT_EQ(e.codigo(), "o processo terminou") << texto;
        EXPECT_NE(texto.find("Port not available"), std::string::npos) << texto;
    }
    // Three lines mean three starts before giving up; the error checked above is the one reported
    // after the last.
    EXPECT_EQ(ler_arquivo(pasta.caminho() / "tentativas"), "x\nx\nx\n");
}

}  // namespace
