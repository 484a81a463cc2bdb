#include "cli/senha.h"

#include <fstream>
#include <iostream>

#include "cli/uso.h"
#include "workfolder/path_helper.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace quorvex::cli {

namespace fs = std::filesystem;

std::string senha_do_arquivo(const fs::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    if (!f) throw ErroUso("Não foi possível ler o arquivo da senha: " + texto_utf8(arquivo));
    std::string senha;
    senha.reserve(512);
    std::getline(f, senha);
    if (!senha.empty() && senha.back() == '\r') senha.pop_back();
    return senha;
}

std::string senha_do_terminal(const std::string& complemento) {
    return segredo_do_terminal("Senha do certificado" + complemento + ": ");
}

std::string segredo_do_terminal(const std::string& pergunta) {
    std::cerr << pergunta << std::flush;
    std::string senha;
    senha.reserve(512);
#ifdef _WIN32
    HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
    DWORD modo = 0;
    const bool console = GetConsoleMode(entrada, &modo);
    if (console) SetConsoleMode(entrada, modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::getline(std::cin, senha);
    if (console) SetConsoleMode(entrada, modo);
#else
    termios antes{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        termios sem_eco = antes;
        sem_eco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem_eco);
    }
    std::getline(std::cin, senha);
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
#endif
    std::cerr << std::endl;
    if (!senha.empty() && senha.back() == '\r') senha.pop_back();
    return senha;
}

}  // namespace quorvex::cli
