// Uma execução contra o portal NFS-e: login manual, filtro, coleta página a página, anotação e conversão.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "execucao/pedido.h"
#include "workfolder/registro.h"

namespace quorvex {

// Tudo o que um teste varia e um usuário nunca muda. Os valores padrão são os de produção.
struct OpcoesExecucao {
    // Endereço base do portal, sem barra final; vazio = o portal embutido na compilação (o nacional no produto).
    std::string url_portal;
    // Pausa fixa em segundos inteiros; testes a encurtam. Vazia: dorme o tempo pedido, interrompível pelo cancelamento.
    std::function<void(int segundos)> pausar;
    // Limite de toda espera por elemento.
    int limite_espera_ms = 10000;
    // Quanto tempo a pessoa tem para fazer o login, e de quanto em quanto tempo a página é consultada.
    std::chrono::milliseconds limite_login{std::chrono::minutes(5)};
    std::chrono::milliseconds intervalo_login{std::chrono::seconds(1)};
    // Binário do navegador (vazio = o padrão do chromedriver) e argumentos extras.
    std::optional<std::filesystem::path> navegador;
    std::vector<std::string> argumentos_extras;
};

// Uma execução pelo portal: a coleta e, fora do modo "apenas XML", a conversão. O relatório diz o que foi feito;
// limpa() é falso depois do erro da automação, de uma linha que falhou (download que não chegou, arquivo não
// identificado ou não anotado, página de erro), de uma falha ao passar de página, do navegador fechado, da sessão do
// portal encerrada, de um login não concluído, de uma conversão que falhou ou não gravou a planilha, e de um
// cancelamento. Chegam ao chamador como exceção: falha ao criar a pasta de trabalho, ao abrir o navegador e ao
// fechá-lo.
RelatorioExecucao iniciar_automacao_nfse(const PedidoExecucao& pedido, Registro& registro,
                                         const OpcoesExecucao& opcoes = {}, const Cancelamento* cancelamento = nullptr);

// Encerra à força o navegador e o chromedriver de uma execução em andamento (saída do programa).
void encerrar_execucoes_ativas() noexcept;

}  // namespace quorvex
