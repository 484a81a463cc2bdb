// Programa de apoio: abre uma sessão com o chromedriver dado (argv[1]) e fica parado até ser morto pelo teste.
#include <chrono>
#include <cstdio>
#include <thread>

#include "automation/webdriver/webdriver.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    quorvex::webdriver::OpcoesNavegador opcoes;
    opcoes.chromedriver = std::filesystem::path(argv[1]);
    auto sessao = quorvex::webdriver::Sessao::iniciar(opcoes);
    std::printf("sessao %s\n", sessao->id_sessao().c_str());
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
