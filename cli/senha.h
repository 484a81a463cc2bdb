// A senha do certificado na linha de comando: a primeira linha de um arquivo ou digitada no terminal, sem eco.
#pragma once

#include <filesystem>
#include <string>

namespace quorvex::cli {

// Primeira linha do arquivo (sem o \r do Windows); ErroUso quando não dá para ler.
std::string senha_do_arquivo(const std::filesystem::path& arquivo);
// Pergunta no stderr ("Senha do certificado{complemento}: ") e lê do terminal sem eco.
std::string senha_do_terminal(const std::string& complemento = "");
// O mesmo, com outra pergunta ("PIN do token \"X\": ").
std::string segredo_do_terminal(const std::string& pergunta);

}  // namespace quorvex::cli
