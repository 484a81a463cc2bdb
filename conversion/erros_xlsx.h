// Os erros do libxlsxwriter em pt-BR, e o silêncio das linhas em inglês que ele escreve sozinho no stderr.
#pragma once

#include <xlsxwriter.h>

#include <string>

namespace quorvex {

// O motivo da falha para a pessoa ("sem espaço em disco", "não foi possível criar o arquivo"); erro_do_sistema é o
// errno lido logo depois da chamada que falhou (0: nenhum).
std::string descrever_erro_xlsx(lxw_error erro, int erro_do_sistema);

// Enquanto existir, o stderr do processo vai para o nulo: o libxlsxwriter escreve "[ERROR]…" em inglês por conta
// própria, e a falha já chega a quem chamou, traduzida. Várias gravações ao mesmo tempo compartilham o desvio; a
// última a terminar o desfaz. Uma linha de outra thread no stderr durante esse tempo também se perde.
class SilencioStderr {
  public:
    SilencioStderr();
    ~SilencioStderr();
    SilencioStderr(const SilencioStderr&) = delete;
    SilencioStderr& operator=(const SilencioStderr&) = delete;
};

}  // namespace quorvex
