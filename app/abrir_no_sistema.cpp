#include "abrir_no_sistema.h"

#if defined(_WIN32)
#include <shellapi.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

extern char** environ;
#endif

namespace quorvex {

#if defined(_WIN32)

void abrir_no_sistema(const std::filesystem::path& caminho) {
    // Verbo nulo: a ação padrão do tipo do arquivo (ou abrir a pasta). Falha (sem aplicativo associado) é ignorada.
    ShellExecuteW(nullptr, nullptr, caminho.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

#else

namespace {

// Executa o comando com o caminho como único argumento (sem shell) e espera o fim, ignorando o código de saída.
// Devolve false quando o programa não pôde ser executado.
bool executar_e_esperar(const char* programa, const std::string& caminho) {
    std::string nome = programa;
    std::string argumento = caminho;
    char* argv[] = {nome.data(), argumento.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, programa, nullptr, nullptr, argv, environ) != 0) return false;
    int estado = 0;
    while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

void abrir_no_sistema(const std::filesystem::path& caminho) {
    // O caminho é absoluto: nunca começa com "-" e não vira opção do comando.
    std::error_code erro;
    std::filesystem::path absoluto = std::filesystem::absolute(caminho, erro);
    if (erro) return;
    const std::string alvo = absoluto.string();
    // Alguns ambientes só devolvem o xdg-open quando o aplicativo fecha; a espera fica fora da interface.
    std::thread([alvo] {
        if (!executar_e_esperar("xdg-open", alvo)) executar_e_esperar("open", alvo);
    }).detach();
}

#endif

}  // namespace quorvex
