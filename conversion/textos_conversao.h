// Os textos que uma pessoa lê na conversão (log, avisos, títulos da aba "Resumo"), num lugar só.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::textos {

std::string processando_pasta(std::string_view pasta);
std::string anotacao_falhou(const std::string& erro);
inline constexpr std::string_view NENHUM_XML = "Nenhum arquivo XML encontrado na pasta!";
inline constexpr std::string_view NENHUM_DADO = "Nenhum dado foi extraído dos arquivos XML!";
std::string validacao_ok(int encontrados, int esperados);
// O bloco da contagem divergente, linha a linha, até "🗑️  Removendo arquivos XML incompletos...".
std::vector<std::string> aviso_divergencia(int esperados, int encontrados);
std::string processo_interrompido();
std::string encontrados(std::size_t n);
std::string processando(std::size_t i, std::size_t n, std::string_view nome);
std::string erro_ao_remover(std::string_view nome, std::string_view erro);
std::string removidos(int n);
std::string mantido_ilegivel(std::string_view nome, std::string_view motivo);
inline constexpr std::string_view REMOVENDO_PROCESSADOS = "\n🗑️  Removendo arquivos XML processados...";
std::string planilha_criada(std::string_view caminho);
std::string total_processadas(std::size_t n);
inline constexpr std::string_view RESUMO = "\nResumo:";
std::string valor_servicos(std::string_view valor);
std::string valor_issqn(std::string_view valor);
std::string valor_liquido(std::string_view valor);
std::string valor_valido(std::string_view valor);
inline constexpr std::string_view SOMA_INFINITA =
    "  ⚠️  Alguma soma passou do maior valor representável: confira os valores das notas na planilha.";
std::string texto_cortado(std::size_t limite, std::string_view arquivo, std::string_view coluna);
// O bloco final com o local da planilha e o link para abri-la.
std::vector<std::string> anuncio_planilha(std::string_view caminho, std::string_view link);
// Pasta da pessoa: o que não é NFS-e fica de fora, uma linha por arquivo; nada da pasta é apagado.
std::string nao_e_nfse(std::string_view nome, std::string_view motivo);
std::string ignorados(std::size_t n);
inline constexpr std::string_view PASTA_INTACTA = "ℹ️ Os arquivos da pasta não foram alterados nem apagados.";

// Aba das notas (os títulos das colunas são os nomes dos campos, na tabela de colunas da planilha).
inline constexpr const char* ABA_NOTAS = "Notas Fiscais";

// Aba "Resumo".
inline constexpr const char* ABA_RESUMO = "Resumo";
inline constexpr std::array<const char*, 5> CABECALHO_SITUACAO = {"Situação", "Notas", "Valor dos serviços", "ISSQN",
                                                                  "Valor líquido"};
inline constexpr std::array<const char*, 8> CABECALHO_COMPETENCIA = {
    "Competência", "Notas", "Notas válidas", "Valor dos serviços", "ISSQN", "Retenções", "IBS", "CBS"};
inline constexpr std::array<const char*, 4> CABECALHO_CONTRAPARTE = {"CNPJ/CPF", "Nome", "Notas",
                                                                     "Valor válido dos serviços"};
inline constexpr const char* SERIE_GRAFICO = "Valor dos serviços";
inline constexpr const char* POR_SITUACAO = "Por situação";
inline constexpr const char* POR_COMPETENCIA = "Por competência (somente notas válidas nos valores)";
inline constexpr const char* POR_TOMADOR = "Por tomador (notas emitidas)";
inline constexpr const char* POR_PRESTADOR = "Por prestador (notas recebidas)";
inline constexpr const char* TOTAL_VALIDO = "Total válido (sem canceladas e substituídas)";
inline constexpr const char* SEM_SITUACAO = "(sem situação)";
inline constexpr const char* SEM_COMPETENCIA = "(sem competência)";
inline constexpr const char* TITULO_GRAFICO = "Valor válido dos serviços por competência";
// O bloco dos eventos (só quando alguma nota traz manifestação, análise fiscal ou bloqueio).
inline constexpr const char* POR_EVENTOS = "Manifestações, análise fiscal e bloqueios";
inline constexpr std::array<const char*, 2> CABECALHO_EVENTOS = {"Notas", "Quantidade"};
inline constexpr const char* NOTAS_REJEITADAS = "Rejeitadas (última manifestação)";
inline constexpr const char* NOTAS_EM_ANALISE = "Cancelamento em análise fiscal";
inline constexpr const char* NOTAS_BLOQUEADAS = "Bloqueadas por ofício";

}  // namespace quorvex::textos
