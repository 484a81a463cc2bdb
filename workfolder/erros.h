// A família de exceções das bibliotecas. Erros com contexto (o comando, o status HTTP, o NSU, o arquivo) derivam de
// ErroQuorvex; cancelamento e navegador perdido são fins de execução, não erros, e têm tipos próprios fora dela,
// para que um catch de ErroQuorvex nunca os engula.
#pragma once

#include <exception>
#include <stdexcept>

namespace quorvex {

class ErroQuorvex : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Pedido de cancelamento atendido num ponto seguro (as duas fontes usam este tipo).
class Cancelada : public std::exception {
  public:
    const char* what() const noexcept override { return "execução cancelada"; }
};

// O navegador da execução foi fechado ou o chromedriver deixou de responder.
class NavegadorPerdido : public std::exception {
  public:
    const char* what() const noexcept override { return "navegador perdido"; }
};

}  // namespace quorvex
