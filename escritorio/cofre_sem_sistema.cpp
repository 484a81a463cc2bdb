// Compilação sem o QtKeychain: não há cofre do sistema; as senhas vêm só de --senhas-arquivo ou da janela.
#include "escritorio/cofre_senhas.h"

namespace quorvex::escritorio {

std::unique_ptr<CofreSenhas> abrir_cofre_do_sistema(std::string& motivo) {
    motivo =
        "ℹ️ Nenhum cofre de credenciais do sistema disponível (compilado sem o QtKeychain): as senhas valem só "
        "para esta execução.";
    return nullptr;
}

}  // namespace quorvex::escritorio
