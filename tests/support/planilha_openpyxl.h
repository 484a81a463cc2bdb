// A planilha lida por um leitor independente de quem a grava: o openpyxl, pelo Python do sistema.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace quorvex::teste {

// Abas, células (tipo, valor) e larguras das colunas; nulo quando não há Python com openpyxl (então a conferência
// pelo openpyxl é pulada).
nlohmann::json ler_planilha_openpyxl(const std::filesystem::path& planilha);

}  // namespace quorvex::teste
