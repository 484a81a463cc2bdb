// A planilha lida por um leitor independente de quem a grava: o openpyxl, pelo Python do sistema.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace quorvex::teste {

// Abas, células (tipo, valor) e larguras das colunas; nulo quando não há Python com openpyxl.
nlohmann::json ler_planilha_openpyxl(const std::filesystem::path& planilha);

}  // namespace quorvex::teste

// Sem o leitor independente a conferência não acontece: fora do Wine (que não tem o Python do sistema) isso é uma
// falha do teste, nunca um pulo calado. Para usar no corpo de um teste, com o resultado de ler_planilha_openpyxl.
#define QUORVEX_EXIGIR_OPENPYXL(lido)                                                                     \
    do {                                                                                                  \
        if ((lido).is_null()) {                                                                           \
            if (::quorvex::teste::sob_o_wine()) GTEST_SKIP() << "sob o Wine não há python3 com openpyxl"; \
            FAIL() << "python3 com openpyxl indisponível: rode scripts/setup";                            \
        }                                                                                                 \
    } while (0)
