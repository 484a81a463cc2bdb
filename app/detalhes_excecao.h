// Texto de uma falha que escapou da execução: a mensagem curta e o diagnóstico completo.
#pragma once

#include <exception>
#include <string>

namespace quorvex {

struct DescricaoFalha {
    std::string erro;      // a mensagem da falha
    std::string detalhes;  // tipo, mensagem e, quando a plataforma oferece, o rastreamento de chamadas
};

// Para usar dentro de um catch (...): descreve a exceção em tratamento.
DescricaoFalha descrever_excecao_atual();

}  // namespace quorvex
