// Registro das assinaturas antigas (com callback): cada linha vai para a saída padrão e depois ao callback; as
// linhas só de console vão só para a saída padrão. Existe enquanto houver chamadores das assinaturas antigas.
#pragma once

#include <functional>
#include <string>

#include "registro.h"

namespace quorvex {

class RegistroConsole : public Registro {
  public:
    explicit RegistroConsole(std::function<void(const std::string&)> callback = {}) : callback_(std::move(callback)) {}
    void linha(const std::string& texto) override;
    void console(const std::string& texto) override;

  private:
    std::function<void(const std::string&)> callback_;
};

}  // namespace quorvex
