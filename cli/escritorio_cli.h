// Ramos do escritório na ferramenta de linha de comando: o inventário de empresas (--empresas,
// --empresa-adicionar, --empresa-remover, ...) e o lote (--lote).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvex::cli {

// O texto de uso destas opções (entra no --help).
const char* uso_escritorio();

// Com uma das opções do escritório: executa e devolve o código de saída; sem nenhuma: nullopt.
std::optional<int> executar_se_escritorio(const std::vector<std::string>& argumentos);

}  // namespace quorvex::cli
