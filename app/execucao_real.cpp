#include "execucao_real.h"

#include "nfse_automation.h"

#if defined(QUORVEX_DEMO) && !defined(_WIN32)
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

namespace quorvex {

FuncaoExecucao criar_execucao_real() {
    OpcoesExecucao opcoes;  // portal embutido na compilação; pausas e navegador de produção
#if defined(QUORVEX_DEMO)
    // Demonstração: cada segundo de pausa vira 300 ms, para ver o trabalho inteiro em pouco tempo.
    opcoes.pausar = [](int segundos) { std::this_thread::sleep_for(std::chrono::milliseconds(300) * segundos); };
#if !defined(_WIN32)
    // O Chromium recusa o sandbox quando roda como root (contêineres, máquinas de CI).
    if (geteuid() == 0) opcoes.argumentos_extras.push_back("--no-sandbox");
#endif
#endif
    return [opcoes](TipoNota tipo_nota, const std::string& data_inicio, const std::string& data_fim, bool apenas_xml,
                    Registro& registro, const Cancelamento& cancelamento) {
        return iniciar_automacao_nfse(tipo_nota, data_inicio, data_fim, apenas_xml, registro, opcoes, &cancelamento);
    };
}

}  // namespace quorvex
