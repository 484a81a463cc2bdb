// O cliente inteiro contra um Chromium headless de verdade e um servidor HTTP local do próprio teste.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "automation/webdriver/webdriver.h"
#include "tests/support/temp_dir.h"

using namespace quorvex::webdriver;
using quorvex::teste::ler_arquivo;
using quorvex::teste::PastaTemporaria;
using namespace std::chrono_literals;

namespace {

const char* PAGINA = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Página de Teste</title></head><body>
<table><tr id="linha"><td class="td-situacao"><img data-original-title="NFS-e Substituída" src="x.svg"></td>
<td class="td-competencia">  01/2025 </td><td><a class="icone-trigger" href="#">⋮</a></td></tr></table>
<p id="saida">nada</p>
<button id="botao" type="button" onclick="document.getElementById('saida').textContent='clicado'">Clique</button>
<button id="desligado" type="button" disabled>off</button>
<input id="data.inicio" type="text">
<div id="oculto" style="display:none">x</div>
<a id="baixar" href="/Download/arquivo">baixar</a>
<script>
document.addEventListener('keydown', e => { if (e.key === 'Escape') document.getElementById('saida').textContent = 'escape'; });
setTimeout(() => { const d = document.createElement('div'); d.id = 'tardio'; document.body.appendChild(d); }, 600);
</script></body></html>)";

// Servidor da página de teste numa porta livre de 127.0.0.1.
class ServidorTeste {
  public:
    ServidorTeste() {
        servidor_.Get("/", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(PAGINA, "text/html; charset=utf-8");
        });
        servidor_.Get("/Download/arquivo", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("Content-Disposition", "attachment; filename=\"nota-teste.xml\"");
            r.set_content("<?xml version=\"1.0\"?><NFSe>ok</NFSe>", "application/xml");
        });
        porta_ = servidor_.bind_to_any_port("127.0.0.1");
        linha_ = std::thread([this] { servidor_.listen_after_bind(); });
    }
    ~ServidorTeste() {
        servidor_.stop();
        linha_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/"; }

  private:
    httplib::Server servidor_;
    int porta_ = 0;
    std::thread linha_;
};

OpcoesNavegador opcoes_teste(const std::filesystem::path& perfil) {
    OpcoesNavegador opcoes;
    opcoes.argumentos = quorvex::webdriver::argumentos_sem_janela(perfil);
    return opcoes;
}

// Processos cuja linha de comando contém o padrão (pgrep -f), sem contar o próprio pgrep.
std::string processos_com(const std::string& padrao) {
    std::string saida;
    if (FILE* p = ::popen(("pgrep -af -- '" + padrao + "'").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), p)) {
            std::string linha = buffer;
            if (!linha.empty() && linha.back() == '\n') linha.pop_back();
            if (linha.find("pgrep") == std::string::npos) saida += linha.substr(0, 120) + "\n";
        }
        ::pclose(p);
    }
    return saida;
}

// Quem fica do driver (pela porta) e do navegador (pelo perfil único deste teste).
std::string restos(const Sessao& sessao, const std::filesystem::path& perfil) {
    const std::string url = sessao.url_driver();
    const std::string porta = url.substr(url.rfind(':') + 1);
    return processos_com("chromedriver --port=" + porta + "$") + processos_com(perfil.string());
}

// Espera (com limite) que nada reste; a limpeza de um grupo não é instantânea.
std::string restos_apos(const std::function<std::string()>& consulta) {
    std::string texto = consulta();
    for (int i = 0; i < 600 && !texto.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        texto = consulta();
    }
    return texto;
}

TEST(NavegadorReal, ComandosElementosScriptsEEsperas) {
    ServidorTeste servidor;
    PastaTemporaria perfil("wd-perfil");
    auto sessao = Sessao::iniciar(opcoes_teste(perfil.caminho()));
    sessao->navegar(servidor.url());
    EXPECT_EQ(sessao->titulo(), "Página de Teste");

    // Estratégias, busca a partir de um elemento, atributos e texto.
    const Elemento icone = sessao->encontrar_todos(Por::css("a.icone-trigger")).at(0);
    const Elemento linha = icone.encontrar(Por::xpath("./ancestor::tr"));
    EXPECT_EQ(linha.atributo("id"), "linha");
    const Elemento imagem = linha.encontrar(Por::css("td.td-situacao img[data-original-title]"));
    EXPECT_EQ(imagem.atributo("data-original-title"), "NFS-e Substituída");
    EXPECT_EQ(imagem.atributo("data-inexistente"), std::nullopt);
    EXPECT_EQ(linha.encontrar(Por::css("td.td-competencia")).texto(), "01/2025");
    EXPECT_EQ(sessao->encontrar(Por::tag("body")).encontrar_todos(Por::tag("button")).size(), 2u);
    EXPECT_TRUE(sessao->encontrar_todos(Por::css("div.nao-existe")).empty());

    // Clique nativo e Escape no corpo da página.
    sessao->encontrar(Por::id("botao")).clicar();
    EXPECT_EQ(sessao->encontrar(Por::id("saida")).texto(), "clicado");
    sessao->encontrar(Por::tag("body")).enviar_teclas(TECLA_ESCAPE);
    EXPECT_EQ(sessao->encontrar(Por::id("saida")).texto(), "escape");

    // Script com elemento e texto como argumentos; elemento devolvido volta como referência.
    const Elemento campo = sessao->encontrar(Por::id("data.inicio"));
    const auto devolvido = sessao->executar_script("arguments[0].value = arguments[1]; return arguments[0];",
                                                   {campo.como_json(), "01/01/2025"});
    EXPECT_EQ(sessao->como_elemento(devolvido)->atributo("id"), "data.inicio");
    EXPECT_EQ(sessao->executar_script("return document.getElementById('data.inicio').value;"), "01/01/2025");

    try {
        sessao->encontrar(Por::xpath("//a[@href='/EmissorNacional/Notas/Emitidas']"));
        ADD_FAILURE() << "esperava ErroWebDriver";
    } catch (const ErroWebDriver& e) {
        EXPECT_EQ(e.codigo(), "no such element");
        EXPECT_EQ(e.status_http(), 404);
    }

    // Esperas: um elemento que chega depois; um invisível e um desabilitado que nunca ficam clicáveis.
    Espera espera(*sessao, 60s);
    EXPECT_NO_THROW(espera.ate_presente(Por::id("tardio")));
    EXPECT_EQ(espera.ate_clicavel(Por::xpath("//button[@type='button' and @id='botao']")).texto(), "Clique");
    Espera curta(*sessao, 1s);
    const std::vector<std::pair<Por, std::string>> nunca = {
        {Por::id("oculto"), "não visível"}, {Por::id("desligado"), "desabilitado"}, {Por::id("fantasma"), "no such"}};
    for (const auto& [por, motivo] : nunca) {
        try {
            curta.ate_clicavel(por);
            ADD_FAILURE() << por.descrever();
        } catch (const ErroTempoEsgotado& e) {
            EXPECT_NE(std::string(e.what()).find("clicável: " + por.descrever()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what();
        }
    }
    sessao->sair();
}

TEST(NavegadorReal, DownloadPelasPreferenciasCaiNaPastaEscolhida) {
    ServidorTeste servidor;
    PastaTemporaria perfil("wd-perfil");
    PastaTemporaria downloads("wd-downloads");
    OpcoesNavegador opcoes = opcoes_teste(perfil.caminho());
    opcoes.prefs = {{"download.default_directory", downloads.caminho().string()},
                    {"download.prompt_for_download", false},
                    {"download.directory_upgrade", true},
                    {"safebrowsing.enabled", true}};
    auto sessao = Sessao::iniciar(opcoes);
    sessao->navegar(servidor.url());
    sessao->executar_script("arguments[0].click();", {sessao->encontrar(Por::id("baixar")).como_json()});
    const auto arquivo = downloads.caminho() / "nota-teste.xml";
    for (int i = 0; i < 600 && !std::filesystem::exists(arquivo); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    EXPECT_EQ(ler_arquivo(arquivo), "<?xml version=\"1.0\"?><NFSe>ok</NFSe>");
    sessao->sair();
}

TEST(NavegadorReal, EncerramentoNaoDeixaProcessos) {
    // sair() duas vezes; só o destrutor; encerrar_processos_ativos() com a sessão ainda aberta.
    PastaTemporaria perfil_a("wd-perfil"), perfil_b("wd-perfil"), perfil_c("wd-perfil");
    auto a = Sessao::iniciar(opcoes_teste(perfil_a.caminho()));
    EXPECT_FALSE(restos(*a, perfil_a.caminho()).empty()) << "a verificação precisa enxergar os processos vivos";
    a->sair();
    EXPECT_NO_THROW(a->sair());
    EXPECT_EQ(restos_apos([&] { return restos(*a, perfil_a.caminho()); }), "");

    std::string porta_b;
    {
        auto b = Sessao::iniciar(opcoes_teste(perfil_b.caminho()));
        porta_b = b->url_driver().substr(b->url_driver().rfind(':') + 1);
    }
    EXPECT_EQ(restos_apos([&] {
                  return processos_com("chromedriver --port=" + porta_b + "$") +
                         processos_com(perfil_b.caminho().string());
              }),
              "");

    auto c = Sessao::iniciar(opcoes_teste(perfil_c.caminho()));
    encerrar_processos_ativos();
    EXPECT_EQ(restos_apos([&] { return restos(*c, perfil_c.caminho()); }), "");
    EXPECT_THROW(c->titulo(), quorvex::NavegadorPerdido);
    c.reset();  // o destrutor convive com o driver já morto
}

TEST(NavegadorReal, MorteAbruptaDoDonoDerrubaDriverENavegador) {
    PastaTemporaria perfil("wd-perfil");
    int cano[2];
    ASSERT_EQ(::pipe(cano), 0);
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        // Dono que morre por SIGKILL: nenhum destrutor, nenhum atexit.
        ::close(cano[0]);
        try {
            auto sessao = Sessao::iniciar(opcoes_teste(perfil.caminho()));
            const std::string porta = sessao->url_driver().substr(sessao->url_driver().rfind(':') + 1);
            (void)!::write(cano[1], porta.data(), porta.size());
            ::close(cano[1]);
            ::kill(::getpid(), SIGKILL);  // com a sessão ainda viva
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(cano[1]);
    char buffer[16] = {};
    const auto lidos = ::read(cano[0], buffer, sizeof(buffer) - 1);
    ::close(cano[0]);
    int estado = 0;
    ::waitpid(filho, &estado, 0);
    ASSERT_GT(lidos, 0) << "o filho não conseguiu abrir a sessão";
    const std::string porta(buffer, static_cast<std::size_t>(lidos));
    EXPECT_EQ(restos_apos([&] {
                  return processos_com("chromedriver --port=" + porta + "$") + processos_com(perfil.caminho().string());
              }),
              "");
}

}  // namespace
