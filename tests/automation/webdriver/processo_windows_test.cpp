// Ramo Windows do processo do chromedriver (CreateProcessW + Job Object), com um chromedriver.exe de mentira.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/webdriver/webdriver.h"
#include "tests/support/temp_dir.h"
#include "workfolder/path_helper.h"

namespace fs = std::filesystem;
using namespace quorvex::webdriver;
using quorvex::teste::PastaTemporaria;

namespace {

const fs::path DRIVER_FALSO = quorvex::get_base_dir() / "chromedriver_falso.exe";

// Variável de ambiente herdada pelos processos abertos durante o escopo.
class Ambiente {
  public:
    Ambiente(const wchar_t* nome, const std::wstring& valor) : nome_(nome) {
        SetEnvironmentVariableW(nome, valor.c_str());
    }
    ~Ambiente() { SetEnvironmentVariableW(nome_, nullptr); }

  private:
    const wchar_t* nome_;
};

// Espera o arquivo de pids do driver falso (gravado por troca atômica); generoso para o Wine lento.
std::pair<DWORD, DWORD> ler_pids(const fs::path& arquivo) {
    for (int i = 0; i < 600 && !fs::exists(arquivo); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream f(arquivo);
    DWORD driver = 0, filho = 0;
    f >> driver >> filho;
    return {driver, filho};
}

// Handle para esperar o fim de um processo; nulo quando ele já não existe.
HANDLE abrir(DWORD pid) {
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

// true quando o processo terminou (ou já não existia); espera até 60 s sem depender de um prazo apertado.
bool terminou(HANDLE h) {
    if (h == nullptr) return true;
    const bool fim = WaitForSingleObject(h, 60000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return fim;
}

}  // namespace

TEST(ProcessoWindows, IniciaESairEncerraODriverEOFilho) {
    PastaTemporaria pasta("wd-win");
    const fs::path pids = pasta.caminho() / "pids.txt";
    Ambiente ambiente(L"QUORVEX_DRIVER_FALSO_PIDS", pids.wstring());
    OpcoesNavegador opcoes;
    opcoes.chromedriver = DRIVER_FALSO;
    auto sessao = Sessao::iniciar(opcoes);
    EXPECT_EQ(sessao->id_sessao(), "falsa");
    const auto [driver, filho] = ler_pids(pids);
    ASSERT_NE(driver, 0u);
    ASSERT_NE(filho, 0u);
    HANDLE h_driver = abrir(driver), h_filho = abrir(filho);
    ASSERT_NE(h_driver, nullptr);
    ASSERT_NE(h_filho, nullptr);

    sessao->sair();
    EXPECT_TRUE(terminou(h_driver));
    EXPECT_TRUE(terminou(h_filho)) << "o filho do driver (o papel do Chrome) sobreviveu";
}

TEST(ProcessoWindows, DonoMortoLevaODriverEOFilhoJunto) {
    PastaTemporaria pasta("wd-dono");
    const fs::path pids = pasta.caminho() / "pids.txt";
    Ambiente ambiente(L"QUORVEX_DRIVER_FALSO_PIDS", pids.wstring());
    const fs::path dono = quorvex::get_base_dir() / "dono_chromedriver.exe";
    std::wstring linha = L"\"" + dono.wstring() + L"\" \"" + DRIVER_FALSO.wstring() + L"\"";
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(dono.c_str(), linha.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &inicio, &info));
    CloseHandle(info.hThread);
    const auto [driver, filho] = ler_pids(pids);
    ASSERT_NE(driver, 0u);
    HANDLE h_driver = abrir(driver), h_filho = abrir(filho);

    // Morte abrupta do dono, sem destrutores: o Job Object (KILL_ON_JOB_CLOSE) derruba o resto.
    TerminateProcess(info.hProcess, 9);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    EXPECT_TRUE(terminou(h_driver));
    EXPECT_TRUE(terminou(h_filho));
}

TEST(ProcessoWindows, FalhasDeInicio) {
    struct Caso {
        const wchar_t* modo;
        std::optional<fs::path> executavel;
        const char* codigo;
        const char* trecho;
    };
    const std::vector<Caso> casos = {
        {L"", fs::path(L"C:\\nao\\existe\\chromedriver.exe"), "chromedriver não encontrado", "nao\\existe"},
        {L"sair", DRIVER_FALSO, "o processo terminou", "saiu antes de ficar pronto"},
        {L"mudo", DRIVER_FALSO, "tempo esgotado", "não ficou pronto"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(quorvex::texto_utf8(fs::path(caso.modo)));
        Ambiente ambiente(L"QUORVEX_DRIVER_FALSO", caso.modo);
        OpcoesNavegador opcoes;
        opcoes.chromedriver = caso.executavel;
        opcoes.limite_inicio = std::chrono::milliseconds(3000);
        try {
            Sessao::iniciar(opcoes);
            ADD_FAILURE() << "esperava ErroWebDriver";
        } catch (const ErroWebDriver& e) {
            EXPECT_EQ(e.codigo(), caso.codigo) << e.what();
            EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << e.what();
        }
    }
}
