#include "app/abrir_no_sistema.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h depende de windows.h.
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

extern char** environ;
#endif

namespace quorvex {

#if defined(_WIN32)

bool abrir_no_sistema(const std::filesystem::path& caminho) {
    // Verbo nulo: a ação padrão do tipo do arquivo (ou abrir a pasta). Valor até 32 é erro (ex.: sem aplicativo).
    const HINSTANCE resultado =
        ShellExecuteW(nullptr, nullptr, caminho.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(resultado) > 32;
}

#else

namespace {

// Inicia o comando com o caminho como único argumento, sem shell. Devolve o processo, ou -1 quando o programa
// não pôde ser executado.
pid_t iniciar(const char* programa, const std::string& caminho) {
    std::string nome = programa;
    std::string argumento = caminho;
    char* argv[] = {nome.data(), argumento.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, programa, nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

}  // namespace

bool abrir_no_sistema(const std::filesystem::path& caminho) {
    // O caminho é absoluto: nunca começa com "-" e não vira opção do comando.
    std::error_code erro;
    const std::filesystem::path absoluto = std::filesystem::absolute(caminho, erro);
    if (erro) return false;
    pid_t pid = iniciar("xdg-open", absoluto.string());
    if (pid < 0) pid = iniciar("open", absoluto.string());
    if (pid < 0) return false;
    // Sem programa para o tipo, o xdg-open sai logo com erro: um instante de espera basta para dizer isso à pessoa.
    // Alguns ambientes só devolvem o xdg-open quando o aplicativo fecha: passado o instante, a espera (código de
    // saída ignorado) fica numa thread à parte.
    for (int i = 0; i < 75; ++i) {
        int estado = 0;
        const pid_t terminou = waitpid(pid, &estado, WNOHANG);
        if (terminou == pid) return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
        if (terminou < 0 && errno != EINTR) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::thread([pid] {
        int estado = 0;
        while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

#endif

}  // namespace quorvex
