// Uma execução: o período, o tipo de nota, a pasta de trabalho, o registro, o cancelamento e o relatório, com os
// passos comuns às fontes (preparar a pasta, coletar pela fonte, tratar o fim da coleta e concluir).
#pragma once

#include <functional>

#include "execucao/fonte.h"
#include "execucao/pedido.h"
#include "workfolder/registro.h"

namespace quorvex {

// Roda a execução com a fonte dada. Chegam ao chamador como exceção: falha ao criar a pasta de trabalho, o que
// Fonte::abrir lançar e a falha de Fonte::fechar. Todo o resto vira uma linha do registro e fica no relatório.
RelatorioExecucao executar_execucao(Fonte& fonte, const PedidoExecucao& pedido, Registro& registro,
                                    const Cancelamento* cancelamento = nullptr);

// O que a janela e a linha de comando disparam: uma execução completa, com a fonte já escolhida.
using FuncaoExecucao = std::function<RelatorioExecucao(const PedidoExecucao& pedido, Registro& registro,
                                                       const Cancelamento& cancelamento)>;

}  // namespace quorvex
