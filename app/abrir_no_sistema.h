// Abre um arquivo ou pasta no aplicativo padrão do sistema, como um duplo clique no gerenciador de arquivos.
#pragma once

#include <filesystem>

namespace quorvex {

// Windows: ação padrão do shell. Nos demais: "xdg-open" e, se ele não puder ser executado, "open".
// Falhas não são relatadas: quem chama registra o que quiser antes. Não bloqueia a interface.
void abrir_no_sistema(const std::filesystem::path& caminho);

}  // namespace quorvex
