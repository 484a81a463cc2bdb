// Marcas de sincronização para o ThreadSanitizer (preset tsan). A fila de eventos do Qt e o QThread::wait se
// sincronizam com futex dentro da libQt6Core, que não é instrumentada: o ThreadSanitizer não vê essa ordem e tomaria
// por disputa os dados que um sinal enfileirado leva de uma thread à outra. Quem emite marca o envio antes do sinal e
// quem recebe marca o recebimento ao entrar no slot. Fora do ThreadSanitizer, não fazem nada.
#pragma once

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

}  // namespace quorvex
