// Anotação do XML baixado: a situação e a competência lidas na linha do portal viram os dois primeiros filhos da raiz.
#pragma once

#include <filesystem>
#include <string>

namespace quorvex {

// Insere <Situacao> e <Competencia> (sem namespace) no início da raiz e regrava o arquivo em UTF-8.
// Devolve false, com uma linha só no console, quando não conseguiu; nesse caso o arquivo fica como estava.
bool adicionar_situacao_xml(const std::filesystem::path& caminho_xml, const std::string& situacao,
                            const std::string& competencia);

}  // namespace quorvex
