#include "automation/nfse_automation.h"

#include "automation/fonte_portal.h"
#include "execucao/execucao.h"

namespace quorvex {

RelatorioExecucao iniciar_automacao_nfse(const PedidoExecucao& pedido, Registro& registro, const OpcoesExecucao& opcoes,
                                         const Cancelamento* cancelamento) {
    FontePortal fonte(opcoes, pedido.tipo_nota);
    return executar_execucao(fonte, pedido, registro, cancelamento);
}

void encerrar_execucoes_ativas() noexcept {
    webdriver::encerrar_processos_ativos();
}

}  // namespace quorvex
