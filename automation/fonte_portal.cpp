#include "automation/fonte_portal.h"

#include <chrono>
#include <thread>

#include "automation/detalhes_execucao.h"
#include "automation/textos_portal.h"
#include "automation/webdriver/obter_chromedriver.h"
#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

#ifndef QUORVEX_PORTAL_URL
#define QUORVEX_PORTAL_URL "https://www.nfse.gov.br"
#endif

namespace quorvex {

namespace wd = quorvex::webdriver;
namespace txt = quorvex::texto_portal;
using namespace quorvex::portal;

FontePortal::FontePortal(const OpcoesExecucao& opcoes, TipoNota tipo_nota)
    : opcoes_(opcoes), variante_(variante_de(tipo_nota)) {
    url_base_ = opcoes_.url_portal.empty() ? std::string(QUORVEX_PORTAL_URL) : opcoes_.url_portal;
    while (!url_base_.empty() && url_base_.back() == '/') url_base_.pop_back();
}

FontePortal::~FontePortal() = default;

bool FontePortal::esperar(int segundos) const {
    if (opcoes_.pausar) {
        opcoes_.pausar(segundos);
        return coleta_->cancelado();
    }
    if (coleta_->cancelamento == nullptr) {
        std::this_thread::sleep_for(std::chrono::seconds(segundos));
        return false;
    }
    return coleta_->cancelamento->esperar(std::chrono::seconds(segundos));
}

void FontePortal::pausar(int segundos) const {
    if (esperar(segundos)) throw Cancelada{};
}

void FontePortal::avisar(Fase fase) {
    const RelatorioExecucao& r = coleta_->relatorio;
    Progresso p;
    p.fase = fase;
    p.pagina = r.paginas;
    p.processadas = r.arquivos_baixados + r.linhas_com_falha;
    p.nota = p.processadas + (fase == Fase::nota ? 1 : 0);
    p.falhas = r.linhas_com_falha;
    p.total = r.notas_na_fonte;
    coleta_->registro.progresso(p);
}

void FontePortal::iniciar(Coleta& coleta) {
    coleta_ = &coleta;
    avisar(Fase::login);
    wd::OpcoesNavegador navegador;
    navegador.argumentos = {"--start-maximized", "--disable-notifications"};
    navegador.argumentos.insert(navegador.argumentos.end(), opcoes_.argumentos_extras.begin(),
                                opcoes_.argumentos_extras.end());
    navegador.prefs = {{"download.default_directory", texto_utf8(coleta.pasta_xml)},
                       {"download.prompt_for_download", false},
                       {"download.directory_upgrade", true},
                       {"safebrowsing.enabled", true}};
    navegador.binario = opcoes_.navegador;
    // O chromedriver da versão do Chrome: ao lado do programa, no PATH, em drivers/ ou baixado na hora.
    navegador.chromedriver =
        wd::chromedriver_para_execucao(opcoes_.navegador, [this](const std::string& m) { log(m); });
    sessao_ = wd::Sessao::iniciar(navegador);
}

DescricaoFonte FontePortal::descricao() const {
    DescricaoFonte d;
    d.erro_dispensa_conclusao = false;  // o que já foi baixado ainda é convertido (e conferido com a contagem)
    d.anuncia_conversao_sem_arquivos = true;
    return d;
}

std::string FontePortal::linha_de_erro(const std::string& erro) const {
    return txt::erro_da_coleta(erro);
}

std::string FontePortal::arquivos_sem_conversao(int arquivos) const {
    return txt::arquivos_sem_conversao(arquivos);
}

void FontePortal::coletar(Coleta& coleta) {
    coleta_ = &coleta;
    executar_coleta();
}

void FontePortal::fechar(Coleta& coleta, bool navegador_perdido) {
    coleta_ = &coleta;
    if (!sessao_) return;
    try {
        sessao_->sair();
    } catch (const NavegadorPerdido& e) {
        // Já sem navegador não há o que fechar: no fim esperado de uma coleta interrompida (navegador perdido,
        // cancelamento) isso não é erro; numa coleta completa a falha ao fechar chega ao chamador, como sempre.
        if (!navegador_perdido && !coleta.cancelado()) throw ErroQuorvex(e.what());
        console(e.what());  // o detalhe, para o diagnóstico
        return;
    } catch (const wd::ErroWebDriver&) {
        // O destrutor da sessão ainda encerra os processos.
        if (navegador_perdido) return;
        throw;
    }
    log(txt::navegador_fechado());
}

void FontePortal::executar_coleta() {
    abrir_portal_e_esperar_login();
    wd::Espera espera(*sessao_, std::chrono::milliseconds(opcoes_.limite_espera_ms), std::chrono::milliseconds(100),
                      [this] { verificar_cancelamento(); });

    // Aviso ao sair da página, instalado uma vez na página mostrada depois do login.
    sessao_->executar_script(SCRIPT_AVISO_DE_SAIDA, nlohmann::json::array({txt::AVISO_SAIDA}));

    const std::string rotulo = variante_.rotulo_menu;
    log(txt::procurando_link(rotulo));
    espera.ate_clicavel(wd::Por::css(css_link_do_menu(variante_))).clicar();
    // O clique sai da página que tem o aviso de saída. O chromedriver atual já aceita o diálogo "beforeunload"
    // sozinho (padrão do WebDriver); um driver que o deixe aberto o recebe aceito aqui.
    sessao_->aceitar_alerta();
    log(txt::clicou(rotulo));
    avisar(Fase::filtro);
    pausar(3);

    aplicar_filtro(espera);
    capturar_total_registros(espera);
    coletar_paginas(espera);
}

void FontePortal::aplicar_filtro(wd::Espera& espera) {
    const Periodo& periodo = coleta_->pedido.periodo;
    informar(variante_.titulo_pagina.saida, variante_.titulo_pagina.texto + sessao_->titulo());
    informar(variante_.cabecalho_filtro.saida, variante_.cabecalho_filtro.texto);

    definir_data(espera, "datainicio", periodo.inicio.br());
    console(txt::data_inicio(periodo.inicio.br()));
    definir_data(espera, "datafim", periodo.fim.br());
    informar(variante_.saida_data_fim, txt::data_fim(periodo.fim.br()));

    informar(variante_.etapas_filtro, txt::CLICANDO_FILTRAR);
    espera.ate_clicavel(wd::Por::xpath(XPATH_BOTAO_FILTRAR)).clicar();
    informar(variante_.etapas_filtro, txt::FILTRO_APLICADO);
    pausar(3);
    informar(variante_.etapas_filtro, txt::PAGINA_FILTRADA);
}

// Abre a página de login e espera a pessoa entrar: segue assim que o menu do tipo escolhido aparece.
void FontePortal::abrir_portal_e_esperar_login() {
    const std::string url = url_base_ + CAMINHO_LOGIN;
    log(txt::acessando(url));
    sessao_->navegar(url);
    pausar(2);
    log(txt::pagina_carregada());
    log(txt::titulo_da_pagina(sessao_->titulo()));
    for (const auto& l : txt::acao_necessaria()) log(l);
    log(txt::aguardando_login(opcoes_.limite_login));

    using relogio = std::chrono::steady_clock;
    const auto inicio = relogio::now();
    const auto prazo = inicio + opcoes_.limite_login;
    auto proximo_aviso = inicio + AVISO_LOGIN_A_CADA;
    for (;;) {
        verificar_cancelamento();
        if (menu_presente()) return;
        const auto agora = relogio::now();
        if (agora >= prazo) {
            throw FimAntecipado(txt::login_nao_concluido(opcoes_.limite_login), false);
        }
        if (agora >= proximo_aviso) {
            log(txt::lembrete_login(std::chrono::duration_cast<std::chrono::milliseconds>(prazo - agora)));
            proximo_aviso += AVISO_LOGIN_A_CADA;
        }
        const auto pausa = std::min<relogio::duration>(opcoes_.intervalo_login, prazo - agora);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pausa) + std::chrono::milliseconds(1);
        const Cancelamento* c = coleta_->cancelamento;
        if (c != nullptr ? c->esperar(ms) : (std::this_thread::sleep_for(ms), false)) throw Cancelada{};
    }
}

// O link do menu do tipo escolhido está na página (a pessoa já entrou).
bool FontePortal::menu_presente() {
    try {
        return !sessao_->encontrar_todos(wd::Por::css(css_link_do_menu(variante_))).empty();
    } catch (const wd::ErroWebDriver&) {
        // Página trocando durante o login: tenta de novo na próxima consulta.
        return false;
    }
}

void FontePortal::definir_data(wd::Espera& espera, const char* id, const std::string& valor) {
    auto campo = espera.ate_presente(wd::Por::id(id));
    sessao_->executar_script(SCRIPT_DEFINIR_VALOR, nlohmann::json::array({campo.como_json(), valor}));
}

void FontePortal::capturar_total_registros(wd::Espera& espera) {
    try {
        std::string texto = espera.ate_presente(wd::Por::css(CSS_TOTAL_REGISTROS)).texto();
        if (auto total = extrair_total_registros(texto)) {
            coleta_->relatorio.notas_na_fonte = *total;
            for (const auto& l : txt::total_encontrado(*total)) log(l);
        } else {
            log(txt::total_nao_identificado(texto));
        }
    } catch (const ErroQuorvex& e) {
        log(txt::erro_total(e.what()));
    }
}

}  // namespace quorvex
