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
#include "api/sincronizacao.h"
#include "workfolder/registro.h"

namespace quorvex::api {

struct OpcoesApi {
    std::shared_ptr<const Certificado> certificado;  // já carregado (a senha não passa por aqui)
    std::string cnpj;                                // CNPJ consultado; vazio = o do certificado
    OpcoesCliente cliente;                           // endereço da API, AC de teste, esperas
    // Pasta base (xml/, quorvex.db e a planilha); vazio = pasta do executável.
    std::optional<std::filesystem::path> pasta_base;
};

// Nome do acervo na pasta base.
inline constexpr const char* NOME_ACERVO = "quorvex.db";

// A execução completa. Erros da API, do acervo e o cancelamento terminam a execução com uma linha e ficam no
// relatório; std::invalid_argument para tipo_nota ou datas inválidos e falha ao criar a pasta de trabalho chegam ao
// chamador.
RelatorioExecucao executar_fonte_api(const OpcoesApi& opcoes, const std::string& tipo_nota,
                                     const std::string& data_inicio, const std::string& data_fim, bool apenas_xml,
                                     Registro& registro, const Cancelamento& cancelamento);

}  // namespace quorvex::api
