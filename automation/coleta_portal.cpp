// A coleta página a página: cada linha da lista vira um XML anotado na pasta de trabalho, ou uma falha registrada.
#include <chrono>

#include "automation/detalhes_execucao.h"
#include "automation/fonte_portal.h"
#include "automation/textos_portal.h"
#include "execucao/textos_execucao.h"
#include "workfolder/erros.h"

namespace quorvex {

namespace wd = quorvex::webdriver;
namespace txt = quorvex::texto_portal;
using namespace quorvex::portal;

namespace {

std::string aparar(const std::string& s) {
    const char* brancos = " \t\r\n\f\v";
    auto ini = s.find_first_not_of(brancos);
    if (ini == std::string::npos) return {};
    return s.substr(ini, s.find_last_not_of(brancos) - ini + 1);
}

}  // namespace

void FontePortal::coletar_paginas(wd::Espera& espera) {
    RelatorioExecucao& relatorio = coleta_->relatorio;
    relatorio.paginas = 1;
    for (;;) {
        for (const auto& l : txt::processando_pagina(relatorio.paginas)) log(l);
        avisar(Fase::pagina);
        pausar(3);
        log(txt::buscando_notas(relatorio.paginas));

        int notas_processadas = 0;
        while (notas_processadas < NOTAS_POR_PAGINA && processar_linha(espera, notas_processadas)) {
        }
        verificar_cancelamento();
        if (!ir_para_proxima_pagina()) break;
    }
    for (const auto& l : txt::processo_finalizado(relatorio.paginas, relatorio.arquivos_baixados, coleta_->pasta_xml))
        log(l);
}

// O link "Próxima" habilitado, ou nada quando esta é a última página. Só a ausência do link (ou o item desabilitado)
// quer dizer última página; qualquer outra falha fica registrada e torna a execução não limpa.
std::optional<wd::Elemento> FontePortal::procurar_proxima(int n) {
    try {
        log(txt::PROCURANDO_PROXIMA);
        sessao_->executar_script(SCRIPT_ROLAR_ATE_O_FIM);
        pausar(2);
        auto link = sessao_->encontrar(wd::Por::xpath(xpath_proxima(variante_, n)));
        auto classe = link.encontrar(wd::Por::xpath("./parent::li")).atributo("class").value_or("");
        if (classe.find("disabled") != std::string::npos) {
            log(txt::PROXIMA_DESABILITADA);
            return std::nullopt;
        }
        return link;
    } catch (const wd::ErroWebDriver& e) {
        if (e.codigo() == "no such element") return std::nullopt;  // sem link: fim da coleta
        log(txt::erro_procurar_proxima(e.what()));
        coleta_->relatorio.com_erro = true;
        return std::nullopt;
    }
}

bool FontePortal::ir_para_proxima_pagina() {
    const int n = coleta_->relatorio.paginas + 1;
    const auto link = procurar_proxima(n);
    if (!link) return false;
    try {
        sessao_->executar_script(SCRIPT_CLICAR, nlohmann::json::array({link->como_json()}));
    } catch (const wd::ErroWebDriver& e) {
        log(txt::erro_ir_proxima(e.what()));
        coleta_->relatorio.com_erro = true;
        return false;
    }
    log(txt::navegando(n));
    coleta_->relatorio.paginas = n;
    pausar(3);
    return true;
}

// Uma linha que falhou: a linha do log (quando há), a contagem e o popover fechado.
void FontePortal::falha_da_linha(int& notas_processadas, const std::string& linha) {
    if (linha.empty()) {
        coleta_->relatorio.com_erro = true;
        ++coleta_->relatorio.linhas_com_falha;
    } else {
        coleta_->falha_da_nota(linha);
    }
    ++notas_processadas;
}

// Processa a linha de índice notas_processadas; devolve false quando a página acabou.
bool FontePortal::processar_linha(wd::Espera& espera, int& notas_processadas) {
    verificar_cancelamento();
    const std::string prefixo = txt::prefixo(notas_processadas + 1);
    try {
        auto icones = sessao_->encontrar_todos(wd::Por::css(CSS_ICONE_LINHA));
        if (notas_processadas >= static_cast<int>(icones.size())) {
            log(txt::todas_processadas(icones.size()));
            return false;
        }
        avisar(Fase::nota);
        baixar_linha(espera, icones[static_cast<std::size_t>(notas_processadas)], prefixo, notas_processadas);
    } catch (const ErroQuorvex& e) {
        falha_da_linha(notas_processadas, txt::erro_ao_processar(prefixo, e.what()));
        fechar_popover_sem_falhar();
    }
    // Uma resposta de erro (ou o login) no lugar do download tira o navegador da lista: volta para a mesma página.
    if (!lista_presente()) voltar_para_a_lista(espera, prefixo);
    avisar(Fase::nota);
    return true;
}

void FontePortal::ler_situacao_e_competencia(const wd::Elemento& icone, const std::string& prefixo,
                                             std::string& situacao, std::string& competencia) {
    log(txt::capturando(prefixo));
    try {
        // Linha, imagem da situação e célula da competência numa só ida ao navegador.
        const auto valores =
            sessao_->executar_script(SCRIPT_VALORES_DA_LINHA, nlohmann::json::array({icone.como_json()}));
        if (!valores.is_object()) throw ErroQuorvex("resposta inesperada do script da linha");
        if (const auto erro = valores.find("erro"); erro != valores.end())
            throw ErroQuorvex(erro->is_string() ? erro->get<std::string>() : erro->dump());
        if (!valores["situacao"].is_string()) throw ErroQuorvex("situação da linha não encontrada");
        situacao = valores["situacao"].get<std::string>();
        log(txt::situacao(prefixo, situacao));
        if (!valores["competencia"].is_string())
            throw ErroQuorvex("no such element: Unable to locate element: css selector td.td-competencia");
        competencia = aparar(valores["competencia"].get<std::string>());
        log(txt::competencia(prefixo, competencia));
    } catch (const ErroQuorvex& e) {
        situacao = txt::SITUACAO_NAO_IDENTIFICADA;
        competencia = txt::COMPETENCIA_NAO_IDENTIFICADA;
        log(txt::captura_falhou(prefixo, e.what()));
    }
}

void FontePortal::baixar_linha(wd::Espera& espera, const wd::Elemento& icone, const std::string& prefixo,
                               int& notas_processadas) {
    sessao_->executar_script(SCRIPT_CENTRALIZAR, nlohmann::json::array({icone.como_json()}));
    pausar(1);
    std::string situacao, competencia;
    ler_situacao_e_competencia(icone, prefixo, situacao, competencia);

    log(txt::clicando_icone(prefixo));
    sessao_->executar_script(SCRIPT_CLICAR, nlohmann::json::array({icone.como_json()}));
    pausar(2);

    log(txt::procurando_download(prefixo));
    auto link = espera.ate_clicavel(wd::Por::xpath(XPATH_LINK_DOWNLOAD));
    const auto nomes_antes = listar_nomes_pasta(coleta_->pasta_xml);
    const auto href = sessao_->executar_script(SCRIPT_CLICAR_E_LER_HREF, nlohmann::json::array({link.como_json()}));
    const std::string chave = chave_do_link_download(href.is_string() ? href.get<std::string>() : "");
    log(txt::download_iniciado(prefixo));
    // Daqui em diante a linha termina (com o arquivo ou com a falha) mesmo que o cancelamento chegue.
    esperar(3);

    // Uma página de erro ou o login no lugar do arquivo: a linha falhou; quem chamou volta para a lista.
    if (!lista_presente()) return falha_da_linha(notas_processadas);

    // Depois da pausa fixa, continua observando a pasta até o mesmo limite das esperas.
    auto download =
        aguardar_download(coleta_->pasta_xml, nomes_antes, chave, std::chrono::milliseconds(opcoes_.limite_espera_ms));
    if (download.tipo != ResultadoDownload::Tipo::concluido) {
        // Arquivo sem dono não é sucesso: não conta como baixado.
        falha_da_linha(notas_processadas, download.tipo == ResultadoDownload::Tipo::nao_concluido
                                              ? txt::download_nao_concluido(prefixo)
                                              : txt::download_ambiguo(prefixo, download.candidatos));
        return fechar_popover_sem_falhar();
    }
    log(txt::arquivo_baixado(prefixo, download.arquivo));
    // Um XML sem a situação e a competência não é uma nota processada: a linha falha e o arquivo fica como chegou.
    if (const auto anotacao = Coleta::anotar(download.arquivo, situacao, competencia); !anotacao) {
        falha_da_linha(notas_processadas, texto::anotacao_falhou(prefixo, download.arquivo, anotacao.motivo()));
        return fechar_popover_sem_falhar();
    }
    log(txt::tags_adicionadas(prefixo));

    enviar_escape_ao_corpo();
    esperar(1);
    ++coleta_->relatorio.arquivos_baixados;
    ++notas_processadas;
    log(txt::processado(notas_processadas, coleta_->relatorio.arquivos_baixados));
}

// O navegador ainda mostra a lista do tipo escolhido (e não uma página de erro, o login ou outra coisa).
bool FontePortal::lista_presente() {
    try {
        return caminho_do_endereco(sessao_->url_atual()) == variante_.href_menu;
    } catch (const wd::ErroWebDriver&) {
        return true;  // sem como saber: a próxima linha descobre
    }
}

// Endereço da página atual da lista, com o mesmo filtro: o portal aceita datainicio, datafim e pg na consulta.
std::string FontePortal::url_da_lista() const {
    const Periodo& periodo = coleta_->pedido.periodo;
    return url_base_ + variante_.href_menu + "?datainicio=" + wd::codificar_para_url(periodo.inicio.br()) +
           "&datafim=" + wd::codificar_para_url(periodo.fim.br()) + "&pg=" + std::to_string(coleta_->relatorio.paginas);
}

void FontePortal::voltar_para_a_lista(wd::Espera& espera, const std::string& prefixo) {
    const bool no_login = caminho_do_endereco(sessao_->url_atual()).find("/Login") != std::string::npos;
    log(no_login ? txt::voltando_do_login(prefixo) : txt::voltando_da_pagina_de_erro(prefixo));
    sessao_->navegar(url_da_lista());
    try {
        espera.ate_presente(wd::Por::css(CSS_ICONE_LINHA));
        if (lista_presente()) return;
    } catch (const wd::ErroWebDriver&) {  // inclusive a espera esgotada: a lista não voltou
    }
    throw FimAntecipado(txt::sessao_encerrada(), true);
}

// Escape no corpo da página fecha o popover aberto.
void FontePortal::enviar_escape_ao_corpo() {
    sessao_->encontrar(wd::Por::tag("body")).enviar_teclas(wd::TECLA_ESCAPE);
}

void FontePortal::fechar_popover_sem_falhar() {
    try {
        enviar_escape_ao_corpo();
    } catch (const wd::ErroWebDriver&) {
    }
}

}  // namespace quorvex
