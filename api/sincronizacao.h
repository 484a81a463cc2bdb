// Sincronização do acervo local com a API: os NSUs novos de um CNPJ, página a página.
#pragma once

#include <cstdint>
#include <string>

#include "api/acervo.h"
#include "api/cliente_api.h"
#include "workfolder/registro.h"

namespace quorvex::api {

struct ResultadoSincronizacao {
    int paginas = 0;    // requisições que trouxeram resposta
    int novos = 0;      // documentos gravados agora
    int ilegiveis = 0;  // documentos guardados cujo XML não pôde ser lido
    std::uint64_t ultimo_nsu = 0;
};

// Busca os NSUs novos do CNPJ e grava cada página numa transação. Pede a partir do maior NSU guardado e ignora o
// que já está guardado, de modo que as duas leituras possíveis do NSU no endereço (primeiro devolvido ou último
// visto) trazem cada documento uma só vez. Termina na primeira resposta sem nada novo. Lacunas viram aviso.
// Lança ErroApi, ErroAcervo e Cancelada.
ResultadoSincronizacao sincronizar_acervo(ClienteApi& cliente, Acervo& acervo, const std::string& cnpj,
                                          Registro& registro, const Cancelamento& cancelamento);

}  // namespace quorvex::api
