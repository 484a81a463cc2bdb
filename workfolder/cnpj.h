// CNPJ: os 14 dígitos, conferidos num lugar só.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class Cnpj {
  public:
    // 14 dígitos, com ou sem a pontuação "12.345.678/0001-95"; outro texto: nullopt.
    static std::optional<Cnpj> ler(std::string_view texto);
    const std::string& digitos() const { return digitos_; }
    std::string formatado() const;  // "12.345.678/0001-95"
    std::string raiz() const { return digitos_.substr(0, 8); }
    bool operator==(const Cnpj&) const = default;

  private:
    explicit Cnpj(std::string digitos) : digitos_(std::move(digitos)) {}
    std::string digitos_;
};

}  // namespace quorvex
