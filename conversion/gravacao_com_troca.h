// Gravação por troca: o conteúdo vai para um temporário de nome curto na mesma pasta (".q" + 8 dígitos hexadecimais
// + ".tmp", que cabe ao lado de qualquer nome válido) e só substitui o destino depois de gravado por inteiro. Uma
// falha apaga o temporário e chega ao chamador como exceção; o destino fica como estava.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace quorvex {

// O temporário ao lado do destino (nome novo a cada chamada).
std::filesystem::path nome_temporario(const std::filesystem::path& destino);

// gravar recebe o caminho do temporário e o preenche (pode lançar); depois vem a troca.
void gravar_com_troca(const std::filesystem::path& destino,
                      const std::function<void(const std::filesystem::path& temporario)>& gravar);

// Bytes exatos. Quando o destino já existe, o arquivo novo fica com as permissões dele (um arquivo somente leitura
// continua somente leitura).
void gravar_com_troca(const std::filesystem::path& destino, std::string_view conteudo);

}  // namespace quorvex
