// Abre um arquivo ou pasta no aplicativo padrão do sistema, como um duplo clique no gerenciador de arquivos.
#pragma once

#include <filesystem>

namespace quorvex {

// Windows: ação padrão do shell. Nos demais: "xdg-open" e, se ele não puder ser executado, "open"; a saída do
// comando é esperada por um instante (1,5 s no máximo), e o resto da espera fica fora da thread que chama, para não
// travar a interface.
// Devolve false quando nada pôde ser acionado (ação do shell falhou, nenhum dos comandos pôde ser executado) ou o
// comando saiu com erro nesse instante (nenhum programa para o tipo do arquivo).
bool abrir_no_sistema(const std::filesystem::path& caminho);

}  // namespace quorvex
