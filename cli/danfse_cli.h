// Ramo "--danfse-de PASTA [--saida PASTA]" da ferramenta de linha de comando: os PDFs dos XMLs já no disco.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvex::cli {

// Com "--danfse-de": desenha os PDFs e devolve o código de saída (0 sem falhas, 1 com falha, 2 uso errado).
// Sem a opção: nullopt, e a lista fica como estava.
std::optional<int> executar_se_danfse(const std::vector<std::string>& argumentos);

}  // namespace quorvex::cli
