#include "automation/textos_portal.h"

#include "conversion/formatos.h"
#include "workfolder/path_helper.h"

namespace quorvex::texto_portal {

namespace {

const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;

// "5 minutos", "1 minuto", "90 segundos": o limite do login como a pessoa o lê.
std::string descrever_duracao(std::chrono::milliseconds duracao) {
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(duracao).count();
    if (segundos >= 60 && segundos % 60 == 0) {
        const auto minutos = segundos / 60;
        return std::to_string(minutos) + (minutos == 1 ? " minuto" : " minutos");
    }
    return std::to_string(segundos) + (segundos == 1 ? " segundo" : " segundos");
}

// "4:30": minutos e segundos que faltam, arredondados para cima (logo depois de 30 s, "4:30", não "4:29").
std::string minutos_e_segundos(std::chrono::milliseconds restante) {
    const auto total = std::max<long long>(0, (restante.count() + 999) / 1000);
    const auto segundos = total % 60;
    return std::to_string(total / 60) + ":" + (segundos < 10 ? "0" : "") + std::to_string(segundos);
}

std::string juntar(const std::vector<std::string>& nomes) {
    std::string r;
    for (const auto& n : nomes) r += (r.empty() ? "" : ", ") + n;
    return r;
}

}  // namespace

const char* const AVISO_SAIDA =
    "⚠️ ATENÇÃO: O download das notas fiscais ainda está em andamento! Tem certeza que deseja sair?";
const char* const CLICANDO_FILTRAR = "Clicando no botão 'Filtrar'...";
const char* const FILTRO_APLICADO = "Filtro aplicado com sucesso!";
const char* const PAGINA_FILTRADA = "Página filtrada carregada!";
const char* const PROCURANDO_PROXIMA = "\nProcurando botão 'Próxima página'...";
const char* const PROXIMA_DESABILITADA = "Botão de próxima página está desabilitado. Última página alcançada.";
const char* const SITUACAO_NAO_IDENTIFICADA = "Situação não identificada";
const char* const COMPETENCIA_NAO_IDENTIFICADA = "Competência não identificada";

std::string acessando(const std::string& url) {
    return "🌐 Acessando: " + url;
}
std::string pagina_carregada() {
    return "✓ Página carregada com sucesso!";
}
std::string titulo_da_pagina(const std::string& titulo) {
    return "📄 Título da página: " + titulo;
}
std::vector<std::string> acao_necessaria() {
    return {"\n📌 AÇÃO NECESSÁRIA:", "   Por favor, faça o login na página:", "   - Use seu usuário e senha, OU",
            "   - Clique em 'Acesso via certificado digital' se tiver certificado"};
}
std::string aguardando_login(std::chrono::milliseconds limite) {
    return "\n⏳ Aguardando até " + descrever_duracao(limite) + " para você fazer o login...";
}
std::string login_nao_concluido(std::chrono::milliseconds limite) {
    return "❌ Login não concluído em " + descrever_duracao(limite) + ". Faça o login e inicie novamente.";
}
std::string lembrete_login(std::chrono::milliseconds restante) {
    return "⏳ Aguardando login… " + minutos_e_segundos(restante) + " restantes";
}

std::string procurando_link(const std::string& rotulo) {
    return "🔍 Procurando o link '" + rotulo + "'...";
}
std::string clicou(const std::string& rotulo) {
    return "✓ Clicou em '" + rotulo + "' com sucesso!";
}
std::string data_inicio(const std::string& data) {
    return "Data início definida: " + data;
}
std::string data_fim(const std::string& data) {
    return "Data fim definida: " + data;
}
std::vector<std::string> total_encontrado(int total) {
    return {"\n📊 Total de registros encontrados: " + std::to_string(total),
            "⚠️  IMPORTANTE: Serão baixados " + std::to_string(total) + " arquivo(s) XML"};
}
std::string total_nao_identificado(const std::string& texto) {
    return "⚠️  Não foi possível identificar o total de registros: " + texto;
}
std::string erro_total(const std::string& erro) {
    return "⚠️  Erro ao capturar total de registros: " + erro;
}

std::vector<std::string> processando_pagina(int pagina) {
    return {"\n" + SEPARADOR, "PROCESSANDO PÁGINA " + std::to_string(pagina), SEPARADOR};
}
std::string buscando_notas(int pagina) {
    return "Buscando notas na página " + std::to_string(pagina) + "...";
}
std::string todas_processadas(std::size_t quantidade) {
    return "Processadas todas as " + std::to_string(quantidade) + " notas disponíveis nesta página.";
}
std::string erro_procurar_proxima(const std::string& erro) {
    return "❌ Erro ao procurar a próxima página: " + erro;
}
std::string erro_ir_proxima(const std::string& erro) {
    return "❌ Erro ao ir para a próxima página: " + erro;
}
std::string navegando(int pagina) {
    return "✓ Navegando para página " + std::to_string(pagina) + "...";
}
std::vector<std::string> processo_finalizado(int paginas, int arquivos, const std::filesystem::path& pasta) {
    return {"\n" + SEPARADOR,
            "PROCESSO FINALIZADO!",
            SEPARADOR,
            "Não há mais páginas para processar.",
            "Total de páginas processadas: " + std::to_string(paginas),
            "Total de arquivos baixados: " + std::to_string(arquivos),
            "Arquivos salvos em: " + texto_utf8(pasta)};
}

std::string prefixo(int k) {
    return "[Nota " + std::to_string(k) + "] ";
}
std::string capturando(const std::string& p) {
    return "\n" + p + "Capturando situação e competência...";
}
std::string situacao(const std::string& p, const std::string& valor) {
    return p + "Situação: " + valor;
}
std::string competencia(const std::string& p, const std::string& valor) {
    return p + "Competência: " + valor;
}
std::string captura_falhou(const std::string& p, const std::string& erro) {
    return p + "⚠️  Não foi possível capturar a situação/competência: " + erro;
}
std::string clicando_icone(const std::string& p) {
    return p + "Clicando no ícone de opções...";
}
std::string procurando_download(const std::string& p) {
    return p + "Procurando link 'Download XML'...";
}
std::string download_iniciado(const std::string& p) {
    return p + "Download iniciado!";
}
std::string download_nao_concluido(const std::string& p) {
    return p + "⚠️  Download não concluído: nenhum arquivo novo na pasta";
}
std::string download_ambiguo(const std::string& p, const std::vector<std::string>& candidatos) {
    return p +
           "⚠️  Vários arquivos novos na pasta e nenhum identificado pela chave da nota; nenhum foi anotado: " +
           juntar(candidatos);
}
std::string arquivo_baixado(const std::string& p, const std::filesystem::path& arquivo) {
    return p + "Arquivo baixado: " + texto_utf8(arquivo.filename());
}
std::string tags_adicionadas(const std::string& p) {
    return p + "✓ Tags <Situacao> e <Competencia> adicionadas ao XML";
}
std::string processado(int k, int total) {
    return prefixo(k) + "✓ Arquivo processado com sucesso! (Total: " + std::to_string(total) + ")";
}
std::string erro_ao_processar(const std::string& p, const std::string& erro) {
    return p + "Erro ao processar: " + erro;
}
std::string voltando_do_login(const std::string& p) {
    return p + "⚠️  O portal voltou para a página de login (a sessão oscilou); voltando à lista…";
}
std::string voltando_da_pagina_de_erro(const std::string& p) {
    return p + "⚠️  O portal respondeu com uma página de erro; voltando à lista…";
}
std::string sessao_encerrada() {
    return "❌ A sessão do portal foi encerrada e a lista não pôde ser reaberta. Faça o login novamente e inicie uma "
           "nova execução; os arquivos já baixados ficam na pasta XML.";
}

std::string navegador_fechado() {
    return "✓ Navegador fechado.";
}

std::string erro_da_coleta(const std::string& erro) {
    return "❌ Erro durante a automação: " + erro;
}
std::string arquivos_sem_conversao(int arquivos) {
    return "✓ " + std::to_string(arquivos) + " arquivo(s) XML baixado(s) com sucesso!";
}

}  // namespace quorvex::texto_portal
