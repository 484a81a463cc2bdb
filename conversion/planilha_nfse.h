// A planilha: aba "Notas Fiscais" (uma linha por nota) e aba "Resumo" (valores já somados e um gráfico).
#pragma once

#include <filesystem>
#include <vector>

#include "conversion/dados_nfse.h"
#include "conversion/resumo_nfse.h"
#include "workfolder/registro.h"
#include "workfolder/tipo_nota.h"

namespace quorvex {

// Ordena as notas pelo número, grava a planilha num temporário da mesma pasta, confere o zip e as partes XML e só
// então substitui caminho_saida. Devolve as contas do resumo. Uma falha chega como exceção, com a planilha
// anterior intacta. tipo escolhe a contraparte do resumo (tomador nas emitidas, prestador nas recebidas).
ResumoNotas gravar_planilha_nfse(const std::filesystem::path& caminho_saida, std::vector<DadosNfse> notas,
                                 TipoNota tipo, Registro& registro);

// As linhas de log do resumo em R$: as três somas de todas as notas e o total válido.
void registrar_resumo(const std::filesystem::path& caminho_saida, const ResumoNotas& resumo, Registro& registro);

}  // namespace quorvex
