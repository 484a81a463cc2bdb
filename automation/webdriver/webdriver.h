// Cliente W3C WebDriver enxuto para o chromedriver: processo do driver, sessão, elementos e esperas.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "workfolder/erros.h"

namespace quorvex::webdriver {

// Erro do cliente: comando, status HTTP, código W3C ("no such element", ...) e mensagem do driver. Toda falha do
// cliente é desta família (as esperas esgotadas também).
class ErroWebDriver : public ErroQuorvex {
  public:
    ErroWebDriver(std::string comando, int status_http, std::string codigo, std::string mensagem);
    const std::string& comando() const noexcept { return comando_; }
    int status_http() const noexcept { return status_http_; }
    const std::string& codigo() const noexcept { return codigo_; }
    const std::string& mensagem() const noexcept { return mensagem_; }
    // O navegador ou a sessão deixaram de existir (janela fechada, processo morto, driver fora do ar): nenhum
    // comando seguinte vai funcionar.
    bool navegador_perdido() const noexcept;

  protected:
    // Texto pronto no lugar do montado a partir das partes.
    ErroWebDriver(const std::string& texto, std::string comando, std::string codigo, std::string mensagem);

  private:
    std::string comando_;
    int status_http_;
    std::string codigo_;
    std::string mensagem_;
};

// Uma espera que esgotou o limite (código "tempo esgotado"); o texto diz o que se esperava e a última falha vista.
class ErroTempoEsgotado : public ErroWebDriver {
  public:
    ErroTempoEsgotado(const std::string& texto, std::string comando)
        : ErroWebDriver(texto, std::move(comando), "tempo esgotado", texto) {}
};

// Transporte HTTP trocável nos testes do protocolo.
struct RespostaHttp {
    int status = 0;
    std::string corpo;
};
class TransporteHttp {
  public:
    virtual ~TransporteHttp() = default;
    // metodo: "GET", "POST" ou "DELETE"; corpo vazio para GET/DELETE. Qualquer status HTTP volta como resposta;
    // falha de rede ou limite de tempo estourado lança std::exception (a sessão a converte em ErroWebDriver).
    virtual RespostaHttp requisitar(const std::string& metodo, const std::string& url, const std::string& corpo) = 0;
};
std::unique_ptr<TransporteHttp> criar_transporte_curl(std::chrono::milliseconds limite_requisicao);

// Percent-encoding de tudo fora dos caracteres não reservados (trecho de caminho ou valor de consulta de URL).
std::string codificar_para_url(const std::string& texto);

// Estratégia de localização.
struct Por {
    std::string estrategia;  // "css selector", "xpath", "tag name"
    std::string valor;
    static Por css(std::string seletor) { return {"css selector", std::move(seletor)}; }
    static Por xpath(std::string expressao) { return {"xpath", std::move(expressao)}; }
    static Por id(const std::string& id);  // vira um seletor CSS com o id escapado
    static Por tag(std::string nome) { return {"tag name", std::move(nome)}; }
    std::string descrever() const;  // para mensagens: "xpath //a[...]"
};

class Sessao;

// Chave W3C que identifica uma referência a elemento no JSON.
inline constexpr const char* CHAVE_ELEMENTO = "element-6066-11e4-a52e-4f735466cecf";

// Referência a um elemento da página (W3C "element-6066-11e4-a52e-4f735466cecf"). Guarda um ponteiro para a sessão
// que o encontrou: vale enquanto ela existir, e o elemento em si só enquanto a página não o remover (depois disso
// os comandos falham com "stale element reference").
class Elemento {
  public:
    Elemento(Sessao* sessao, std::string id) : sessao_(sessao), id_(std::move(id)) {}
    const std::string& id() const noexcept { return id_; }
    nlohmann::json como_json() const;  // para passar como argumento de script

    Elemento encontrar(const Por& por) const;
    std::vector<Elemento> encontrar_todos(const Por& por) const;
    std::optional<std::string> atributo(const std::string& nome) const;  // nullopt quando ausente
    std::string texto() const;                                           // texto visível
    bool exibido() const;
    bool habilitado() const;
    void clicar() const;  // clique nativo
    void enviar_teclas(const std::string& texto) const;

  private:
    // "/element/{id}" + resto: o caminho de todo comando sobre este elemento.
    std::string caminho(const std::string& resto) const;

    Sessao* sessao_;
    std::string id_;
};

// Tecla Escape no formato de send keys do WebDriver.
inline constexpr const char* TECLA_ESCAPE = "\xEE\x80\x8C";  // U+E00C

struct OpcoesNavegador {
    std::vector<std::string> argumentos;
    nlohmann::json prefs = nlohmann::json::object();
    std::optional<std::filesystem::path> binario;         // vazio: o padrão do chromedriver
    std::optional<std::filesystem::path> chromedriver;    // vazio: ao lado do programa, depois no PATH
    std::chrono::milliseconds limite_inicio{30000};       // até o chromedriver responder pronto
    std::chrono::milliseconds limite_requisicao{120000};  // cada comando HTTP ao driver
};

// Argumentos de um Chromium sem janela, com perfil próprio e sem tráfego de rede em segundo plano
// (testes, medições e ferramentas de desenvolvimento; o programa abre o Chrome normal).
std::vector<std::string> argumentos_sem_janela(const std::filesystem::path& perfil);

// Processo do chromedriver + uma sessão. Encerra a sessão e o processo no destrutor, sempre.
class Sessao {
  public:
    // Inicia o chromedriver numa porta livre de loopback e abre a sessão.
    static std::unique_ptr<Sessao> iniciar(const OpcoesNavegador& opcoes);
    // Sessão sobre um transporte e endereço dados (testes do protocolo, sem processo).
    Sessao(std::unique_ptr<TransporteHttp> transporte, std::string url_driver, std::string id_sessao);
    ~Sessao();
    Sessao(const Sessao&) = delete;
    Sessao& operator=(const Sessao&) = delete;

    void navegar(const std::string& url);  // espera o carregamento, como o padrão manda
    std::string titulo();
    std::string url_atual();
    // Aceita o diálogo aberto (alert, confirm, beforeunload); false quando não havia nenhum.
    bool aceitar_alerta();
    Elemento encontrar(const Por& por);
    std::vector<Elemento> encontrar_todos(const Por& por);
    // Script síncrono; argumentos podem ser textos, números ou Elemento::como_json().
    nlohmann::json executar_script(const std::string& script,
                                   const nlohmann::json& argumentos = nlohmann::json::array());
    // Encerra a sessão e o driver; uma falha ao encerrar chega ao chamador. Chamadas seguintes não fazem nada.
    void sair();

    // Referência de elemento vinda de um script (ou qualquer JSON); nullopt se não for uma.
    std::optional<Elemento> como_elemento(const nlohmann::json& valor);
    const std::string& id_sessao() const noexcept { return id_sessao_; }
    const std::string& url_driver() const noexcept { return url_driver_; }  // "http://127.0.0.1:<porta>"

  private:
    friend class Elemento;
    // caminho é relativo à sessão ("/url", "/element/{id}/click"); devolve "value". descricao entra na mensagem de
    // erro ("clicar no elemento").
    nlohmann::json comando(const std::string& metodo, const std::string& caminho, const nlohmann::json& corpo,
                           const std::string& descricao);

    struct Processo;
    std::unique_ptr<Processo> processo_;
    std::unique_ptr<TransporteHttp> transporte_;
    std::string url_driver_;
    std::string id_sessao_;
    bool encerrada_ = false;
};

// Espera com limite, consultando a página a cada intervalo.
class Espera {
  public:
    // a_cada_consulta roda antes de cada consulta; uma exceção dela interrompe a espera (cancelamento).
    Espera(Sessao& sessao, std::chrono::milliseconds limite,
           std::chrono::milliseconds intervalo = std::chrono::milliseconds(100),
           std::function<void()> a_cada_consulta = {});
    Elemento ate_presente(const Por& por);
    Elemento ate_clicavel(const Por& por);  // exibido e habilitado

  private:
    Sessao& sessao_;
    std::chrono::milliseconds limite_;
    std::chrono::milliseconds intervalo_;
    std::function<void()> a_cada_consulta_;
};

// Encerra à força todo chromedriver (e o navegador que ele abriu) ainda vivo neste processo.
// Para a saída do programa com uma execução em andamento. Seguro de chamar de qualquer thread.
void encerrar_processos_ativos() noexcept;

}  // namespace quorvex::webdriver
