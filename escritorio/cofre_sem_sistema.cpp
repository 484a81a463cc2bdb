// Compilação sem o QtKeychain: não há cofre do sistema; as senhas vêm só de --senhas-arquivo ou da janela.
#include "escritorio/cofre_senhas.h"
#include "escritorio/textos_escritorio.h"

namespace quorvex::escritorio {

std::unique_ptr<CofreSenhas> abrir_cofre_do_sistema(std::string& motivo) {
    motivo = texto_escritorio::sem_cofre_do_sistema("compilado sem o QtKeychain");
    return nullptr;
}

}  // namespace quorvex::escritorio
