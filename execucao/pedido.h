// O que uma execução recebe de quem a dispara (janela, linha de comando, testes): tudo já lido e tipado.
#pragma once

#include <filesystem>

#include "workfolder/periodo.h"
#include "workfolder/tipo_nota.h"

namespace quorvex {

struct PedidoExecucao {
    Periodo periodo;
    TipoNota tipo_nota = TipoNota::emitidas;
    bool apenas_xml = false;
    // Onde ficam xml/, a planilha e os arquivos do programa (a pasta do executável no produto).
    std::filesystem::path pasta_base;
    // Desenhar o DANFSe (PDF) de cada nota em <pasta_base>/danfse/.
    bool danfse = false;
    // Acervo local danificado: movê-lo para o lado e reconstruí-lo pela fonte (a pessoa concordou).
    bool reconstruir_acervo = false;
    // Com apenas_xml: quem pediu faz ele mesmo a planilha dos XMLs gravados (o lote do escritório), então o log não
    // diz que a conversão foi ignorada.
    bool planilha_pelo_chamador = false;
    // Com a planilha (sem apenas_xml): os documentos vão da fonte para a planilha em memória e, além disso, cada XML
    // anotado é gravado uma vez em xml/ (o lote do escritório, que arquiva os XMLs e troca a pasta inteira quando a
    // execução termina).
    bool manter_xml = false;
    // As linhas da conversão (planilha, resumo) só no console: quem pediu diz a sua linha por execução (o lote).
    bool conversao_so_no_console = false;
};

}  // namespace quorvex
