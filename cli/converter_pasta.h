// Ramo "--converter PASTA" da ferramenta de linha de comando: os XML que a pessoa já tem viram a planilha.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvex::cli {

// Com "--converter PASTA [--tipo emitidas|recebidas]": converte e devolve o código de saída (0 com planilha, 1 sem
// nota para converter ou com falha ao gravar, 2 uso errado). Sem "--converter": nullopt.
std::optional<int> executar_se_converter(const std::vector<std::string>& argumentos);

}  // namespace quorvex::cli
