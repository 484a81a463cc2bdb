#include "nfse_automation.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "converter_xml_para_xlsx.h"
#include "detalhes_execucao.h"
#include "path_helper.h"
#include "status_annotation.h"
#include "webdriver.h"

#ifndef QUORVEX_PORTAL_URL
#define QUORVEX_PORTAL_URL "https://www.nfse.gov.br"
#endif

namespace quorvex {

namespace fs = std::filesystem;
namespace wd = quorvex::webdriver;

namespace {

const std::string SEPARADOR(60, '=');
constexpr int NOTAS_POR_PAGINA = 15;
const char* const CAMINHO_LOGIN = "/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional";
const char* const AVISO_SAIDA =
    "⚠️ ATENÇÃO: O download das notas fiscais ainda está em andamento! Tem certeza que deseja sair?";
const char* const XPATH_BOTAO_FILTRAR = "//button[@type='submit' and contains(@class, 'btn-primary')]";
const char* const XPATH_LINK_DOWNLOAD =
    "//div[contains(@class, 'popover') and contains(@style, 'display: block')]"
    "//a[starts-with(@href, '/EmissorNacional/Notas/Download/NFSe/')]"
    "//img[@src='/EmissorNacional/img/op-xml.svg']/parent::a";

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
    const char* tipo;
    const char* href_menu;
    const char* rotulo_menu;
    Linha titulo_pagina;  // seguida do título
    Linha cabecalho_filtro;
    Saida data_fim;
    Saida etapas_filtro;    // "Clicando no botão 'Filtrar'...", "Filtro aplicado...", "Página filtrada..."
    bool proxima_numerada;  // o link "Próxima" precisa conter "pg={n}"
};

const VarianteNota VARIANTES[] = {
    {"emitidas",
     "/EmissorNacional/Notas/Emitidas",
     "NFS-e Emitidas",
     {"📄 Página atual: ", Saida::registro},
     {"\n📝 Preenchendo filtros de data...", Saida::registro},
     Saida::console,
     Saida::console,
     true},
    {"recebidas",
     "/EmissorNacional/Notas/Recebidas",
     "NFS-e Recebidas",
     {"Página atual: ", Saida::console},
     {"\nPreenchendo filtros de data...", Saida::console},
     Saida::registro,
     Saida::registro,
     false},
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

class Execucao {
  public:
    Execucao(const VarianteNota& variante, const CallbackLog& callback_log, const CallbackExcel& callback_excel,
             bool apenas_xml, const OpcoesExecucao& opcoes)
        : variante_(variante),
          callback_log_(callback_log),
          callback_excel_(callback_excel),
          apenas_xml_(apenas_xml),
          opcoes_(opcoes),
          pasta_base_(opcoes.pasta_base ? *opcoes.pasta_base : get_base_dir()) {}

    bool executar(const std::string& data_inicio, const std::string& data_fim);

  private:
    void log(const std::string& mensagem) const {
        std::cout << mensagem << std::endl;
        if (callback_log_) callback_log_(mensagem);
    }
    static void console(const std::string& mensagem) { std::cout << mensagem << std::endl; }
    void informar(Saida saida, const std::string& mensagem) const {
        saida == Saida::registro ? log(mensagem) : console(mensagem);
    }
    void pausar(int segundos) const {
        if (opcoes_.pausar)
            opcoes_.pausar(segundos);
        else
            std::this_thread::sleep_for(std::chrono::seconds(segundos));
    }

    std::unique_ptr<wd::Sessao> iniciar_navegador() const;
    void automatizar(const std::string& data_inicio, const std::string& data_fim);
    void definir_data(wd::Espera& espera, const char* id, const std::string& valor);
    void capturar_total_registros(wd::Espera& espera);
    void coletar_paginas(wd::Espera& espera);
    bool processar_linha(wd::Espera& espera, int& notas_processadas);
    void enviar_escape_ao_corpo();
    void fechar_popover_sem_falhar();
    void aceitar_aviso_de_saida();
    void concluir();

    const VarianteNota& variante_;
    const CallbackLog& callback_log_;
    const CallbackExcel& callback_excel_;
    bool apenas_xml_;
    const OpcoesExecucao& opcoes_;
    fs::path pasta_base_;
    fs::path pasta_download_;
    std::unique_ptr<wd::Sessao> sessao_;
    int total_registros_esperado_ = 0;
    int total_arquivos_baixados_ = 0;
    // Resultado da execução: vira false a cada erro próprio registrado (automação, linha, conversão).
    bool limpa_ = true;
};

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
    return wd::Sessao::iniciar(navegador);
}

bool Execucao::executar(const std::string& data_inicio, const std::string& data_fim) {
    log("\n📅 Período configurado: " + data_inicio + " até " + data_fim);
    total_registros_esperado_ = 0;
    total_arquivos_baixados_ = 0;

    log("\n🧹 Limpando pasta XML...");
    int removidos = clean_xml_folder(pasta_base_);
    if (removidos > 0)
        log("✓ " + std::to_string(removidos) + " arquivo(s) XML anterior(es) removido(s)");
    else
        log("✓ Pasta XML já estava limpa");

    // Falha ao criar a pasta e ao abrir o navegador chegam ao chamador.
    pasta_download_ = ensure_xml_folder_exists(pasta_base_);
    log("📁 Pasta de download: " + texto_utf8(pasta_download_));
    sessao_ = iniciar_navegador();

    try {
        automatizar(data_inicio, data_fim);
    } catch (const std::exception& e) {
        log(std::string("❌ Erro durante a automação: ") + e.what());
        limpa_ = false;
    } catch (...) {
        log("❌ Erro durante a automação: erro desconhecido");
        limpa_ = false;
    }

    // Falha ao fechar o navegador chega ao chamador (o destrutor da sessão ainda encerra os processos).
    sessao_->sair();
    log("✓ Navegador fechado.");
    concluir();
    return limpa_;
}

void Execucao::automatizar(const std::string& data_inicio, const std::string& data_fim) {
    std::string url_base = opcoes_.url_portal.empty() ? std::string(QUORVEX_PORTAL_URL) : opcoes_.url_portal;
    while (!url_base.empty() && url_base.back() == '/') url_base.pop_back();
    const std::string url = url_base + CAMINHO_LOGIN;
    log("🌐 Acessando: " + url);
    sessao_->navegar(url);
    wd::Espera espera(*sessao_, std::chrono::milliseconds(opcoes_.limite_espera_ms));
    pausar(2);
    log("✓ Página carregada com sucesso!");
    log("📄 Título da página: " + sessao_->titulo());

    log("\n📌 AÇÃO NECESSÁRIA:");
    log("   Por favor, faça o login na página:");
    log("   - Use seu usuário e senha, OU");
    log("   - Clique em 'Acesso via certificado digital' se tiver certificado");
    log("\n⏳ Aguardando 30 segundos para você fazer o login...");
    pausar(30);

    // Aviso ao sair da página, instalado uma vez na página mostrada depois do login.
    sessao_->executar_script("const aviso = arguments[0]; window.onbeforeunload = function () { return aviso; };",
                             nlohmann::json::array({AVISO_SAIDA}));

    const std::string rotulo = variante_.rotulo_menu;
    log("🔍 Procurando o link '" + rotulo + "'...");
    espera.ate_clicavel(wd::Por::css(std::string("a[href=\"") + variante_.href_menu + "\"]")).clicar();
    aceitar_aviso_de_saida();
    log("✓ Clicou em '" + rotulo + "' com sucesso!");
    pausar(3);

    informar(variante_.titulo_pagina.saida, variante_.titulo_pagina.texto + sessao_->titulo());
    informar(variante_.cabecalho_filtro.saida, variante_.cabecalho_filtro.texto);

    definir_data(espera, "datainicio", data_inicio);
    console("Data início definida: " + data_inicio);
    definir_data(espera, "datafim", data_fim);
    informar(variante_.data_fim, "Data fim definida: " + data_fim);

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
    } catch (const std::exception& e) {
        log(std::string("⚠️  Erro ao capturar total de registros: ") + e.what());
    }
}

void Execucao::coletar_paginas(wd::Espera& espera) {
    int pagina_atual = 1;
    for (;;) {
        log("\n" + SEPARADOR);
        log("PROCESSANDO PÁGINA " + std::to_string(pagina_atual));
        log(SEPARADOR);
        pausar(3);
        log("Buscando notas na página " + std::to_string(pagina_atual) + "...");

        int notas_processadas = 0;
        while (notas_processadas < NOTAS_POR_PAGINA && processar_linha(espera, notas_processadas)) {
        }

        bool proxima = false;
        try {
            log("\nProcurando botão 'Próxima página'...");
            sessao_->executar_script("window.scrollTo(0, document.body.scrollHeight);");
            pausar(2);
            const int n = pagina_atual + 1;
            std::string xpath = "//a[@data-original-title='Próxima']";
            if (variante_.proxima_numerada)
                xpath = "//a[@data-original-title='Próxima' and contains(@href, 'pg=" + std::to_string(n) + "')]";
            auto link = sessao_->encontrar(wd::Por::xpath(xpath));
            auto classe = link.encontrar(wd::Por::xpath("./parent::li")).atributo("class").value_or("");
            if (classe.find("disabled") != std::string::npos) {
                log("Botão de próxima página está desabilitado. Última página alcançada.");
            } else {
                sessao_->executar_script("arguments[0].click();", nlohmann::json::array({link.como_json()}));
                log("✓ Navegando para página " + std::to_string(n) + "...");
                pagina_atual = n;
                pausar(3);
                proxima = true;
            }
        } catch (const std::exception&) {
            // Sem link (ou página inacessível): fim da coleta.
        }
        if (!proxima) break;
    }

    log("\n" + SEPARADOR);
    log("PROCESSO FINALIZADO!");
    log(SEPARADOR);
    log("Não há mais páginas para processar.");
    log("Total de páginas processadas: " + std::to_string(pagina_atual));
    log("Total de arquivos baixados: " + std::to_string(total_arquivos_baixados_));
    log("Arquivos salvos em: " + texto_utf8(pasta_download_));
}

// Processa a linha de índice notas_processadas; devolve false quando a página acabou.
bool Execucao::processar_linha(wd::Espera& espera, int& notas_processadas) {
    const std::string k = std::to_string(notas_processadas + 1);
    const std::string prefixo = "[Nota " + k + "] ";
    try {
        auto icones = sessao_->encontrar_todos(wd::Por::css("a.icone-trigger"));
        if (notas_processadas >= static_cast<int>(icones.size())) {
            log("Processadas todas as " + std::to_string(icones.size()) + " notas disponíveis nesta página.");
            return false;
        }
        const auto& icone = icones[notas_processadas];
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
        const auto href = sessao_->executar_script(
            "const href = arguments[0].getAttribute('href'); arguments[0].click(); return href;",
            nlohmann::json::array({link.como_json()}));
        const std::string chave = chave_do_link_download(href.is_string() ? href.get<std::string>() : "");
        log(prefixo + "Download iniciado!");
        pausar(3);

        // Depois da pausa fixa, continua observando a pasta até o mesmo limite das esperas.
        auto download =
            aguardar_download(pasta_download_, nomes_antes, chave, std::chrono::milliseconds(opcoes_.limite_espera_ms));
        if (download.tipo == ResultadoDownload::Tipo::nao_concluido) {
            log(prefixo + "⚠️  Download não concluído: nenhum arquivo novo na pasta");
            limpa_ = false;
            fechar_popover_sem_falhar();
            ++notas_processadas;
            return true;
        }
        if (download.tipo == ResultadoDownload::Tipo::ambiguo) {
            log(prefixo +
                "⚠️  Vários arquivos novos na pasta e nenhum identificado pela chave da nota; nenhum foi "
                "anotado: " +
                juntar(download.candidatos));
            limpa_ = false;
        } else {
            log(prefixo + "Arquivo baixado: " + texto_utf8(download.arquivo.filename()));
            if (adicionar_situacao_xml(download.arquivo, situacao, competencia))
                log(prefixo + "✓ Tags <Situacao> e <Competencia> adicionadas ao XML");
        }

        enviar_escape_ao_corpo();
        pausar(1);
        ++total_arquivos_baixados_;
        ++notas_processadas;
        log("[Nota " + std::to_string(notas_processadas) +
            "] ✓ Arquivo processado com sucesso! (Total: " + std::to_string(total_arquivos_baixados_) + ")");
    } catch (const std::exception& e) {
        log(prefixo + "Erro ao processar: " + e.what());
        limpa_ = false;
        fechar_popover_sem_falhar();
        ++notas_processadas;
    }
    return true;
}

// O clique no menu sai da página que tem o aviso de saída: o Chrome abre o diálogo "beforeunload". O chromedriver
// atual já o aceita sozinho (padrão do WebDriver para esse diálogo); um driver que o deixe aberto o recebe aceito aqui.
void Execucao::aceitar_aviso_de_saida() {
    try {
        sessao_->comando("POST", "/alert/accept");
    } catch (const std::exception&) {
        // "no such alert": nada a aceitar.
    }
}

// Escape no corpo da página fecha o popover aberto.
void Execucao::enviar_escape_ao_corpo() {
    sessao_->encontrar(wd::Por::tag("body")).enviar_teclas(wd::TECLA_ESCAPE);
}

void Execucao::fechar_popover_sem_falhar() {
    try {
        enviar_escape_ao_corpo();
    } catch (...) {
    }
}

void Execucao::concluir() {
    if (!apenas_xml_ && total_arquivos_baixados_ > 0) {
        log("\n📊 Iniciando conversão dos XMLs para Excel...");
        try {
            auto caminho = converter_xmls_para_xlsx(
                pasta_download_, "notas_fiscais.xlsx", [this](const std::string& m) { log(m); },
                total_registros_esperado_, pasta_base_);
            if (caminho) {
                std::string texto = texto_utf8(*caminho);
                std::string barras = texto;
                for (auto& c : barras)
                    if (c == static_cast<char>(fs::path::preferred_separator)) c = '/';
                log("");
                log(SEPARADOR);
                log("📊 ARQUIVO EXCEL GERADO COM SUCESSO!");
                log(SEPARADOR);
                log("📁 Localização: " + texto);
                log("🔗 Link: file:///" + barras);
                log(SEPARADOR);
                log("");
                if (callback_excel_) callback_excel_(*caminho);
                log("✓ Conversão concluída com sucesso!");
            } else {
                // Divergência na contagem ou nada legível: sem planilha não há sucesso a anunciar.
                log("⚠️  Conversão finalizada sem gerar o arquivo Excel.");
                limpa_ = false;
            }
        } catch (const std::exception& e) {
            log(std::string("❌ Erro ao converter para Excel: ") + e.what());
            limpa_ = false;
        }
    } else if (apenas_xml_ && total_arquivos_baixados_ > 0) {
        log("\nℹ️ Modo 'Apenas XMLs' ativado - conversão para Excel ignorada.");
        log("✓ " + std::to_string(total_arquivos_baixados_) + " arquivo(s) XML baixado(s) com sucesso!");
    } else {
        log("ℹ️ Nenhum arquivo para processar.");
    }
}

}  // namespace

bool iniciar_automacao_nfse(const std::string& tipo_nota, const std::string& data_inicio, const std::string& data_fim,
                            const CallbackLog& callback_log, bool apenas_xml, const CallbackExcel& callback_excel) {
    return iniciar_automacao_nfse(tipo_nota, data_inicio, data_fim, callback_log, apenas_xml, callback_excel,
                                  OpcoesExecucao{});
}

bool iniciar_automacao_nfse(const std::string& tipo_nota, const std::string& data_inicio, const std::string& data_fim,
                            const CallbackLog& callback_log, bool apenas_xml, const CallbackExcel& callback_excel,
                            const OpcoesExecucao& opcoes) {
    for (const auto& variante : VARIANTES) {
        if (tipo_nota == variante.tipo)
            return Execucao(variante, callback_log, callback_excel, apenas_xml, opcoes).executar(data_inicio, data_fim);
    }
    // Só "emitidas" e "recebidas" existem; outro valor é erro de quem chama.
    throw std::invalid_argument("Tipo de nota inválido: '" + tipo_nota + "' (use \"emitidas\" ou \"recebidas\")");
}

}  // namespace quorvex
