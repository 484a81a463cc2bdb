// A execução real contra o portal, na forma que a janela recebe.
#pragma once

#include "quorvex_gui.h"

namespace quorvex {

FuncaoExecucao criar_execucao_real();

}  // namespace quorvex
