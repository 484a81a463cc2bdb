// O fecho de uma execução (portal ou API): converte a pasta de trabalho na planilha e anuncia o resultado.
#pragma once

#include <filesystem>
#include <optional>

#include "workfolder/registro.h"

namespace quorvex {

struct ResultadoConversao {
    std::optional<std::filesystem::path> planilha;  // gravada
    bool com_erro = false;                          // divergência, nada legível ou falha ao gravar
};

// Linhas de "📊 Iniciando conversão..." até "✓ Conversão concluída com sucesso!" (ou o aviso/erro). As linhas do
// construtor da planilha vão ao log e também ao console, como sempre foram. Nunca lança.
ResultadoConversao converter_e_anunciar(const std::filesystem::path& pasta_xml, int total_esperado,
                                        const std::filesystem::path& pasta_base, Registro& registro);

// O fim de uma execução: a conversão (com arquivos e fora do modo "apenas XML"), o aviso do modo "apenas XML" com
// "✓ {n} arquivo(s) XML {particípio} com sucesso!", ou "ℹ️ Nenhum arquivo para processar.".
ResultadoConversao concluir_execucao(const std::filesystem::path& pasta_xml, int total_esperado,
                                     const std::filesystem::path& pasta_base, bool apenas_xml, int arquivos,
                                     const char* participio, Registro& registro);

// "⏹ Execução cancelada: {n} arquivo(s) mantido(s) em {pasta}".
void anunciar_cancelamento(int arquivos, const std::filesystem::path& pasta_xml, Registro& registro);

}  // namespace quorvex
