// Abre um arquivo ou pasta no aplicativo padrão do sistema, como um duplo clique no gerenciador de arquivos.
#pragma once

#include <filesystem>

namespace quorvex {

// Windows: ação padrão do shell. Nos demais: "xdg-open" e, se ele não puder ser executado, "open"; o fim do
// comando é esperado fora da thread que chama, para não travar a interface.
// Devolve false quando nada pôde ser acionado (ação do shell falhou, nenhum dos comandos pôde ser executado).
bool abrir_no_sistema(const std::filesystem::path& caminho);

}  // namespace quorvex
