// Um arquivo com segredo (PIN, senhas) só pode ser lido pelo próprio usuário: fora do Windows, sem permissão para o
// grupo nem para os outros; no Windows, sem leitura para todos, usuários, autenticados, convidados ou anônimos.
#pragma once

#include <filesystem>

namespace quorvex {

// true quando outros usuários podem ler o arquivo. ErroQuorvex quando não dá para consultar o arquivo.
bool legivel_por_outros(const std::filesystem::path& arquivo);

}  // namespace quorvex
