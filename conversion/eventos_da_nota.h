// O que os eventos da nota (fora cancelamento e substituição, que vão na situação) dizem dela: a manifestação de
// prestador, tomador ou intermediário, a análise fiscal de um pedido de cancelamento e o bloqueio por ofício. A fonte
// API os tira dos eventos do acervo; a anotação os grava no XML; a planilha, o Resumo e o DANFSe os leem daqui.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

struct EventosDaNota {
    std::string manifestacao;    // "Confirmada pelo tomador", "Rejeitada pelo tomador: 3 - ...", "Rejeição anulada"
    std::string analise_fiscal;  // "Cancelamento em análise", "Cancelamento deferido", "Cancelamento indeferido"
    std::string bloqueio;        // "Bloqueada por ofício: e101101 - ...", "Desbloqueada por ofício"
    bool vazio() const { return manifestacao.empty() && analise_fiscal.empty() && bloqueio.empty(); }
};

// Os textos que o Resumo, o lote e o DANFSe reconhecem (quem os escreve é a fonte API, com estes mesmos começos).
namespace eventos_da_nota {
inline constexpr std::string_view REJEITADA = "Rejeitada pelo ";
inline constexpr std::string_view CANCELAMENTO_EM_ANALISE = "Cancelamento em análise";
inline constexpr std::string_view BLOQUEADA = "Bloqueada por ofício";

inline bool rejeitada(std::string_view manifestacao) {
    return manifestacao.substr(0, REJEITADA.size()) == REJEITADA;
}
inline bool em_analise(std::string_view analise_fiscal) {
    return analise_fiscal == CANCELAMENTO_EM_ANALISE;
}
inline bool bloqueada(std::string_view bloqueio) {
    return bloqueio.substr(0, BLOQUEADA.size()) == BLOQUEADA;
}
}  // namespace eventos_da_nota

}  // namespace quorvex
