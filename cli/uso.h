// O erro de uso da linha de comando (opção desconhecida, valor inválido): sai com 2 e o texto de uso.
#pragma once

#include "workfolder/erros.h"

namespace quorvex::cli {

class ErroUso : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

}  // namespace quorvex::cli
