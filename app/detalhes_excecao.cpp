#include "app/detalhes_excecao.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "app/textos_janela.h"

namespace quorvex {

namespace {

std::string nome_do_tipo(const std::type_info* tipo) {
    if (tipo == nullptr) return texto_janela::excecao_desconhecida();
#if defined(__GNUC__)
    int estado = 0;
    std::unique_ptr<char, decltype(&std::free)> legivel(abi::__cxa_demangle(tipo->name(), nullptr, nullptr, &estado),
                                                        &std::free);
    if (estado == 0 && legivel) return legivel.get();
#endif
    return tipo->name();
}

const std::type_info* tipo_em_tratamento() {
#if defined(__GNUC__)
    return abi::__cxa_current_exception_type();
#else
    return nullptr;
#endif
}

}  // namespace

DescricaoFalha descrever_excecao_atual() {
    std::string tipo;
    std::string mensagem;
    try {
        throw;
    } catch (const std::exception& e) {
        tipo = nome_do_tipo(&typeid(e));
        mensagem = e.what();
    } catch (...) {
        tipo = nome_do_tipo(tipo_em_tratamento());
        mensagem = texto_janela::falha_sem_mensagem(tipo);
    }
    // O rastreamento do ponto do lançamento não é guardado pelas exceções deste compilador.
    return {mensagem, tipo + ": " + mensagem + "\n" + texto_janela::sem_rastreamento()};
}

}  // namespace quorvex
