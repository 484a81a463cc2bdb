// Uma execução contra o portal NFS-e: login manual, filtro, coleta página a página, anotação e conversão.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

using CallbackLog = std::function<void(const std::string&)>;
using CallbackExcel = std::function<void(const std::filesystem::path&)>;

// Tudo o que um teste varia e um usuário nunca muda. Os valores padrão são os de produção.
struct OpcoesExecucao {
    // Endereço base do portal, sem barra final; vazio = o portal embutido na compilação (o nacional no produto).
    std::string url_portal;
    // Pausa fixa em segundos inteiros; testes a encurtam.
    std::function<void(int segundos)> pausar;
    // Limite de toda espera por elemento.
    int limite_espera_ms = 10000;
    // Pasta base (onde ficam xml/ e a planilha); vazio = pasta do executável.
    std::optional<std::filesystem::path> pasta_base;
    // Binário do navegador (vazio = o padrão do chromedriver) e argumentos extras.
    std::optional<std::filesystem::path> navegador;
    std::vector<std::string> argumentos_extras;
};

// Resultado: true quando a execução terminou sem registrar erro próprio. É false depois do erro da automação, de uma
// linha que falhou (inclusive download que não chegou ou arquivo que não pôde ser identificado), de uma conversão que
// falhou ou que terminou sem gravar a planilha. Chegam ao chamador como exceção: falha ao criar a pasta de trabalho,
// ao abrir o navegador e ao fechá-lo (e std::invalid_argument para um tipo_nota que não existe).
bool iniciar_automacao_nfse(const std::string& tipo_nota, const std::string& data_inicio, const std::string& data_fim,
                            const CallbackLog& callback_log, bool apenas_xml, const CallbackExcel& callback_excel);

bool iniciar_automacao_nfse(const std::string& tipo_nota, const std::string& data_inicio, const std::string& data_fim,
                            const CallbackLog& callback_log, bool apenas_xml, const CallbackExcel& callback_excel,
                            const OpcoesExecucao& opcoes);

}  // namespace quorvex
