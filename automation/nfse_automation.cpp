#include "automation/nfse_automation.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "automation/detalhes_execucao.h"
#include "automation/webdriver/obter_chromedriver.h"
#include "automation/webdriver/webdriver.h"
#include "conversion/conversao_da_execucao.h"
#include "conversion/formatos.h"
#include "conversion/status_annotation.h"
#include "workfolder/path_helper.h"

#ifndef QUORVEX_PORTAL_URL
#define QUORVEX_PORTAL_URL "https://www.nfse.gov.br"
#endif

namespace quorvex {

namespace fs = std::filesystem;
namespace wd = quorvex::webdriver;

namespace {

const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;
constexpr int NOTAS_POR_PAGINA = 15;
constexpr auto AVISO_LOGIN_A_CADA = std::chrono::seconds(30);
const char* const CAMINHO_LOGIN = "/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional";
const char* const AVISO_SAIDA =
    "⚠️ ATENÇÃO: O download das notas fiscais ainda está em andamento! Tem certeza que deseja sair?";
const char* const XPATH_BOTAO_FILTRAR = "//button[@type='submit' and contains(@class, 'btn-primary')]";
const char* const XPATH_LINK_DOWNLOAD =
    "//div[contains(@class, 'popover') and contains(@style, 'display: block')]"
    "//a[starts-with(@href, '/EmissorNacional/Notas/Download/NFSe/')]"
    "//img[@src='/EmissorNacional/img/op-xml.svg']/parent::a";
const char* const CSS_ICONE_LINHA = "a.icone-trigger";

// A linha do ícone (primeiro "tr" entre os ancestrais, em ordem de documento), a situação e a competência.
const char* const SCRIPT_VALORES_DA_LINHA = R"JS(
const icone = arguments[0];
const linha = document.evaluate('./ancestor::tr', icone, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
    .singleNodeValue;
if (!linha) return {erro: 'no such element: Unable to locate element: xpath ./ancestor::tr'};
const img = linha.querySelector('td.td-situacao img[data-original-title]');
if (!img) return {erro: 'no such element: Unable to locate element: css selector td.td-situacao img[data-original-title]'};
const celula = linha.querySelector('td.td-competencia');
return {situacao: img.getAttribute('data-original-title'), competencia: celula ? celula.innerText : null};
)JS";

// Onde uma linha da execução aparece: no log (saída padrão e painel) ou só na saída padrão.
enum class Saida { registro, console };

struct Linha {
    const char* texto;
    Saida saida;
};

// As duas espécies de nota diferem só nesta tabela.
struct VarianteNota {
    TipoNota tipo;
    const char* href_menu;
    const char* rotulo_menu;
    Linha titulo_pagina;  // seguida do título
    Linha cabecalho_filtro;
    Saida saida_data_fim;   // onde vai a linha "Data fim definida: ..."
    Saida etapas_filtro;    // "Clicando no botão 'Filtrar'...", "Filtro aplicado...", "Página filtrada..."
    bool proxima_numerada;  // o link "Próxima" precisa conter "pg={n}"
};

const VarianteNota VARIANTES[] = {
    {TipoNota::emitidas,
     "/EmissorNacional/Notas/Emitidas",
     "NFS-e Emitidas",
     {"📄 Página atual: ", Saida::registro},
     {"\n📝 Preenchendo filtros de data...", Saida::registro},
     Saida::console,
     Saida::console,
     true},
    {TipoNota::recebidas,
     "/EmissorNacional/Notas/Recebidas",
     "NFS-e Recebidas",
     {"Página atual: ", Saida::console},
     {"\nPreenchendo filtros de data...", Saida::console},
     Saida::registro,
     Saida::registro,
     false},
};

// Fins antecipados da execução; a linha que explica cada um já foi registrada onde ele nasce.
struct FimAntecipado {
    bool pular_conversao;  // a coleta ficou pela metade: converter apagaria os arquivos pela divergência
};

std::string aparar(const std::string& s) {
    const char* brancos = " \t\r\n\f\v";
    auto ini = s.find_first_not_of(brancos);
    if (ini == std::string::npos) return {};
    return s.substr(ini, s.find_last_not_of(brancos) - ini + 1);
}

std::string juntar(const std::vector<std::string>& nomes) {
    std::string r;
    for (const auto& n : nomes) r += (r.empty() ? "" : ", ") + n;
    return r;
}

// Caminho de um endereço absoluto, sem esquema, host, consulta e fragmento ("http://h:1/a/b?x" -> "/a/b").
std::string caminho_do_endereco(const std::string& url) {
    std::string resto = url.substr(0, url.find_first_of("?#"));
    const auto esquema = resto.find("://");
    if (esquema != std::string::npos) {
        const auto barra = resto.find('/', esquema + 3);
        resto = barra == std::string::npos ? "/" : resto.substr(barra);
    }
    return resto;
}

// "5 minutos", "1 minuto", "90 segundos": o limite do login como a pessoa o lê.
std::string descrever_duracao(std::chrono::milliseconds duracao) {
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(duracao).count();
    if (segundos >= 60 && segundos % 60 == 0) {
        const auto minutos = segundos / 60;
        return std::to_string(minutos) + (minutos == 1 ? " minuto" : " minutos");
    }
    return std::to_string(segundos) + (segundos == 1 ? " segundo" : " segundos");
}

// "4:30": minutos e segundos que faltam.
std::string minutos_e_segundos(std::chrono::milliseconds restante) {
    // Arredonda para cima: logo depois de 30 s de espera, faltam "4:30", não "4:29".
    const auto total = std::max<long long>(0, (restante.count() + 999) / 1000);
    const auto segundos = total % 60;
    return std::to_string(total / 60) + ":" + (segundos < 10 ? "0" : "") + std::to_string(segundos);
}

const VarianteNota& variante_de(TipoNota tipo) {
    return tipo == TipoNota::emitidas ? VARIANTES[0] : VARIANTES[1];
}

class Execucao {
  public:
    Execucao(const VarianteNota& variante, Registro& registro, bool apenas_xml, const OpcoesExecucao& opcoes,
             const Cancelamento* cancelamento)
        : variante_(variante),
          registro_(registro),
          apenas_xml_(apenas_xml),
          opcoes_(opcoes),
          cancelamento_(cancelamento),
          pasta_base_(opcoes.pasta_base ? *opcoes.pasta_base : get_base_dir()) {
        std::string url_base = opcoes_.url_portal.empty() ? std::string(QUORVEX_PORTAL_URL) : opcoes_.url_portal;
        while (!url_base.empty() && url_base.back() == '/') url_base.pop_back();
        url_base_ = url_base;
    }

    RelatorioExecucao executar(const std::string& data_inicio, const std::string& data_fim);

  private:
    void log(const std::string& mensagem) const { registro_.linha(mensagem); }
    void console(const std::string& mensagem) const { registro_.console(mensagem); }
    void informar(Saida saida, const std::string& mensagem) const {
        saida == Saida::registro ? log(mensagem) : console(mensagem);
    }
    bool cancelado() const { return cancelamento_ != nullptr && cancelamento_->pedido(); }
    void verificar_cancelamento() const {
        if (cancelado()) throw Cancelada{};
    }
    // Pausa que o cancelamento encurta; devolve true quando foi cancelada.
    bool esperar(int segundos) const;
    // Pausa num ponto seguro: o cancelamento encerra a execução aqui.
    void pausar(int segundos) const {
        if (esperar(segundos)) throw Cancelada{};
    }
    void avisar(Fase fase);

    struct FimDaColeta {
        bool interrompida = false;
        bool navegador_perdido = false;
    };

    std::unique_ptr<wd::Sessao> iniciar_navegador() const;
    FimDaColeta coletar_tratando_falhas();
    void fechar_navegador(bool navegador_perdido);
    void executar_coleta(const std::string& data_inicio, const std::string& data_fim);
    void abrir_portal_e_esperar_login();
    bool menu_presente();
    void definir_data(wd::Espera& espera, const char* id, const std::string& valor);
    void capturar_total_registros(wd::Espera& espera);
    void coletar_paginas(wd::Espera& espera);
    bool ir_para_proxima_pagina();
    bool processar_linha(wd::Espera& espera, int& notas_processadas);
    void baixar_linha(wd::Espera& espera, const wd::Elemento& icone, const std::string& prefixo,
                      int& notas_processadas);
    void registrar_falha_da_linha();
    bool lista_presente();
    void voltar_para_a_lista(wd::Espera& espera, const std::string& prefixo);
    std::string url_da_lista() const;
    void enviar_escape_ao_corpo();
    void fechar_popover_sem_falhar();
    void concluir();

    const VarianteNota& variante_;
    Registro& registro_;
    bool apenas_xml_;
    const OpcoesExecucao& opcoes_;
    const Cancelamento* cancelamento_;
    fs::path pasta_base_;
    std::string url_base_;
    fs::path pasta_download_;
    std::string data_inicio_, data_fim_;
    std::unique_ptr<wd::Sessao> sessao_;
    int total_registros_esperado_ = 0;
    int total_arquivos_baixados_ = 0;
    int pagina_atual_ = 0;
    RelatorioExecucao relatorio_;
};

bool Execucao::esperar(int segundos) const {
    if (opcoes_.pausar) {
        opcoes_.pausar(segundos);
        return cancelado();
    }
    if (cancelamento_ == nullptr) {
        std::this_thread::sleep_for(std::chrono::seconds(segundos));
        return false;
    }
    return cancelamento_->esperar(std::chrono::seconds(segundos));
}

void Execucao::avisar(Fase fase) {
    Progresso p;
    p.fase = fase;
    p.pagina = pagina_atual_;
    p.processadas = total_arquivos_baixados_ + relatorio_.linhas_com_falha;
    p.nota = p.processadas + (fase == Fase::nota ? 1 : 0);
    p.falhas = relatorio_.linhas_com_falha;
    p.total = total_registros_esperado_;
    registro_.progresso(p);
}

std::unique_ptr<wd::Sessao> Execucao::iniciar_navegador() const {
    wd::OpcoesNavegador navegador;
    navegador.argumentos = {"--start-maximized", "--disable-notifications"};
    navegador.argumentos.insert(navegador.argumentos.end(), opcoes_.argumentos_extras.begin(),
                                opcoes_.argumentos_extras.end());
    navegador.prefs = {{"download.default_directory", texto_utf8(pasta_download_)},
                       {"download.prompt_for_download", false},
                       {"download.directory_upgrade", true},
                       {"safebrowsing.enabled", true}};
    navegador.binario = opcoes_.navegador;
    // O chromedriver da versão do Chrome: ao lado do programa, no PATH, em drivers/ ou baixado na hora.
    navegador.chromedriver =
        wd::chromedriver_para_execucao(opcoes_.navegador, [this](const std::string& m) { log(m); });
    return wd::Sessao::iniciar(navegador);
}

RelatorioExecucao Execucao::executar(const std::string& data_inicio, const std::string& data_fim) {
    data_inicio_ = data_inicio;
    data_fim_ = data_fim;
    log("\n📅 Período configurado: " + data_inicio + " até " + data_fim);

    log("\n🧹 Limpando pasta XML...");
    int removidos = clean_xml_folder(pasta_base_, registro_);
    if (removidos > 0)
        log("✓ " + std::to_string(removidos) + " arquivo(s) XML anterior(es) removido(s)");
    else
        log("✓ Pasta XML já estava limpa");

    // Falha ao criar a pasta e ao abrir o navegador chegam ao chamador.
    pasta_download_ = ensure_xml_folder_exists(pasta_base_);
    log("📁 Pasta de download: " + texto_utf8(pasta_download_));
    avisar(Fase::login);
    sessao_ = iniciar_navegador();

    const FimDaColeta fim = coletar_tratando_falhas();
    fechar_navegador(fim.navegador_perdido);

    relatorio_.notas_na_fonte = total_registros_esperado_;
    relatorio_.arquivos_baixados = total_arquivos_baixados_;
    relatorio_.paginas = pagina_atual_;
    if (relatorio_.cancelada) {
        anunciar_cancelamento(total_arquivos_baixados_, pasta_download_, registro_);
    } else if (!fim.interrompida) {
        concluir();
    }
    return relatorio_;
}

// A coleta com a linha de cada fim anormal. Navegador fechado, sessão do portal encerrada ou cancelamento
// interrompem: os arquivos ficam e não há conversão.
Execucao::FimDaColeta Execucao::coletar_tratando_falhas() {
    FimDaColeta fim;
    try {
        executar_coleta(data_inicio_, data_fim_);
    } catch (const Cancelada&) {
        relatorio_.cancelada = true;
        fim.interrompida = true;
    } catch (const FimAntecipado& antecipado) {
        relatorio_.com_erro = true;
        fim.interrompida = antecipado.pular_conversao;
    } catch (const wd::ErroWebDriver& e) {
        relatorio_.com_erro = true;
        if (e.navegador_perdido()) {
            log("❌ O navegador foi fechado durante a execução. Os arquivos já baixados ficam na pasta XML.");
            fim.interrompida = fim.navegador_perdido = true;
        } else {
            log(std::string("❌ Erro durante a automação: ") + e.what());
        }
    } catch (const std::exception& e) {
        log(std::string("❌ Erro durante a automação: ") + e.what());
        relatorio_.com_erro = true;
    } catch (...) {
        log("❌ Erro durante a automação: erro desconhecido");
        relatorio_.com_erro = true;
    }
    return fim;
}

void Execucao::fechar_navegador(bool navegador_perdido) {
    if (navegador_perdido) {
        // A sessão já não existe: o fechamento só pode falhar; os processos são encerrados de qualquer forma.
        try {
            sessao_->sair();
        } catch (const std::exception&) {
        }
        return;
    }
    // Falha ao fechar o navegador chega ao chamador (o destrutor da sessão ainda encerra os processos).
    sessao_->sair();
    log("✓ Navegador fechado.");
}

void Execucao::executar_coleta(const std::string& data_inicio, const std::string& data_fim) {
    abrir_portal_e_esperar_login();
    wd::Espera espera(*sessao_, std::chrono::milliseconds(opcoes_.limite_espera_ms), std::chrono::milliseconds(100),
                      [this] { verificar_cancelamento(); });

    // Aviso ao sair da página, instalado uma vez na página mostrada depois do login.
    sessao_->executar_script("const aviso = arguments[0]; window.onbeforeunload = function () { return aviso; };",
                             nlohmann::json::array({AVISO_SAIDA}));

    const std::string rotulo = variante_.rotulo_menu;
    log("🔍 Procurando o link '" + rotulo + "'...");
    espera.ate_clicavel(wd::Por::css(std::string("a[href=\"") + variante_.href_menu + "\"]")).clicar();
    // O clique sai da página que tem o aviso de saída. O chromedriver atual já aceita o diálogo "beforeunload"
    // sozinho (padrão do WebDriver); um driver que o deixe aberto o recebe aceito aqui.
    sessao_->aceitar_alerta();
    log("✓ Clicou em '" + rotulo + "' com sucesso!");
    avisar(Fase::filtro);
    pausar(3);

    informar(variante_.titulo_pagina.saida, variante_.titulo_pagina.texto + sessao_->titulo());
    informar(variante_.cabecalho_filtro.saida, variante_.cabecalho_filtro.texto);

    definir_data(espera, "datainicio", data_inicio);
    console("Data início definida: " + data_inicio);
    definir_data(espera, "datafim", data_fim);
    informar(variante_.saida_data_fim, "Data fim definida: " + data_fim);

    informar(variante_.etapas_filtro, "Clicando no botão 'Filtrar'...");
    espera.ate_clicavel(wd::Por::xpath(XPATH_BOTAO_FILTRAR)).clicar();
    informar(variante_.etapas_filtro, "Filtro aplicado com sucesso!");
    pausar(3);
    informar(variante_.etapas_filtro, "Página filtrada carregada!");

    capturar_total_registros(espera);

    coletar_paginas(espera);
    if (!apenas_xml_) {
        log("\n" + SEPARADOR);
        log("CONVERSÃO PARA EXCEL");
        log(SEPARADOR);
    }
}

// Abre a página de login e espera a pessoa entrar: segue assim que o menu do tipo escolhido aparece.
void Execucao::abrir_portal_e_esperar_login() {
    const std::string url = url_base_ + CAMINHO_LOGIN;
    log("🌐 Acessando: " + url);
    sessao_->navegar(url);
    pausar(2);
    log("✓ Página carregada com sucesso!");
    log("📄 Título da página: " + sessao_->titulo());

    log("\n📌 AÇÃO NECESSÁRIA:");
    log("   Por favor, faça o login na página:");
    log("   - Use seu usuário e senha, OU");
    log("   - Clique em 'Acesso via certificado digital' se tiver certificado");
    log("\n⏳ Aguardando até " + descrever_duracao(opcoes_.limite_login) + " para você fazer o login...");

    using relogio = std::chrono::steady_clock;
    const auto inicio = relogio::now();
    const auto prazo = inicio + opcoes_.limite_login;
    auto proximo_aviso = inicio + AVISO_LOGIN_A_CADA;
    for (;;) {
        verificar_cancelamento();
        if (menu_presente()) return;
        const auto agora = relogio::now();
        if (agora >= prazo) {
            log("❌ Login não concluído em " + descrever_duracao(opcoes_.limite_login) +
                ". Faça o login e inicie novamente.");
            throw FimAntecipado{false};
        }
        if (agora >= proximo_aviso) {
            log("⏳ Aguardando login… " +
                minutos_e_segundos(std::chrono::duration_cast<std::chrono::milliseconds>(prazo - agora)) +
                " restantes");
            proximo_aviso += AVISO_LOGIN_A_CADA;
        }
        const auto pausa = std::min<relogio::duration>(opcoes_.intervalo_login, prazo - agora);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pausa) + std::chrono::milliseconds(1);
        if (cancelamento_ != nullptr ? cancelamento_->esperar(ms) : (std::this_thread::sleep_for(ms), false))
            throw Cancelada{};
    }
}

// O link do menu do tipo escolhido está na página (a pessoa já entrou).
bool Execucao::menu_presente() {
    try {
        return !sessao_->encontrar_todos(wd::Por::css(std::string("a[href=\"") + variante_.href_menu + "\"]")).empty();
    } catch (const wd::ErroWebDriver& e) {
        // Página trocando durante o login: tenta de novo na próxima consulta.
        if (e.navegador_perdido()) throw;
        return false;
    }
}

void Execucao::definir_data(wd::Espera& espera, const char* id, const std::string& valor) {
    auto campo = espera.ate_presente(wd::Por::id(id));
    sessao_->executar_script("arguments[0].value = arguments[1];", nlohmann::json::array({campo.como_json(), valor}));
}

void Execucao::capturar_total_registros(wd::Espera& espera) {
    try {
        std::string texto = espera.ate_presente(wd::Por::css("div.col-md-12.descricao")).texto();
        if (auto total = extrair_total_registros(texto)) {
            total_registros_esperado_ = *total;
            log("\n📊 Total de registros encontrados: " + std::to_string(*total));
            log("⚠️  IMPORTANTE: Serão baixados " + std::to_string(*total) + " arquivo(s) XML");
        } else {
            log("⚠️  Não foi possível identificar o total de registros: " + texto);
        }
    } catch (const wd::ErroWebDriver& e) {
        if (e.navegador_perdido()) throw;
        log(std::string("⚠️  Erro ao capturar total de registros: ") + e.what());
    } catch (const Cancelada&) {
        throw;
    } catch (const std::exception& e) {
        log(std::string("⚠️  Erro ao capturar total de registros: ") + e.what());
    }
}

void Execucao::coletar_paginas(wd::Espera& espera) {
    pagina_atual_ = 1;
    for (;;) {
        log("\n" + SEPARADOR);
        log("PROCESSANDO PÁGINA " + std::to_string(pagina_atual_));
        log(SEPARADOR);
        avisar(Fase::pagina);
        pausar(3);
        log("Buscando notas na página " + std::to_string(pagina_atual_) + "...");

        int notas_processadas = 0;
        while (notas_processadas < NOTAS_POR_PAGINA && processar_linha(espera, notas_processadas)) {
        }
        verificar_cancelamento();
        if (!ir_para_proxima_pagina()) break;
    }

    log("\n" + SEPARADOR);
    log("PROCESSO FINALIZADO!");
    log(SEPARADOR);
    log("Não há mais páginas para processar.");
    log("Total de páginas processadas: " + std::to_string(pagina_atual_));
    log("Total de arquivos baixados: " + std::to_string(total_arquivos_baixados_));
    log("Arquivos salvos em: " + texto_utf8(pasta_download_));
}

// Procura o link "Próxima" e segue para a página seguinte. Só a ausência do link (ou o item desabilitado) quer
// dizer última página; qualquer outra falha fica registrada e torna a execução não limpa.
bool Execucao::ir_para_proxima_pagina() {
    const int n = pagina_atual_ + 1;
    std::optional<wd::Elemento> link;
    try {
        log("\nProcurando botão 'Próxima página'...");
        sessao_->executar_script("window.scrollTo(0, document.body.scrollHeight);");
        pausar(2);
        std::string xpath = "//a[@data-original-title='Próxima']";
        if (variante_.proxima_numerada)
            xpath = "//a[@data-original-title='Próxima' and contains(@href, 'pg=" + std::to_string(n) + "')]";
        link = sessao_->encontrar(wd::Por::xpath(xpath));
        auto classe = link->encontrar(wd::Por::xpath("./parent::li")).atributo("class").value_or("");
        if (classe.find("disabled") != std::string::npos) {
            log("Botão de próxima página está desabilitado. Última página alcançada.");
            return false;
        }
    } catch (const wd::ErroWebDriver& e) {
        if (e.navegador_perdido()) throw;
        if (e.codigo() == "no such element") return false;  // sem link: fim da coleta
        log(std::string("❌ Erro ao procurar a próxima página: ") + e.what());
        relatorio_.com_erro = true;
        return false;
    }
    try {
        sessao_->executar_script("arguments[0].click();", nlohmann::json::array({link->como_json()}));
    } catch (const wd::ErroWebDriver& e) {
        if (e.navegador_perdido()) throw;
        log(std::string("❌ Erro ao ir para a próxima página: ") + e.what());
        relatorio_.com_erro = true;
        return false;
    }
    log("✓ Navegando para página " + std::to_string(n) + "...");
    pagina_atual_ = n;
    pausar(3);
    return true;
}

void Execucao::registrar_falha_da_linha() {
    relatorio_.com_erro = true;
    ++relatorio_.linhas_com_falha;
}

// Processa a linha de índice notas_processadas; devolve false quando a página acabou.
bool Execucao::processar_linha(wd::Espera& espera, int& notas_processadas) {
    verificar_cancelamento();
    const std::string k = std::to_string(notas_processadas + 1);
    const std::string prefixo = "[Nota " + k + "] ";
    try {
        auto icones = sessao_->encontrar_todos(wd::Por::css(CSS_ICONE_LINHA));
        if (notas_processadas >= static_cast<int>(icones.size())) {
            log("Processadas todas as " + std::to_string(icones.size()) + " notas disponíveis nesta página.");
            return false;
        }
        avisar(Fase::nota);
        baixar_linha(espera, icones[notas_processadas], prefixo, notas_processadas);
    } catch (const wd::ErroWebDriver& e) {
        if (e.navegador_perdido()) throw;
        log(prefixo + "Erro ao processar: " + e.what());
        registrar_falha_da_linha();
        fechar_popover_sem_falhar();
        ++notas_processadas;
    } catch (const Cancelada&) {
        throw;
    } catch (const std::exception& e) {
        log(prefixo + "Erro ao processar: " + e.what());
        registrar_falha_da_linha();
        fechar_popover_sem_falhar();
        ++notas_processadas;
    }
    // Uma resposta de erro (ou o login) no lugar do download tira o navegador da lista: volta para a mesma página.
    if (!lista_presente()) voltar_para_a_lista(espera, prefixo);
    avisar(Fase::nota);
    return true;
}

void Execucao::baixar_linha(wd::Espera& espera, const wd::Elemento& icone, const std::string& prefixo,
                            int& notas_processadas) {
    sessao_->executar_script("arguments[0].scrollIntoView({block: 'center'});",
                             nlohmann::json::array({icone.como_json()}));
    pausar(1);

    log("\n" + prefixo + "Capturando situação e competência...");
    std::string situacao, competencia;
    try {
        // Linha, imagem da situação e célula da competência numa só ida ao navegador.
        const auto valores =
            sessao_->executar_script(SCRIPT_VALORES_DA_LINHA, nlohmann::json::array({icone.como_json()}));
        if (valores.contains("erro")) throw std::runtime_error(valores["erro"].get<std::string>());
        situacao = valores["situacao"].get<std::string>();
        log(prefixo + "Situação: " + situacao);
        if (!valores["competencia"].is_string())
            throw std::runtime_error("no such element: Unable to locate element: css selector td.td-competencia");
        competencia = aparar(valores["competencia"].get<std::string>());
        log(prefixo + "Competência: " + competencia);
    } catch (const wd::ErroWebDriver& e) {
        if (e.navegador_perdido()) throw;
        situacao = "Situação não identificada";
        competencia = "Competência não identificada";
        log(prefixo + "⚠️  Não foi possível capturar a situação/competência: " + e.what());
    } catch (const std::exception& e) {
        situacao = "Situação não identificada";
        competencia = "Competência não identificada";
        log(prefixo + "⚠️  Não foi possível capturar a situação/competência: " + e.what());
    }

    log(prefixo + "Clicando no ícone de opções...");
    sessao_->executar_script("arguments[0].click();", nlohmann::json::array({icone.como_json()}));
    pausar(2);

    log(prefixo + "Procurando link 'Download XML'...");
    auto link = espera.ate_clicavel(wd::Por::xpath(XPATH_LINK_DOWNLOAD));
    const auto nomes_antes = listar_nomes_pasta(pasta_download_);
    // O script lê o href (como escrito na página) antes de clicar: a chave no fim do endereço identifica o
    // arquivo desta linha entre vários novos.
    const auto href =
        sessao_->executar_script("const href = arguments[0].getAttribute('href'); arguments[0].click(); return href;",
                                 nlohmann::json::array({link.como_json()}));
    const std::string chave = chave_do_link_download(href.is_string() ? href.get<std::string>() : "");
    log(prefixo + "Download iniciado!");
    // Daqui em diante a linha termina (com o arquivo ou com a falha) mesmo que o cancelamento chegue.
    esperar(3);

    // Uma página de erro ou o login no lugar do arquivo: a linha falhou; quem chamou volta para a lista.
    if (!lista_presente()) {
        registrar_falha_da_linha();
        ++notas_processadas;
        return;
    }

    // Depois da pausa fixa, continua observando a pasta até o mesmo limite das esperas.
    auto download =
        aguardar_download(pasta_download_, nomes_antes, chave, std::chrono::milliseconds(opcoes_.limite_espera_ms));
    if (download.tipo == ResultadoDownload::Tipo::nao_concluido) {
        log(prefixo + "⚠️  Download não concluído: nenhum arquivo novo na pasta");
        registrar_falha_da_linha();
        fechar_popover_sem_falhar();
        ++notas_processadas;
        return;
    }
    if (download.tipo == ResultadoDownload::Tipo::ambiguo) {
        // Arquivo sem dono não é sucesso: não conta como baixado.
        log(prefixo +
            "⚠️  Vários arquivos novos na pasta e nenhum identificado pela chave da nota; nenhum foi "
            "anotado: " +
            juntar(download.candidatos));
        registrar_falha_da_linha();
        fechar_popover_sem_falhar();
        ++notas_processadas;
        return;
    }
    log(prefixo + "Arquivo baixado: " + texto_utf8(download.arquivo.filename()));
    if (adicionar_situacao_xml(download.arquivo, situacao, competencia, registro_))
        log(prefixo + "✓ Tags <Situacao> e <Competencia> adicionadas ao XML");

    enviar_escape_ao_corpo();
    esperar(1);
    ++total_arquivos_baixados_;
    ++notas_processadas;
    log("[Nota " + std::to_string(notas_processadas) +
        "] ✓ Arquivo processado com sucesso! (Total: " + std::to_string(total_arquivos_baixados_) + ")");
}

// O navegador ainda mostra a lista do tipo escolhido (e não uma página de erro, o login ou outra coisa).
bool Execucao::lista_presente() {
    try {
        return caminho_do_endereco(sessao_->url_atual()) == variante_.href_menu;
    } catch (const wd::ErroWebDriver& e) {
        if (e.navegador_perdido()) throw;
        return true;  // sem como saber: a próxima linha descobre
    }
}

// Endereço da página atual da lista, com o mesmo filtro: o portal aceita datainicio, datafim e pg na consulta.
std::string Execucao::url_da_lista() const {
    return url_base_ + variante_.href_menu + "?datainicio=" + wd::codificar_para_url(data_inicio_) +
           "&datafim=" + wd::codificar_para_url(data_fim_) + "&pg=" + std::to_string(pagina_atual_);
}

void Execucao::voltar_para_a_lista(wd::Espera& espera, const std::string& prefixo) {
    const bool no_login = caminho_do_endereco(sessao_->url_atual()).find("/Login") != std::string::npos;
    if (no_login)
        log(prefixo + "⚠️  O portal voltou para a página de login (a sessão oscilou); voltando à lista…");
    else
        log(prefixo + "⚠️  O portal respondeu com uma página de erro; voltando à lista…");
    sessao_->navegar(url_da_lista());
    try {
        espera.ate_presente(wd::Por::css(CSS_ICONE_LINHA));
        if (lista_presente()) return;
    } catch (const wd::ErroWebDriver& e) {  // inclusive a espera esgotada: a lista não voltou
        if (e.navegador_perdido()) throw;
    }
    log("❌ A sessão do portal foi encerrada e a lista não pôde ser reaberta. Faça o login novamente e inicie uma nova "
        "execução; os arquivos já baixados ficam na pasta XML.");
    throw FimAntecipado{true};
}

// Escape no corpo da página fecha o popover aberto.
void Execucao::enviar_escape_ao_corpo() {
    sessao_->encontrar(wd::Por::tag("body")).enviar_teclas(wd::TECLA_ESCAPE);
}

void Execucao::fechar_popover_sem_falhar() {
    try {
        enviar_escape_ao_corpo();
    } catch (const wd::ErroWebDriver& e) {
        if (e.navegador_perdido()) throw;
    } catch (const std::exception&) {
    }
}

void Execucao::concluir() {
    if (!apenas_xml_ && total_arquivos_baixados_ > 0) avisar(Fase::conversao);
    const auto conversao = concluir_execucao(pasta_download_, total_registros_esperado_, pasta_base_, apenas_xml_,
                                             total_arquivos_baixados_, "baixado(s)", registro_);
    relatorio_.planilha = conversao.planilha;
    if (conversao.com_erro) relatorio_.com_erro = true;
}

}  // namespace

RelatorioExecucao iniciar_automacao_nfse(TipoNota tipo_nota, const std::string& data_inicio,
                                         const std::string& data_fim, bool apenas_xml, Registro& registro,
                                         const OpcoesExecucao& opcoes, const Cancelamento* cancelamento) {
    return Execucao(variante_de(tipo_nota), registro, apenas_xml, opcoes, cancelamento).executar(data_inicio, data_fim);
}

void encerrar_execucoes_ativas() noexcept {
    wd::encerrar_processos_ativos();
}

}  // namespace quorvex
