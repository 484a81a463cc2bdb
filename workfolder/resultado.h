// O desfecho de um item (uma nota, um arquivo): o valor ou o motivo da falha, já em pt-BR. Para falhas esperadas de
// um item que não param o trabalho dos outros; o que para tudo é exceção.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quorvex {

template <typename T>
class Resultado {
  public:
    Resultado(T valor) : valor_(std::move(valor)) {}  // NOLINT: o valor vira resultado sem cerimônia
    static Resultado falha(std::string motivo) { return Resultado(std::move(motivo), 0); }

    explicit operator bool() const { return valor_.has_value(); }
    const T& operator*() const { return *valor_; }
    T& operator*() { return *valor_; }
    const T* operator->() const { return &*valor_; }
    const std::string& motivo() const { return motivo_; }

  private:
    Resultado(std::string motivo, int) : motivo_(motivo.empty() ? "erro desconhecido" : std::move(motivo)) {}
    std::optional<T> valor_;
    std::string motivo_;
};

template <>
class Resultado<void> {
  public:
    Resultado() = default;
    static Resultado falha(std::string motivo) {
        Resultado r;
        r.motivo_ = motivo.empty() ? "erro desconhecido" : std::move(motivo);
        r.falhou_ = true;
        return r;
    }
    explicit operator bool() const { return !falhou_; }
    const std::string& motivo() const { return motivo_; }

  private:
    bool falhou_ = false;
    std::string motivo_;
};

}  // namespace quorvex
