// As linhas que a execução pelo portal mostra, num lugar só. Os textos são os do programa, exatamente.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::texto_portal {

// Login
std::string acessando(const std::string& url);
std::string pagina_carregada();
std::string titulo_da_pagina(const std::string& titulo);
std::vector<std::string> acao_necessaria();
std::string aguardando_login(std::chrono::milliseconds limite);
std::string login_nao_concluido(std::chrono::milliseconds limite);
std::string lembrete_login(std::chrono::milliseconds restante);
extern const char* const AVISO_SAIDA;

// Menu, filtro e contagem
std::string procurando_link(const std::string& rotulo);
std::string clicou(const std::string& rotulo);
std::string data_inicio(const std::string& data);
std::string data_fim(const std::string& data);
extern const char* const CLICANDO_FILTRAR;
extern const char* const FILTRO_APLICADO;
extern const char* const PAGINA_FILTRADA;
std::vector<std::string> total_encontrado(int total);
std::string total_nao_identificado(const std::string& texto);
std::string erro_total(const std::string& erro);

// Páginas
std::vector<std::string> processando_pagina(int pagina);
std::string buscando_notas(int pagina);
std::string todas_processadas(std::size_t quantidade);
extern const char* const PROCURANDO_PROXIMA;
extern const char* const PROXIMA_DESABILITADA;
std::string erro_procurar_proxima(const std::string& erro);
std::string erro_ir_proxima(const std::string& erro);
std::string navegando(int pagina);
std::vector<std::string> processo_finalizado(int paginas, int arquivos, const std::filesystem::path& pasta);

// Linhas (o prefixo é "[Nota k] ")
std::string prefixo(int k);
std::string capturando(const std::string& prefixo);
std::string situacao(const std::string& prefixo, const std::string& valor);
std::string competencia(const std::string& prefixo, const std::string& valor);
std::string captura_falhou(const std::string& prefixo, const std::string& erro);
extern const char* const SITUACAO_NAO_IDENTIFICADA;
extern const char* const COMPETENCIA_NAO_IDENTIFICADA;
std::string clicando_icone(const std::string& prefixo);
std::string procurando_download(const std::string& prefixo);
std::string download_iniciado(const std::string& prefixo);
std::string download_nao_concluido(const std::string& prefixo);
std::string download_ambiguo(const std::string& prefixo, const std::vector<std::string>& candidatos);
std::string arquivo_baixado(const std::string& prefixo, const std::filesystem::path& arquivo);
std::string tags_adicionadas(const std::string& prefixo);
std::string processado(int k, int total);
std::string erro_ao_processar(const std::string& prefixo, const std::string& erro);
std::string voltando_do_login(const std::string& prefixo);
std::string voltando_da_pagina_de_erro(const std::string& prefixo);
std::string sessao_encerrada();

// Título da página e cabeçalho do filtro, por tipo de nota (a tabela de variantes os usa)
inline constexpr const char* TITULO_PAGINA_EMITIDAS = "📄 Página atual: ";
inline constexpr const char* FILTRO_EMITIDAS = "\n📝 Preenchendo filtros de data...";
inline constexpr const char* TITULO_PAGINA_RECEBIDAS = "Página atual: ";
inline constexpr const char* FILTRO_RECEBIDAS = "\nPreenchendo filtros de data...";

// Navegador
std::string navegador_fechado();

// Fim da coleta (escritas pelo núcleo)
std::string erro_da_coleta(const std::string& erro);
std::string arquivos_sem_conversao(int arquivos);

}  // namespace quorvex::texto_portal
