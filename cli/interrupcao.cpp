#include "cli/interrupcao.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "cli/textos_cli.h"

#ifndef _WIN32
#include <pthread.h>

#include <csignal>
#endif

namespace quorvex::cli {

namespace {
std::atomic<int> sinal_recebido{0};
}

int sinal_do_cancelamento() {
    return sinal_recebido.load();
}

#ifdef _WIN32
void cancelar_na_interrupcao(Cancelamento&, std::function<void()>) {}
#else
void cancelar_na_interrupcao(Cancelamento& cancelamento, std::function<void()> ao_encerrar) {
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    std::thread([sinais, &cancelamento, ao_encerrar = std::move(ao_encerrar)] {
        int sinal = 0;
        sigwait(&sinais, &sinal);
        sinal_recebido = sinal;
        std::cerr << texto::cancelando() << std::endl;
        cancelamento.cancelar();
        sigwait(&sinais, &sinal);
        if (ao_encerrar) ao_encerrar();
        std::cerr << texto::interrompido() << std::endl;
        std::_Exit(128 + sinal);
    }).detach();
}
#endif

}  // namespace quorvex::cli
