// Uma execução pela API Nacional: sincroniza o acervo local, seleciona as notas do período e produz o mesmo
// resultado da execução pelo portal (XMLs anotados na pasta de trabalho e a planilha).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/acervo.h"
#include "api/certificado.h"
#include "api/cliente_api.h"
#include "workfolder/registro.h"

namespace quorvex::api {

struct OpcoesApi {
    std::shared_ptr<const Certificado> certificado;  // já carregado (a senha não passa por aqui)
    std::string cnpj;                                // CNPJ consultado; vazio = o do certificado
    OpcoesCliente cliente;                           // endereço da API, AC de teste, esperas
    // Pasta base (xml/, quorvex.db e a planilha); vazio = pasta do executável.
    std::optional<std::filesystem::path> pasta_base;
};

struct ResultadoSincronizacao {
    int paginas = 0;    // requisições que trouxeram resposta
    int novos = 0;      // documentos gravados agora
    int ilegiveis = 0;  // documentos guardados cujo XML não pôde ser lido
    std::uint64_t ultimo_nsu = 0;
};

// Busca os NSUs novos do CNPJ e grava cada página numa transação. Pede a partir do maior NSU guardado e ignora o
// que já está guardado, de modo que as duas leituras possíveis do NSU no endereço (primeiro devolvido ou último
// visto) trazem cada documento uma só vez. Termina na primeira resposta sem nada novo. Lacunas viram aviso.
// Lança ErroApi, ErroAcervo e ExecucaoCancelada.
ResultadoSincronizacao sincronizar_acervo(ClienteApi& cliente, Acervo& acervo, const std::string& cnpj,
                                          Registro& registro, const Cancelamento& cancelamento);

// Nome do acervo na pasta base.
inline constexpr const char* NOME_ACERVO = "quorvex.db";

// A execução completa. Erros da API, do acervo e o cancelamento terminam a execução com uma linha e ficam no
// relatório; std::invalid_argument para tipo_nota ou datas inválidos e falha ao criar a pasta de trabalho chegam ao
// chamador.
RelatorioExecucao executar_fonte_api(const OpcoesApi& opcoes, const std::string& tipo_nota,
                                     const std::string& data_inicio, const std::string& data_fim, bool apenas_xml,
                                     Registro& registro, const Cancelamento& cancelamento);

}  // namespace quorvex::api
