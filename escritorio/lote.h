// O lote do escritório: o mesmo período para cada empresa do inventário, pela API Nacional, algumas empresas ao
// mesmo tempo. Cada CNPJ é sincronizado uma vez e dá as emitidas e as recebidas; cada empresa tem a sua pasta e o seu
// resultado, e a falha de uma não para nem estraga as outras.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/execucao_api.h"  // OpcoesCliente, OpcoesSincronizacao: a entrada pública da execução pela API
#include "escritorio/inventario.h"
#include "workfolder/periodo.h"
#include "workfolder/registro.h"
#include "workfolder/tipo_nota.h"

namespace quorvex::escritorio {

// Pasta dos resultados do lote, dentro da pasta do programa.
inline constexpr const char* PASTA_EMPRESAS = "empresas";

// Uma linha da planilha do lote: um CNPJ e um tipo de nota.
struct LinhaLote {
    std::string cnpj, nome;
    TipoNota tipo = TipoNota::emitidas;
    int notas = 0, geradas = 0, canceladas = 0, substituidas = 0;
    double valor_valido = 0, iss = 0, retencoes = 0, ibs = 0, cbs = 0;
    int pendentes = 0;  // NSUs pendentes no acervo para o CNPJ
    // Pelos eventos: a última manifestação é uma rejeição; o cancelamento está em análise fiscal.
    int rejeitadas = 0, em_analise_fiscal = 0;
    Resultado resultado = Resultado::falhou;
    std::string motivo;
    std::string validade;  // do certificado, como no inventário
    std::filesystem::path pasta;
};

struct OpcoesLote {
    Periodo periodo{*Data::de(2000, 1, 1), *Data::de(2000, 1, 1)};
    std::vector<std::string> empresas;  // CNPJs escolhidos; vazio = as que estão no lote
    bool danfse = false;
    int paralelas = 4;                 // 1 a 8
    std::filesystem::path pasta_base;  // a pasta do programa: empresas/, quorvex.db
    api::OpcoesCliente cliente;        // endereço da API, AC de teste, esperas
    api::OpcoesSincronizacao sincronizacao;
    std::function<std::chrono::sys_seconds()> agora = agora_em_segundos;
};

// Estado de uma empresa, para a tabela da janela: "aguardando", "consultando", "N notas", "concluída",
// "pendente", "falhou: motivo".
struct EstadoEmpresa {
    std::size_t indice = 0;  // na lista de empresas do lote
    std::string estado;
};
struct ProgressoLote {
    int concluidas = 0, total = 0;
    std::optional<std::chrono::seconds> restante;  // estimado quando já há empresa concluída
};
// "Empresa 37 de 120 · cerca de 3 min restantes"
std::string texto_progresso(const ProgressoLote& p);

struct AcompanhamentoLote {
    std::function<void(const EstadoEmpresa&)> estado;
    std::function<void(const ProgressoLote&)> progresso;
};

struct ResultadoLote {
    std::vector<LinhaLote> linhas;
    std::optional<std::filesystem::path> planilha;
    std::filesystem::path log;
    bool cancelado = false;
    bool limpo() const;  // toda linha concluída e nada cancelado
};

// As empresas que o lote vai rodar, na ordem do inventário (escolhidas, ou todas as que estão no lote).
// ErroInventario quando um CNPJ escolhido não está no inventário.
std::vector<Empresa> empresas_do_lote(const Inventario& inventario, const std::vector<std::string>& escolhidas);

// Roda o lote. senha_de é chamada na thread que chama, uma vez por empresa, antes de qualquer consulta (o cofre do
// sistema só responde na thread principal); nullopt = sem senha, a empresa falha com a sua linha, sem perguntar nada.
// O registro recebe as linhas de todas as empresas, cada uma com o prefixo "[Nome]", uma de cada vez; o arquivo de
// log do lote recebe também as linhas de console. Atualiza o último lote de cada empresa no inventário (quem chama
// grava). ErroQuorvex antes de começar: outro lote na mesma pasta, pasta que não se cria.
ResultadoLote executar_lote(Inventario& inventario, const OpcoesLote& opcoes,
                            const std::function<std::optional<std::string>(const std::string& cnpj)>& senha_de,
                            Registro& registro, const Cancelamento& cancelamento,
                            const AcompanhamentoLote& acompanhamento = {});

// Nome da pasta da empresa: "<14 dígitos> <nome curto>", sem caracteres que o Windows recusa.
std::string nome_da_pasta(const std::string& cnpj, const std::string& titular);
// "AAAA-MM-DD_AAAA-MM-DD"
std::string nome_do_periodo(const Periodo& periodo);

}  // namespace quorvex::escritorio
