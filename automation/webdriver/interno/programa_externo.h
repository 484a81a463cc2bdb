// Roda um programa curto (ex.: "chromedriver --version") sem shell e lê a saída.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::webdriver {

// programa: caminho ou nome procurado no PATH. Devolve a saída padrão e de erro juntas (até 64 KiB), ou nullopt
// quando o programa não iniciou ou não terminou dentro do limite (então é encerrado).
std::optional<std::string> saida_de_programa(const std::filesystem::path& programa,
                                             const std::vector<std::string>& argumentos,
                                             std::chrono::milliseconds limite = std::chrono::seconds(30));

}  // namespace quorvex::webdriver
