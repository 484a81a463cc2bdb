// O fim de uma execução cuja coleta terminou: a conversão na planilha, o aviso do modo "apenas XML" ou
// "nada a processar".
#pragma once

#include "execucao/fonte.h"

namespace quorvex {

// Decide pelo número de notas tratadas e pelo modo; põe no relatório a planilha gravada e o erro da conversão.
// Nunca lança.
void concluir_execucao(Coleta& coleta, const Fonte& fonte);

}  // namespace quorvex
