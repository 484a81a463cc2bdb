// A ferramenta de linha de comando como processo filho do teste (POSIX): saída num arquivo, código de saída e um
// sinal mandado a ela no meio de uma execução. Só o processo que o teste iniciou recebe sinal, pelo seu PID.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvex::teste {

struct SaidaProcesso {
    int codigo = -1;
    std::string texto;  // saída e erros juntos
};

// Inicia args[0] com os argumentos, a entrada em /dev/null e a saída e os erros no arquivo; sem ambiente dado, o do
// teste. Devolve o PID.
pid_t iniciar_processo(const std::vector<std::string>& args, const std::filesystem::path& saida,
                       const std::optional<std::vector<std::string>>& ambiente = std::nullopt);
// O ambiente do teste com as variáveis dadas (nome e valor) trocadas ou acrescentadas.
std::vector<std::string> ambiente_com(const std::vector<std::pair<std::string, std::string>>& trocas);
// Espera o processo; devolve o código de saída ou 128 + o sinal que o encerrou.
int esperar_processo(pid_t pid);
// Inicia, espera e lê a saída.
SaidaProcesso rodar_processo(const std::vector<std::string>& args, const std::filesystem::path& saida,
                             const std::optional<std::vector<std::string>>& ambiente = std::nullopt);

// Roda o processo e lhe manda o sinal quando o servidor simulado (ApiSimulada, pelo seu ao_receber) recebe o pedido
// de número dado; devolve o código de saída.
template <typename Servidor>
int sinal_no_pedido(Servidor& servidor, int pedido, int sinal, const std::vector<std::string>& args,
                    const std::filesystem::path& saida,
                    const std::optional<std::vector<std::string>>& ambiente = std::nullopt) {
    std::atomic<pid_t> alvo{0};  // -1: o processo não chegou a iniciar
    servidor.ao_receber([&alvo, pedido, sinal](int numero) {
        if (numero != pedido) return;
        while (alvo == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (alvo > 0) kill(alvo, sinal);
    });
    pid_t pid = -1;
    try {
        pid = iniciar_processo(args, saida, ambiente);
    } catch (...) {
        alvo = -1;
        servidor.ao_receber({});
        throw;
    }
    alvo = pid;
    const int codigo = esperar_processo(pid);
    servidor.ao_receber({});
    return codigo;
}

}  // namespace quorvex::teste
