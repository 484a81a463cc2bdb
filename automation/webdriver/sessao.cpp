// Sessão W3C: início do driver, abertura da sessão, comandos e elementos.
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "automation/webdriver/webdriver.h"
#include "interno/webdriver_interno.h"
#include "workfolder/path_helper.h"

using nlohmann::json;

namespace quorvex::webdriver {

namespace {

constexpr int TENTATIVAS_INICIO = 3;  // porta livre escolhida e tomada por outro antes do driver: tenta outra

std::string texto_ou(const json& objeto, const char* chave, const std::string& padrao) {
    if (objeto.is_object()) {
        const auto it = objeto.find(chave);
        if (it != objeto.end() && it->is_string()) return it->get<std::string>();
    }
    return padrao;
}

// Converte a resposta do driver em "value" ou em ErroWebDriver com o código e a mensagem W3C.
json interpretar(const std::string& descricao, const RespostaHttp& resposta) {
    json corpo = json::parse(resposta.corpo, nullptr, false);
    if (corpo.is_discarded() || !corpo.is_object() || !corpo.contains("value")) {
        throw ErroWebDriver(descricao, resposta.status, "resposta inválida",
                            "resposta sem JSON W3C: " + resposta.corpo.substr(0, 300));
    }
    json& valor = corpo["value"];
    // Só o status diz que houve erro: um script pode devolver um objeto com a chave "error".
    if (resposta.status != 200) {
        throw ErroWebDriver(descricao, resposta.status, texto_ou(valor, "error", "erro desconhecido"),
                            texto_ou(valor, "message", ""));
    }
    return std::move(valor);
}

json requisitar(TransporteHttp& transporte, const std::string& descricao, const std::string& metodo,
                const std::string& url, const json& corpo) {
    RespostaHttp resposta;
    try {
        resposta = transporte.requisitar(metodo, url, metodo == "POST" ? corpo.dump() : std::string());
    } catch (const std::exception& e) {
        throw ErroWebDriver(descricao, 0, "sem resposta do chromedriver", e.what());
    }
    return interpretar(descricao, resposta);
}

json montar_capacidades(const OpcoesNavegador& opcoes) {
    json chrome = {{"args", opcoes.argumentos}, {"prefs", opcoes.prefs.is_null() ? json::object() : opcoes.prefs}};
    if (opcoes.binario) chrome["binary"] = texto_utf8(*opcoes.binario);
    // pageLoad abaixo do limite HTTP: uma página que não termina vira erro "timeout" do driver, não do transporte.
    const auto carga = std::max<long long>(1000, opcoes.limite_requisicao.count() - 15000);
    json sempre = {{"browserName", "chrome"}, {"goog:chromeOptions", chrome}, {"timeouts", {{"pageLoad", carga}}}};
    return {{"capabilities", {{"alwaysMatch", sempre}}}};
}

}  // namespace

std::string codificar_para_url(const std::string& texto) {
    static const char* hex = "0123456789ABCDEF";
    std::string saida;
    for (unsigned char c : texto) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            saida += static_cast<char>(c);
        } else {
            saida += '%';
            saida += hex[c >> 4];
            saida += hex[c & 0xF];
        }
    }
    return saida;
}

// ---- Sessao ----

std::unique_ptr<Sessao> Sessao::iniciar(const OpcoesNavegador& opcoes) {
    const auto executavel = localizar_chromedriver(opcoes.chromedriver);
    // Espera o /status dizer ready. false: o processo morreu antes (a porta pode ter sido tomada).
    const auto aguardar_pronto = [](Processo& processo, const std::string& url, std::chrono::milliseconds limite,
                                    std::string& ultima_falha) {
        auto transporte = criar_transporte_curl(std::chrono::milliseconds(2000));
        const auto fim = std::chrono::steady_clock::now() + limite;
        for (;;) {
            if (!processo.vivo()) return false;
            try {
                const RespostaHttp r = transporte->requisitar("GET", url + "/status", "");
                const json corpo = json::parse(r.corpo, nullptr, false);
                if (r.status == 200 && corpo.is_object() && corpo.contains("value") &&
                    corpo["value"].value("ready", false))
                    return true;
                ultima_falha = "status HTTP " + std::to_string(r.status) + ": " + uma_linha(r.corpo.substr(0, 200));
            } catch (const std::exception& e) {
                ultima_falha = e.what();
            }
            if (std::chrono::steady_clock::now() >= fim) {
                throw ErroWebDriver("iniciar o chromedriver", 0, "tempo esgotado",
                                    "o chromedriver não ficou pronto em " + std::to_string(limite.count()) +
                                        " ms na porta " + std::to_string(processo.porta) +
                                        "; última falha: " + ultima_falha + "; saída do driver: " + processo.saida());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    std::unique_ptr<Processo> processo;
    std::string url;
    for (int tentativa = 1;; ++tentativa) {
        processo = std::make_unique<Processo>(executavel, porta_livre_loopback());
        url = "http://127.0.0.1:" + std::to_string(processo->porta);
        std::string ultima_falha = "nenhuma resposta";
        // Pronto e ainda vivo: quem respondeu é o nosso driver, não outro que tomou a porta antes dele.
        if (aguardar_pronto(*processo, url, opcoes.limite_inicio, ultima_falha) && processo->vivo()) break;
        if (tentativa == TENTATIVAS_INICIO) {
            throw ErroWebDriver("iniciar o chromedriver", 0, "o processo terminou",
                                texto_utf8(executavel) + " saiu antes de ficar pronto (" +
                                    std::to_string(TENTATIVAS_INICIO) +
                                    " tentativas); saída do driver: " + processo->saida());
        }
    }
    auto transporte = criar_transporte_curl(opcoes.limite_requisicao);
    // Sem sessão, o processo (unique_ptr) é encerrado na saída por exceção.
    const json valor =
        requisitar(*transporte, "abrir a sessão do navegador", "POST", url + "/session", montar_capacidades(opcoes));
    const std::string id = texto_ou(valor, "sessionId", "");
    if (id.empty())
        throw ErroWebDriver("abrir a sessão do navegador", 200, "resposta inválida", "a resposta não traz sessionId");
    auto sessao = std::make_unique<Sessao>(std::move(transporte), url, id);
    sessao->processo_ = std::move(processo);
    return sessao;
}

Sessao::Sessao(std::unique_ptr<TransporteHttp> transporte, std::string url_driver, std::string id_sessao)
    : transporte_(std::move(transporte)), url_driver_(std::move(url_driver)), id_sessao_(std::move(id_sessao)) {}

Sessao::~Sessao() {
    try {
        sair();
    } catch (...) {
        // destrutor não lança; o processo já foi encerrado por sair()
    }
}

json Sessao::comando(const std::string& metodo, const std::string& caminho, const json& corpo,
                     const std::string& descricao) {
    const std::string& nome = descricao;
    if (encerrada_)
        throw NavegadorPerdido(ErroWebDriver(nome, 0, "sessão encerrada", "o navegador já foi fechado").what());
    try {
        return requisitar(*transporte_, nome, metodo, url_driver_ + "/session/" + id_sessao_ + caminho, corpo);
    } catch (const ErroWebDriver& erro) {
        // Sem navegador nenhum comando seguinte funciona: o fim da execução sai daqui, com o comando que o revelou.
        if (erro.navegador_perdido()) throw NavegadorPerdido(erro.what());
        throw;
    }
}

void Sessao::navegar(const std::string& url) {
    comando("POST", "/url", {{"url", url}}, "navegar para " + url);
}

std::string Sessao::titulo() {
    const json valor = comando("GET", "/title", json::object(), "ler o título da página");
    return valor.is_string() ? valor.get<std::string>() : std::string();
}

std::string Sessao::url_atual() {
    const json valor = comando("GET", "/url", json::object(), "ler o endereço da página");
    return valor.is_string() ? valor.get<std::string>() : std::string();
}

bool Sessao::aceitar_alerta() {
    try {
        comando("POST", "/alert/accept", json::object(), "aceitar o diálogo da página");
        return true;
    } catch (const ErroWebDriver& erro) {
        if (erro.codigo() == "no such alert") return false;
        throw;
    }
}

namespace {

std::string id_de(const json& valor) {
    if (valor.is_object()) {
        const auto it = valor.find(CHAVE_ELEMENTO);
        if (it != valor.end() && it->is_string()) return it->get<std::string>();
    }
    return "";
}

Elemento um_elemento(Sessao* sessao, const json& valor, const std::string& descricao) {
    std::string id = id_de(valor);
    if (id.empty()) throw ErroWebDriver(descricao, 200, "resposta inválida", "sem referência de elemento");
    return Elemento(sessao, std::move(id));
}

std::vector<Elemento> varios_elementos(Sessao* sessao, const json& valor, const std::string& descricao) {
    if (!valor.is_array()) throw ErroWebDriver(descricao, 200, "resposta inválida", "lista de elementos esperada");
    std::vector<Elemento> elementos;
    for (const auto& item : valor) elementos.push_back(um_elemento(sessao, item, descricao));
    return elementos;
}

json localizador(const Por& por) {
    return {{"using", por.estrategia}, {"value", por.valor}};
}

}  // namespace

Elemento Sessao::encontrar(const Por& por) {
    const std::string descricao = "encontrar elemento por " + por.descrever();
    return um_elemento(this, comando("POST", "/element", localizador(por), descricao), descricao);
}

std::vector<Elemento> Sessao::encontrar_todos(const Por& por) {
    const std::string descricao = "encontrar elementos por " + por.descrever();
    return varios_elementos(this, comando("POST", "/elements", localizador(por), descricao), descricao);
}

json Sessao::executar_script(const std::string& script, const json& argumentos) {
    const json args = argumentos.is_null()    ? json::array()
                      : argumentos.is_array() ? argumentos
                                              : json::array({argumentos});
    return comando("POST", "/execute/sync", {{"script", script}, {"args", args}}, "executar script na página");
}

std::optional<Elemento> Sessao::como_elemento(const json& valor) {
    std::string id = id_de(valor);
    if (id.empty()) return std::nullopt;
    return Elemento(this, std::move(id));
}

void Sessao::sair() {
    if (encerrada_) return;
    std::exception_ptr falha;
    try {
        comando("DELETE", "", json::object(), "fechar o navegador");
    } catch (...) {
        falha = std::current_exception();
    }
    encerrada_ = true;
    // O driver termina mesmo que o fechamento da sessão falhe; a falha ainda chega ao chamador.
    if (processo_) processo_->encerrar();
    if (falha) std::rethrow_exception(falha);
}

// ---- Elemento ----

std::string Elemento::caminho(const std::string& resto) const {
    return "/element/" + codificar_para_url(id_) + resto;
}

json Elemento::como_json() const {
    return {{CHAVE_ELEMENTO, id_}};
}

Elemento Elemento::encontrar(const Por& por) const {
    const std::string descricao = "encontrar elemento por " + por.descrever() + " dentro de outro";
    return um_elemento(sessao_, sessao_->comando("POST", caminho("/element"), localizador(por), descricao), descricao);
}

std::vector<Elemento> Elemento::encontrar_todos(const Por& por) const {
    const std::string descricao = "encontrar elementos por " + por.descrever() + " dentro de outro";
    return varios_elementos(sessao_, sessao_->comando("POST", caminho("/elements"), localizador(por), descricao),
                            descricao);
}

std::optional<std::string> Elemento::atributo(const std::string& nome) const {
    const json valor = sessao_->comando("GET", caminho("/attribute/" + codificar_para_url(nome)), json::object(),
                                        "ler o atributo '" + nome + "'");
    if (valor.is_null()) return std::nullopt;
    if (valor.is_string()) return valor.get<std::string>();
    return valor.dump();
}

std::string Elemento::texto() const {
    const json valor = sessao_->comando("GET", caminho("/text"), json::object(), "ler o texto do elemento");
    return valor.is_string() ? valor.get<std::string>() : std::string();
}

bool Elemento::exibido() const {
    const json valor = sessao_->comando("GET", caminho("/displayed"), json::object(), "ver se o elemento está visível");
    return valor.is_boolean() && valor.get<bool>();
}

bool Elemento::habilitado() const {
    const json valor =
        sessao_->comando("GET", caminho("/enabled"), json::object(), "ver se o elemento está habilitado");
    return valor.is_boolean() && valor.get<bool>();
}

void Elemento::clicar() const {
    sessao_->comando("POST", caminho("/click"), json::object(), "clicar no elemento");
}

void Elemento::enviar_teclas(const std::string& texto) const {
    sessao_->comando("POST", caminho("/value"), {{"text", texto}}, "enviar teclas ao elemento");
}

}  // namespace quorvex::webdriver
