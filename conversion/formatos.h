// Conversões de texto da planilha: números estritos, espaços Unicode, datas, larguras e valores do resumo.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::formato {

// Número com "." decimal; espaços (Unicode) em volta são aceitos. Vírgula, nan, inf, hexadecimal, vazio ou qualquer
// outro resto devolvem std::nullopt.
std::optional<double> ler_numero_estrito(std::string_view texto);

// Quebra o texto em toda sequência de espaço Unicode (inclusive U+00A0 e U+2000–U+200A) e junta com um espaço.
std::string colapsar_espacos(std::string_view texto);

// Menor texto decimal que lê de volta o mesmo double: "1500.0", "0.1", "1e+16", "1.5e-05".
std::string texto_do_double(double valor);

// "2025-01-31T23:30:00-03:00" -> "31/01/2025", com a data escrita no próprio texto (sem converter fuso).
std::optional<std::string> data_iso_para_br(std::string_view texto);

// Valor do resumo: duas casas, "." decimal e "," entre milhares ("12,345.50").
std::string formatar_valor(double valor);

// Quantidade de caracteres (pontos de código) de um texto UTF-8.
std::size_t contar_caracteres(std::string_view utf8);

}  // namespace quorvex::formato
