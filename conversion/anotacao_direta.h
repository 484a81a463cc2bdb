// A anotação sem montar a árvore do documento, para o XML que o libxml2 regravaria de um jeito conhecido byte a byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

// Um elemento a inserir no início da raiz: o nome e o texto, já limpo (vazio: elemento sem texto).
using ElementoInserido = std::pair<const char*, std::string>;

// O documento anotado, com os elementos no início da raiz (sem namespace), exatamente como a anotação pela árvore do
// libxml2 o gravaria: declaração UTF-8, sem comentários nem instruções de processamento, elementos vazios como
// <a/>, referências resolvidas e escapadas de novo, xmlns repetido do pai retirado.
// nullopt quando o documento sai do subconjunto conhecido (CDATA, DOCTYPE, prefixos, \r, outra codificação,
// aninhamento fundo, qualquer erro de forma): aí a anotação vai pela árvore, que decide e diz o motivo.
std::optional<std::string> anotacao_direta(std::string_view xml, const std::vector<ElementoInserido>& inseridos);

}  // namespace quorvex
