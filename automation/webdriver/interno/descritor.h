// Dono de um descritor de arquivo (POSIX) ou de um HANDLE (Windows): fecha no destrutor, não copia, só move.
#pragma once

#include <utility>

namespace quorvex::webdriver {

class Descritor {
  public:
#ifdef _WIN32
    using Tipo = void*;  // HANDLE; nulo e INVALID_HANDLE_VALUE contam como vazio
    static constexpr Tipo VAZIO = nullptr;
#else
    using Tipo = int;
    static constexpr Tipo VAZIO = -1;
#endif
    Descritor() noexcept = default;
    explicit Descritor(Tipo valor) noexcept : valor_(valor) {}
    ~Descritor() {
        fechar();
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    Descritor(Descritor&& outro) noexcept : valor_(std::exchange(outro.valor_, VAZIO)) {}
    Descritor& operator=(Descritor&& outro) noexcept {
        if (this != &outro) {
            fechar();
            valor_ = std::exchange(outro.valor_, VAZIO);
        }
        return *this;
    }

    Tipo get() const noexcept {
        return valor_;
    }
    bool valido() const noexcept;
    void fechar() noexcept;

  private:
    Tipo valor_ = VAZIO;
};

}  // namespace quorvex::webdriver
