// Camada de protocolo sem navegador: um transporte falso responde no lugar do chromedriver.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/webdriver/webdriver.h"

using nlohmann::json;
using namespace quorvex::webdriver;

namespace {

struct Pedido {
    std::string metodo, url;
    // Stays a null JSON value when the request has no body.
    json corpo;
};

// Respostas em fila; a última se repete (ou a fila toda, quando cíclica). Os pedidos ficam registrados para o teste
// conferir.
struct Roteiro {
    // Functions instead of ready answers, so that an entry can throw and play the part of a
    // connection failure.
    std::deque<std::function<RespostaHttp()>> respostas;
    std::vector<Pedido> pedidos;
    bool ciclico = false;
};

// The session owns the transport, but the script is shared, so the test can still read the
// requests and change the answers.
class TransporteFalso : public TransporteHttp {
  public:
    explicit TransporteFalso(std::shared_ptr<Roteiro> roteiro) : roteiro_(std::move(roteiro)) {}
    RespostaHttp requisitar(const std::string& metodo, const std::string& url, const std::string& corpo) override {
        // Recorded before the answer runs, so a request that ends in an exception is recorded too.
        // A body that is not valid JSON throws here.
        roteiro_->pedidos.push_back({metodo, url, corpo.empty() ? json() : json::parse(corpo)});
        // Copied because the front may be removed before the call. The queue must never be empty.
        auto resposta = roteiro_->respostas.front();
        // In cyclic mode A, B, C becomes B, C, A after one request. Otherwise the front is dropped
        // until one answer is left, and that one repeats.
        if (roteiro_->ciclico) roteiro_->respostas.push_back(resposta);
        if (roteiro_->respostas.size() > 1) roteiro_->respostas.pop_front();
        return resposta();
    }

  private:
    std::shared_ptr<Roteiro> roteiro_;
};

std::function<RespostaHttp()> responde(int status, json corpo) {
    return [=] { return RespostaHttp{status, corpo.dump()}; };
}
std::function<RespostaHttp()> valor(json v) {
    return responde(200, {{"value", v}});
}
// The stack trace is included so that the tests can check it stays out of the message.
std::function<RespostaHttp()> erro_w3c(int status, const std::string& codigo, const std::string& mensagem) {
    return responde(status,
                    {{"value", {{"error", codigo}, {"message", mensagem}, {"stacktrace", "#0 0x55\n#1 0x56"}}}});
}
json ref(const std::string& id) {
    return {{CHAVE_ELEMENTO, id}};
}

// Must match the address and the "S1" id that Cenario gives to the session.
constexpr const char* BASE = "http://127.0.0.1:9515/session/S1";

struct Cenario {
    std::shared_ptr<Roteiro> roteiro = std::make_shared<Roteiro>();
    std::unique_ptr<Sessao> sessao;
    explicit Cenario(std::initializer_list<std::function<RespostaHttp()>> respostas) {
        roteiro->respostas.assign(respostas.begin(), respostas.end());
        sessao = std::make_unique<Sessao>(std::make_unique<TransporteFalso>(roteiro), "http://127.0.0.1:9515", "S1");
    }
    // This body runs before the members are destroyed, so the queue is replaced while the session
    // still exists. Its DELETE then gets a successful answer instead of an error left over from
    // the test.
    ~Cenario() {
        roteiro->ciclico = false;
        roteiro->respostas = {valor(nullptr)};  // o destrutor da sessão manda o DELETE
    }
};

// O erro do driver vira ErroWebDriver com o comando, o código e a mensagem; quando ele diz que o navegador acabou
// (sessão, janela, driver fora do ar), a própria sessão lança NavegadorPerdido com o mesmo texto: nenhum catch de
// erro acima dela o engole.
TEST(ProtocoloWebDriver, ErroDoDriverViraExcecaoComComandoCodigoEMensagem) {
    struct Caso {
        std::function<RespostaHttp()> resposta;
        int status;
        std::string codigo;
        std::vector<std::string> no_texto;
        // When true, NavegadorPerdido is expected in place of ErroWebDriver.
        bool perdido = false;
    };
    // The code alone doesn't decide: "unknown error" counts as a lost browser here because of its
    // "not connected to DevTools" message, while "javascript error" with the same status 500 does
    // not. In the first row the line break and the spaces after it become a single space.
    const std::vector<Caso> casos = {
        {erro_w3c(404, "no such element", "no such element: Unable to locate element\n  (Session info: chrome=1)"),
         404,
         "no such element",
         {"encontrar elemento por css selector a.icone-trigger", "HTTP 404", "no such element",
          "Unable to locate element (Session info: chrome=1)"}},
        {erro_w3c(404, "no such window", "no such window: target window already closed"),
         404,
         "no such window",
         {"a.icone-trigger", "no such window: target window already closed"},
         true},
        {[]() -> RespostaHttp { throw std::runtime_error("Operation timed out after 120000 milliseconds"); },
         0,
         "sem resposta do chromedriver",
         {"a.icone-trigger", "sem resposta do chromedriver", "timed out"},
         true},
        {erro_w3c(404, "invalid session id", "invalid session id: session deleted"),
         404,
         "invalid session id",
         {"a.icone-trigger", "session deleted"},
         true},
        {erro_w3c(500, "unknown error", "disconnected: not connected to DevTools"),
         500,
         "unknown error",
         {"a.icone-trigger", "not connected to DevTools"},
         true},
        {erro_w3c(500, "javascript error", "javascript error: x is not defined"),
         500,
         "javascript error",
         {"a.icone-trigger", "x is not defined"}},
        {[] {
             // A body that is not JSON, as a proxy might return: the status and a piece of the
             // body still have to reach the message.
             return RespostaHttp{502, "<html>Bad Gateway</html>"};
         },
         502,
         "resposta inválida",
         {"HTTP 502", "Bad Gateway"}},
    };
    for (const auto& caso : casos) {
        Cenario c({caso.resposta});
        try {
            c.sessao->encontrar(Por::css("a.icone-trigger"));
            ADD_FAILURE() << "sem exceção para " << caso.codigo;
        } catch (const quorvex::NavegadorPerdido& e) {
            // For a lost browser only the text is compared; status and code are checked in the
            // branch below.
            const std::string texto = e.what();
            EXPECT_TRUE(caso.perdido) << texto;
            for (const auto& trecho : caso.no_texto) EXPECT_NE(texto.find(trecho), std::string::npos) << texto;
        } catch (const ErroWebDriver& e) {
            const std::string texto = e.what();
            EXPECT_FALSE(caso.perdido) << texto;
            EXPECT_EQ(e.status_http(), caso.status) << texto;
            EXPECT_EQ(e.codigo(), caso.codigo) << texto;
            EXPECT_EQ(texto.find('\n'), std::string::npos) << texto;
            EXPECT_EQ(texto.find("#0 0x55"), std::string::npos) << "stacktrace não vai ao log: " << texto;
            for (const auto& trecho : caso.no_texto) EXPECT_NE(texto.find(trecho), std::string::npos) << texto;
        }
    }
}

TEST(ProtocoloWebDriver, EncontrarDevolveElementoEComandosUsamSeuId) {
    // One answer per command, in the order the commands are sent, so adding or moving a call
    // shifts all the later answers.
    Cenario c({valor(ref("e-1")), valor(json::array({ref("e-2"), ref("e-3")})), valor(nullptr), valor(nullptr),
               valor("Total de 37 registros"), valor(true)});
    const Elemento icone = c.sessao->encontrar(Por::xpath("//a[@x='1']"));
    EXPECT_EQ(icone.id(), "e-1");
    // Searching from an element puts its id in the address, /element/e-1/elements, so the search
    // is limited to what is inside it.
    const auto filhos = icone.encontrar_todos(Por::tag("img"));
    ASSERT_EQ(filhos.size(), 2u);
    EXPECT_EQ(filhos[1].id(), "e-3");
    filhos[0].clicar();
    // The driver sends null for an absent attribute, and that must become nullopt, not an empty
    // string.
    EXPECT_EQ(filhos[0].atributo("data-original-title"), std::nullopt);
    EXPECT_EQ(icone.texto(), "Total de 37 registros");
    EXPECT_TRUE(icone.exibido());

    const auto& p = c.roteiro->pedidos;
    // ASSERT stops the test here, since the checks below index p up to 5.
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0].metodo, "POST");
    EXPECT_EQ(p[0].url, std::string(BASE) + "/element");
    EXPECT_EQ(p[0].corpo, json({{"using", "xpath"}, {"value", "//a[@x='1']"}}));
    EXPECT_EQ(p[1].url, std::string(BASE) + "/element/e-1/elements");
    EXPECT_EQ(p[1].corpo, json({{"using", "tag name"}, {"value", "img"}}));
    EXPECT_EQ(p[2].url, std::string(BASE) + "/element/e-2/click");
    EXPECT_EQ(p[3].metodo, "GET");
    EXPECT_EQ(p[3].url, std::string(BASE) + "/element/e-2/attribute/data-original-title");
    EXPECT_EQ(p[4].url, std::string(BASE) + "/element/e-1/text");
    EXPECT_EQ(p[5].url, std::string(BASE) + "/element/e-1/displayed");
}

TEST(ProtocoloWebDriver, ScriptLevaElementosETextosNoFormatoW3C) {
    Cenario c({valor(json::array({ref("e-9"), 7}))});
    // Building an element from a known id sends no request: the script call below is still request
    // 0.
    const Elemento campo(c.sessao.get(), "e-5");
    const json resultado =
        c.sessao->executar_script("arguments[0].value = arguments[1];", {campo.como_json(), "01/01/2025"});

    const auto& pedido = c.roteiro->pedidos.at(0);
    EXPECT_EQ(pedido.url, std::string(BASE) + "/execute/sync");
    EXPECT_EQ(pedido.corpo["script"], "arguments[0].value = arguments[1];");
    // The key is written out instead of using CHAVE_ELEMENTO, so a wrong value in the constant
    // would be noticed.
    EXPECT_EQ(pedido.corpo["args"], json::array({{{"element-6066-11e4-a52e-4f735466cecf", "e-5"}}, "01/01/2025"}));
    // An object with the element key becomes an element; the plain number 7 gives no value.
    const auto devolvido = c.sessao->como_elemento(resultado[0]);
    ASSERT_TRUE(devolvido.has_value());
    EXPECT_EQ(devolvido->id(), "e-9");
    EXPECT_FALSE(c.sessao->como_elemento(resultado[1]).has_value());
}

// The answer has an "error" key like the driver's failures, but status 200. It is the script's own
// data and must come back untouched.
TEST(ProtocoloWebDriver, ScriptQueDevolveObjetoComChaveErrorNaoEFalha) {
    Cenario c({valor({{"error", "campo inválido"}})});
    EXPECT_EQ(c.sessao->executar_script("return {error: 'campo inválido'};"), json({{"error", "campo inválido"}}));
}

TEST(ProtocoloWebDriver, EnviarEscapeEAtributoPresente) {
    Cenario c({valor(nullptr), valor("NFS-e Gerada")});
    const Elemento corpo(c.sessao.get(), "b");
    corpo.enviar_teclas(TECLA_ESCAPE);
    EXPECT_EQ(corpo.atributo("data-original-title"), "NFS-e Gerada");
    // These three bytes are U+E00C in UTF-8, the code WebDriver reserves for the Escape key.
    EXPECT_EQ(c.roteiro->pedidos.at(0).corpo, json({{"text", "\xEE\x80\x8C"}}));
}

// A CSS identifier can't begin with a digit, nor with a hyphen and a digit, so the digit is
// written as its hex code: "1a" becomes "\31 a". The space ends the code; without it "\31a" would
// be read as a single character. A lone hyphen and punctuation take a backslash, and accented
// letters pass unchanged.
TEST(ProtocoloWebDriver, PorIdEscapaOId) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"datainicio", "#datainicio"},
        {"data-fim_2", "#data-fim_2"},
        {"1a", "#\\31 a"},
        {"-2", "#-\\32 "},
        {"-", "#\\-"},
        {"a.b c", "#a\\.b\\ c"},
        {"x'\"]", "#x\\'\\\"\\]"},
        {"ação", "#ação"},
    };
    for (const auto& [id, seletor] : casos) {
        const Por por = Por::id(id);
        EXPECT_EQ(por.estrategia, "css selector");
        EXPECT_EQ(por.valor, seletor) << id;
    }
}

TEST(ProtocoloWebDriver, EsperaEsgotadaDizOQueEsperavaEAUltimaFalha) {
    // The single answer repeats, so every lookup fails the same way until the deadline.
    Cenario c({erro_w3c(404, "no such element", "no such element: Unable to locate element: #datainicio")});
    // Intervalo curto diante do prazo: mesmo numa máquina carregada (o Wine) sobra tempo para repetir a consulta.
    Espera espera(*c.sessao, std::chrono::seconds(1), std::chrono::milliseconds(1));
    const auto inicio = std::chrono::steady_clock::now();
    try {
        espera.ate_presente(Por::id("datainicio"));
        FAIL() << "a espera deveria esgotar";
    } catch (const ErroTempoEsgotado& e) {
        const std::string texto = e.what();
        EXPECT_NE(texto.find("presente"), std::string::npos) << texto;
        EXPECT_NE(texto.find("css selector #datainicio"), std::string::npos) << texto;
        EXPECT_NE(texto.find("Unable to locate element: #datainicio"), std::string::npos) << texto;
    }
    // Sem travar: consultou de novo e voltou (margem de um minuto, não é medida de desempenho).
    EXPECT_GE(c.roteiro->pedidos.size(), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(60));
}

TEST(ProtocoloWebDriver, EsperaClicavelIgnoraElementoVelhoEInvisivelAteFicarPronto) {
    // Traced: lookup 1 is stale, so it tries again; lookup 2 gives e-1, which is not visible, so
    // whether it is enabled is not asked; lookup 4 gives e-2, then visible and enabled. That makes
    // six requests, and the result is the element from the last lookup.
    Cenario c({erro_w3c(404, "stale element reference", "stale element reference: element is not attached"),
               valor(ref("e-1")), valor(false),                // presente, mas invisível
               valor(ref("e-2")), valor(true), valor(true)});  // visível e habilitado
    Espera espera(*c.sessao, std::chrono::seconds(10), std::chrono::milliseconds(1));
    const Elemento botao = espera.ate_clicavel(Por::xpath("//button[@type='submit']"));
    EXPECT_EQ(botao.id(), "e-2");
    EXPECT_EQ(c.roteiro->pedidos.size(), 6u);
}

TEST(ProtocoloWebDriver, EsperaClicavelEsgotadaContaPorQueNaoEstavaClicavel) {
    Cenario c({valor(ref("e-1")), valor(true), valor(false)});  // sempre visível e desabilitado
    // Each attempt uses three answers: element, visible, enabled. Without the cycle the final
    // false would repeat, and the next lookup would receive it in place of an element.
    c.roteiro->ciclico = true;
    Espera espera(*c.sessao, std::chrono::milliseconds(200), std::chrono::milliseconds(20));
    try {
        espera.ate_clicavel(Por::css("button.btn-primary"));
        FAIL() << "a espera deveria esgotar";
    } catch (const ErroTempoEsgotado& e) {
        const std::string texto = e.what();
        EXPECT_NE(texto.find("clicável: css selector button.btn-primary"), std::string::npos) << texto;
        // The message gives the last reason seen, not just that time ran out.
        EXPECT_NE(texto.find("desabilitado"), std::string::npos) << texto;
    }
}

TEST(ProtocoloWebDriver, EsperaNaoEngoleErroQueNaoEDeEspera) {
    // A bad selector can't become valid by waiting, unlike an element that has not appeared yet.
    Cenario c({erro_w3c(400, "invalid selector", "invalid selector: An invalid or illegal selector was specified")});
    Espera espera(*c.sessao, std::chrono::seconds(10), std::chrono::milliseconds(1));
    try {
        espera.ate_presente(Por::xpath("//a[@"));
        FAIL() << "esperava ErroWebDriver";
    } catch (const ErroWebDriver& e) {
        EXPECT_EQ(e.codigo(), "invalid selector");
    }
    // One request against a limit of 10 s shows that the error left at once, without another
    // attempt.
    EXPECT_EQ(c.roteiro->pedidos.size(), 1u);
}

// The second sair() does nothing, and a later command is refused by the session itself: the count
// stays at 1, so no request goes out.
TEST(ProtocoloWebDriver, SairFechaUmaVezEDepoisRecusaComandos) {
    Cenario c({valor(nullptr)});
    c.sessao->sair();
    c.sessao->sair();
    ASSERT_EQ(c.roteiro->pedidos.size(), 1u);
    EXPECT_EQ(c.roteiro->pedidos[0].metodo, "DELETE");
    EXPECT_EQ(c.roteiro->pedidos[0].url, BASE);
    EXPECT_THROW(c.sessao->titulo(), quorvex::NavegadorPerdido);
    EXPECT_EQ(c.roteiro->pedidos.size(), 1u);
}

TEST(ProtocoloWebDriver, FalhaAoFecharChegaAoChamadorUmaVez) {
    Cenario c({erro_w3c(500, "unknown error", "chrome not reachable")});
    EXPECT_THROW(c.sessao->sair(), quorvex::NavegadorPerdido);
    // The queued error repeats, so a second DELETE would throw again. Silence here means the
    // session counts as closed even though closing it failed.
    EXPECT_NO_THROW(c.sessao->sair());
}

}  // namespace
