// A aplicação Qt do processo, quando a interface é a linha de comando: o QtKeychain e o DANFSe precisam de uma, e só
// pode haver uma por processo.
#pragma once

namespace quorvex::escritorio {

// Sem aplicação Qt: cria uma QGuiApplication sem tela (a mesma que o DANFSe criaria). Chamar na thread principal.
void garantir_aplicacao_qt();

}  // namespace quorvex::escritorio
