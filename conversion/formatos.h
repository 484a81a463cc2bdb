// Conversões de texto da planilha: números estritos, espaços Unicode, datas, larguras e valores do resumo.
#pragma once

#include <cstddef>
#include <filesystem>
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

// true quando o dia existe no calendário (ano >= 1; 29/02 só em ano bissexto).
bool data_existe(int ano, int mes, int dia);

// "2025-01-31T23:30:00-03:00" -> "31/01/2025", com a data escrita no próprio texto (sem converter fuso).
std::optional<std::string> data_iso_para_br(std::string_view texto);

// Valor do resumo: duas casas, "." decimal e "," entre milhares ("12,345.50"), sem depender do locale. Aceita
// qualquer double sem lançar: infinito vira "infinito"/"-infinito" e NaN vira "indefinido".
std::string formatar_valor(double valor);

// Texto UTF-8 bem formado (sem sobrelongas, substitutos U+D800–U+DFFF, nada acima de U+10FFFF, nada truncado).
bool utf8_bem_formado(std::string_view texto);

// Chave de acesso da NFS-e: exatamente 50 dígitos. A chave vem de fora; só assim ela vira nome de arquivo.
bool chave_de_acesso_valida(std::string_view chave);

// Texto que a planilha e o log aceitam: cada sequência UTF-8 malformada e os não-caracteres U+FFFE/U+FFFF viram
// U+FFFD. Texto já válido volta igual.
std::string utf8_seguro(std::string_view bytes);

// Quantidade de caracteres (pontos de código) de um texto UTF-8.
std::size_t contar_caracteres(std::string_view utf8);

// Caminho como texto para o log e a planilha: UTF-8 válido (bytes que não são UTF-8 viram U+FFFD).
std::string texto_de_caminho(const std::filesystem::path& caminho);

// Link que o log mostra para abrir um arquivo: "file:///" + caminho com barras normais.
std::string link_de_arquivo(const std::filesystem::path& caminho);

// Separador dos blocos do log: 60 "=".
inline const std::string SEPARADOR_DE_BLOCO(60, '=');

}  // namespace quorvex::formato
