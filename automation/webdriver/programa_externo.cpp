#include "interno/programa_externo.h"

#include <algorithm>

#include "workfolder/caminho_nativo.h"
#include "workfolder/path_helper.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace fs = std::filesystem;

namespace quorvex::webdriver {

namespace {
constexpr std::size_t LIMITE_SAIDA = 64 * 1024;
}

#ifdef _WIN32

namespace {

// Aspas e barras invertidas pelas regras do CommandLineToArgvW.
std::wstring citar(const std::wstring& arg) {
    std::wstring saida = L"\"";
    std::size_t barras = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        if (c == L'"')
            saida.append(barras * 2 + 1, L'\\');
        else
            saida.append(barras, L'\\');
        barras = 0;
        saida.push_back(c);
    }
    saida.append(barras * 2, L'\\');
    saida.push_back(L'"');
    return saida;
}

}  // namespace

std::optional<std::string> saida_de_programa(const fs::path& programa, const std::vector<std::string>& argumentos,
                                             std::chrono::milliseconds limite) {
    SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE leitura = nullptr, escrita = nullptr;
    if (!CreatePipe(&leitura, &escrita, &herdavel, 0)) return std::nullopt;
    SetHandleInformation(leitura, HANDLE_FLAG_INHERIT, 0);
    HANDLE nulo =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &herdavel, OPEN_EXISTING, 0, nullptr);

    std::wstring linha = citar(programa.native());
    for (const auto& a : argumentos) linha += L" " + citar(texto_largo(a));
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdInput = nulo;
    inicio.hStdOutput = inicio.hStdError = escrita;
    PROCESS_INFORMATION info{};
    // Sem nome de aplicação: o Windows procura o programa como a linha de comando faria (pasta, PATH).
    const BOOL criado = CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                       nullptr, &inicio, &info);
    CloseHandle(escrita);
    if (nulo != INVALID_HANDLE_VALUE) CloseHandle(nulo);
    if (!criado) {
        CloseHandle(leitura);
        return std::nullopt;
    }
    CloseHandle(info.hThread);

    // Lê só o que já está no cano (PeekNamedPipe): um neto que herdou a escrita não prende a leitura.
    std::string saida;
    const auto ler_disponivel = [&] {
        DWORD disponivel = 0;
        while (PeekNamedPipe(leitura, nullptr, 0, nullptr, &disponivel, nullptr) && disponivel > 0) {
            char buffer[4096];
            DWORD lidos = 0;
            if (!ReadFile(leitura, buffer, std::min<DWORD>(disponivel, sizeof buffer), &lidos, nullptr) || lidos == 0)
                break;
            if (saida.size() < LIMITE_SAIDA) saida.append(buffer, lidos);
        }
    };
    const auto prazo = std::chrono::steady_clock::now() + limite;
    bool terminou = false;
    while (!terminou && std::chrono::steady_clock::now() < prazo) {
        terminou = WaitForSingleObject(info.hProcess, 10) == WAIT_OBJECT_0;
        ler_disponivel();
    }
    if (!terminou) TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(leitura);
    CloseHandle(info.hProcess);
    if (!terminou) return std::nullopt;
    return saida;
}

#else

std::optional<std::string> saida_de_programa(const fs::path& programa, const std::vector<std::string>& argumentos,
                                             std::chrono::milliseconds limite) {
    int cano[2];
    if (pipe2(cano, O_CLOEXEC) != 0) return std::nullopt;
    const std::string caminho = texto_utf8(programa);
    std::vector<std::string> textos{caminho};
    textos.insert(textos.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& t : textos) argv.push_back(t.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acoes, cano[1], 1);
    posix_spawn_file_actions_adddup2(&acoes, cano[1], 2);
    pid_t pid = -1;
    // posix_spawnp procura no PATH quando o nome não tem barra.
    const int erro = posix_spawnp(&pid, caminho.c_str(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(cano[1]);
    if (erro != 0) {
        ::close(cano[0]);
        return std::nullopt;
    }

    std::string saida;
    bool no_prazo = true;
    const auto prazo = std::chrono::steady_clock::now() + limite;
    for (;;) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
            no_prazo = false;
            break;
        }
        pollfd p{cano[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(resta.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(cano[0], buffer, sizeof buffer);
        if (n <= 0) break;  // fim: todos os que tinham a escrita a fecharam
        if (saida.size() < LIMITE_SAIDA) saida.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(cano[0]);
    if (!no_prazo) kill(pid, SIGKILL);
    int estado = 0;
    while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    if (!no_prazo) return std::nullopt;
    return saida;
}

#endif

}  // namespace quorvex::webdriver
