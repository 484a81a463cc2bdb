// Um chromedriver de mentira para os testes: responde --version e o mínimo do protocolo (status, nova sessão, fim).
// QUORVEX_DRIVER_FALSO=sair: termina logo, como um driver sem porta; =mudo: nunca escuta a porta.
// QUORVEX_DRIVER_FALSO_PIDS=<arquivo>: grava "<pid do driver> <pid do filho>"; no Windows ele abre um filho, como o
// driver abre o Chrome, para ver que o filho morre junto.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const char* ambiente(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

[[noreturn]] void dormir_para_sempre() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

long pid_atual() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

long abrir_filho() {
#ifdef _WIN32
    wchar_t proprio[MAX_PATH];
    GetModuleFileNameW(nullptr, proprio, MAX_PATH);
    std::wstring linha = L"\"" + std::wstring(proprio) + L"\" --filho";
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(proprio, linha.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &inicio,
                        &info))
        return 0;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<long>(info.dwProcessId);
#else
    return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    int porta = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ChromeDriver 120.0.6099.109 (falso-para-testes)\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--filho") == 0) dormir_para_sempre();
        if (std::strncmp(argv[i], "--port=", 7) == 0) porta = std::atoi(argv[i] + 7);
    }
    const std::string modo = ambiente("QUORVEX_DRIVER_FALSO");
    if (modo == "sair") {
        std::printf("Port not available. Exiting...\n");
        return 1;
    }
    if (const std::string arquivo = ambiente("QUORVEX_DRIVER_FALSO_PIDS"); !arquivo.empty()) {
        const long filho = abrir_filho();
        std::ofstream(arquivo + ".tmp") << pid_atual() << ' ' << filho << '\n';
        std::rename((arquivo + ".tmp").c_str(), arquivo.c_str());
    }
    if (modo == "mudo" || porta == 0) dormir_para_sempre();

    httplib::Server servidor;
    servidor.Get("/status", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(R"({"value":{"ready":true,"message":"falso pronto"}})", "application/json");
    });
    servidor.Post("/session", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(R"({"value":{"sessionId":"falsa","capabilities":{}}})", "application/json");
    });
    servidor.Delete("/session/falsa", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(R"({"value":null})", "application/json");
    });
    servidor.listen("127.0.0.1", porta);
    return 0;
}
