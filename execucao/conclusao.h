// O fim de uma execução cuja coleta terminou: a conversão na planilha, o aviso do modo "apenas XML" ou
// "nada a processar".
#pragma once

#include <vector>

#include "conversion/leitor_nfse.h"
#include "execucao/fonte.h"

namespace quorvex {

// As leituras das notas feitas numa execução (pelo DANFSe, quando pedido), para a planilha não ler de novo: as dos
// documentos em memória, na ordem deles, ou as dos arquivos da pasta, pelo nome.
struct LeiturasDaExecucao {
    std::vector<LeituraNfse> documentos;
    LeiturasDaPasta pasta;
};

// Decide pelo número de notas tratadas e pelo modo; põe no relatório a planilha gravada e o erro da conversão.
// Nunca lança.
void concluir_execucao(Coleta& coleta, const Fonte& fonte, LeiturasDaExecucao& leituras);

}  // namespace quorvex
