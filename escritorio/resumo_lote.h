// A planilha do lote (aba "Empresas": uma linha por empresa e tipo de nota) e os totais que o log repete.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "escritorio/lote.h"

namespace quorvex::escritorio {

// Grava por troca: o arquivo anterior só sai quando o novo está inteiro. Lança std::runtime_error.
void gravar_resumo_lote(const std::filesystem::path& destino, const std::vector<LinhaLote>& linhas);

// As linhas do fim do log: empresas por resultado e as somas das colunas da planilha.
std::vector<std::string> totais_do_lote(const std::vector<LinhaLote>& linhas);

// "1.234,56"
std::string valor_br(double valor);

}  // namespace quorvex::escritorio
