// Ctrl+C e SIGTERM na linha de comando: o primeiro pede o cancelamento (a execução para no próximo ponto seguro e
// mantém os arquivos); o segundo chama ao_encerrar e sai na hora com 128 + o sinal.
#pragma once

#include <functional>

#include "workfolder/registro.h"

namespace quorvex::cli {

void cancelar_na_interrupcao(Cancelamento& cancelamento, std::function<void()> ao_encerrar = {});

// O sinal que pediu o cancelamento (0: nenhum): o código de saída é 128 + ele (130 no Ctrl+C, 143 no SIGTERM).
int sinal_do_cancelamento();

}  // namespace quorvex::cli
