// As duas espécies de nota que o programa baixa: uma enumeração e um único jeito de ler o nome.
#pragma once

#include <optional>
#include <string_view>

namespace quorvex {

enum class TipoNota { emitidas, recebidas };

// "emitidas" / "recebidas" (exatamente); outro texto: nullopt, e quem chama decide o que dizer.
inline std::optional<TipoNota> ler_tipo_nota(std::string_view nome) {
    if (nome == "emitidas") return TipoNota::emitidas;
    if (nome == "recebidas") return TipoNota::recebidas;
    return std::nullopt;
}

inline const char* nome_tipo_nota(TipoNota tipo) {
    return tipo == TipoNota::emitidas ? "emitidas" : "recebidas";
}

}  // namespace quorvex
