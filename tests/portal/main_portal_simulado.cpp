// Portal NFS-e simulado como programa: para o demo e os benchmarks.
// Uso: portal_simulado [--porta N] [--emitidas N] [--recebidas N] [--semente S]
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "tests/portal/portal_simulado.h"

namespace {

volatile std::sig_atomic_t sinal_recebido = 0;

extern "C" void ao_receber_sinal(int) {
    sinal_recebido = 1;
}

bool ler_inteiro(const char* texto, long minimo, long maximo, long& valor) {
    char* fim = nullptr;
    const long v = std::strtol(texto, &fim, 10);
    if (fim == texto || *fim != '\0' || v < minimo || v > maximo) return false;
    valor = v;
    return true;
}

int uso() {
    std::cerr << "Uso: portal_simulado [--porta N] [--emitidas N] [--recebidas N] [--semente S]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    quorvex::teste::CenarioPortal cenario;
    long porta = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string opcao = argv[i];
        if (i + 1 >= argc) return uso();
        long valor = 0;
        if (!ler_inteiro(argv[++i], 0, opcao == "--porta" ? 65535 : 2000000000L, valor)) {
            std::cerr << "Valor inválido para " << opcao << ": " << argv[i] << "\n";
            return uso();
        }
        if (opcao == "--porta")
            porta = valor;
        else if (opcao == "--emitidas")
            cenario.notas_emitidas = static_cast<int>(valor);
        else if (opcao == "--recebidas")
            cenario.notas_recebidas = static_cast<int>(valor);
        else if (opcao == "--semente")
            cenario.semente = static_cast<unsigned>(valor);
        else
            return uso();
    }

    std::signal(SIGINT, ao_receber_sinal);
    std::signal(SIGTERM, ao_receber_sinal);
    try {
        quorvex::teste::PortalSimulado portal(cenario, static_cast<int>(porta));
        std::cout << portal.url_base() << std::endl;
        std::cout << "Login: " << portal.url_base() << "/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional\n"
                  << "Notas emitidas: " << cenario.notas_emitidas << ", recebidas: " << cenario.notas_recebidas
                  << ", semente: " << cenario.semente << "\nCtrl+C encerra." << std::endl;
        while (!sinal_recebido) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
