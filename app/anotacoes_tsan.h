// Entrega de um valor de uma thread a outra pela fila de eventos do Qt, visível para o ThreadSanitizer (preset tsan).
// A fila do Qt se sincroniza com futex dentro da libQt6Core, que não é instrumentada: o ThreadSanitizer não vê essa
// ordem e tomaria por disputa a cópia que um sinal enfileirado leva à outra thread. Cada cópia ou movimento de uma
// Entrega marca o envio no próprio endereço, depois de escrever o valor; quem recebe (ou destrói) marca o recebimento
// antes de ler. Fora do ThreadSanitizer as marcas não fazem nada.
#pragma once

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace quorvex {

inline void anotar_envio([[maybe_unused]] const void* canal) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(canal));
#endif
}

inline void anotar_recebimento([[maybe_unused]] const void* canal) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(canal));
#endif
}

template <typename T>
class Entrega {
  public:
    Entrega() { anotar_envio(this); }
    explicit Entrega(T valor) : valor_(std::move(valor)) { anotar_envio(this); }
    Entrega(const Entrega& outra) : valor_(outra.valor_) { anotar_envio(this); }
    Entrega(Entrega&& outra) noexcept : valor_(std::move(outra.valor_)) { anotar_envio(this); }
    Entrega& operator=(const Entrega&) = delete;
    Entrega& operator=(Entrega&&) = delete;
    ~Entrega() { anotar_recebimento(this); }

    // Na thread que recebe, antes de ler.
    const T& receber() const {
        anotar_recebimento(this);
        return valor_;
    }
    // Depois de usar, quando a destruição pode acontecer na outra thread (o Qt decide quem solta por último).
    void devolver() const { anotar_envio(this); }

  private:
    T valor_;
};

}  // namespace quorvex
