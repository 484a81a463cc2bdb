// Caminhos que cruzam para texto ou para bibliotecas C, com conversão explícita (nunca pela página ANSI implícita).
#pragma once

#include <filesystem>
#include <string>

namespace quorvex {

// Caminho a partir de texto UTF-8 (o equivalente de std::filesystem::u8path, que o C++20 desaprova).
std::filesystem::path caminho_de_utf8(const std::string& texto);

// Caminho para uma biblioteca C que abre arquivos com fopen/open estreitos (o libxlsxwriter compilado com MinGW).
// Fora do Windows: o próprio UTF-8. No Windows: o caminho só com ASCII quando possível (nome curto 8.3 das pastas que
// existem), senão o texto na página ANSI quando ela o representa sem perda; sem nenhuma forma segura, lança
// std::runtime_error em vez de entregar um caminho que abriria outro arquivo.
std::string caminho_para_c_estreito(const std::filesystem::path& caminho);

#ifdef _WIN32
// Texto UTF-8 em UTF-16, para as funções "W" da API do Windows.
std::wstring texto_largo(const std::string& utf8);
#endif

}  // namespace quorvex
