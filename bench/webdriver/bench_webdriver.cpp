// Mede o cliente WebDriver com Chromium headless: início de sessão (até pronto) e ida e volta de encontrar+clicar.
// Uso: bench_webdriver [--sessoes N] [--cliques M]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/webdriver/webdriver.h"

#ifdef QUORVEX_BENCH_COM_PORTAL
#include "tests/portal/portal_simulado.h"
#else
#include <httplib.h>

#include <thread>
#endif

using namespace quorvex::webdriver;
using Relogio = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_desde(Relogio::time_point inicio) {
    return std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
}

void relatar(const char* nome, std::vector<double> amostras) {
    std::sort(amostras.begin(), amostras.end());
    const double mediana = amostras.size() % 2
                               ? amostras[amostras.size() / 2]
                               : (amostras[amostras.size() / 2 - 1] + amostras[amostras.size() / 2]) / 2;
    std::printf("%s: mediana %.1f ms (mín %.1f, máx %.1f, n=%zu)\n", nome, mediana, amostras.front(), amostras.back(),
                amostras.size());
}

OpcoesNavegador opcoes(const fs::path& perfil) {
    OpcoesNavegador o;
    o.argumentos = quorvex::webdriver::argumentos_sem_janela(perfil);
    return o;
}

#ifndef QUORVEX_BENCH_COM_PORTAL
// Sem o portal simulado: uma lista mínima com os mesmos ícones.
class ServidorProprio {
  public:
    ServidorProprio() {
        servidor_.Get("/EmissorNacional/Notas/Emitidas", [](const httplib::Request&, httplib::Response& r) {
            std::string html = "<!doctype html><title>Lista</title><table>";
            for (int i = 0; i < 15; ++i) html += "<tr><td><a class='icone-trigger' href='#'>⋮</a></td></tr>";
            r.set_content(html + "</table>", "text/html; charset=utf-8");
        });
        porta_ = servidor_.bind_to_any_port("127.0.0.1");
        linha_ = std::thread([this] { servidor_.listen_after_bind(); });
    }
    ~ServidorProprio() {
        servidor_.stop();
        linha_.join();
    }
    std::string url_base() const { return "http://127.0.0.1:" + std::to_string(porta_); }

  private:
    httplib::Server servidor_;
    int porta_ = 0;
    std::thread linha_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
    int sessoes = 5, cliques = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opcao = argv[i];
        if (opcao == "--sessoes") sessoes = std::max(1, std::atoi(argv[i + 1]));
        if (opcao == "--cliques") cliques = std::max(1, std::atoi(argv[i + 1]));
    }
    const fs::path base = fs::temp_directory_path() / ("quorvex-bench-wd-" + std::to_string(::getpid()));
    try {
#ifdef QUORVEX_BENCH_COM_PORTAL
        quorvex::teste::CenarioPortal cenario;
        cenario.notas_emitidas = 15;
        quorvex::teste::PortalSimulado servidor(cenario);
        std::puts("servidor: portal simulado (quorvex_portal_simulado), lista de emitidas com 15 linhas");
#else
        ServidorProprio servidor;
        std::puts("servidor: página própria do bench com 15 ícones (portal simulado indisponível)");
#endif
        std::vector<double> inicios, fechamentos;
        for (int i = 0; i < sessoes; ++i) {
            const auto perfil = base / ("perfil-" + std::to_string(i));
            auto t = Relogio::now();
            auto sessao = Sessao::iniciar(opcoes(perfil));
            inicios.push_back(ms_desde(t));
            t = Relogio::now();
            sessao->sair();
            fechamentos.push_back(ms_desde(t));
        }
        relatar("início de sessão", inicios);
        relatar("sair()", fechamentos);

        auto sessao = Sessao::iniciar(opcoes(base / "perfil-cliques"));
        sessao->navegar(servidor.url_base() + "/EmissorNacional/Notas/Emitidas");
        std::vector<double> idas, scripts;
        for (int i = 0; i < cliques; ++i) {
            auto t = Relogio::now();
            sessao->encontrar(Por::css("a.icone-trigger")).clicar();
            idas.push_back(ms_desde(t));
            t = Relogio::now();
            sessao->executar_script("return arguments[0];", {"x"});
            scripts.push_back(ms_desde(t));
        }
        relatar("encontrar + clicar (nativo)", idas);
        relatar("script mínimo", scripts);
        sessao->sair();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "falha: %s\n", e.what());
        encerrar_processos_ativos();
        fs::remove_all(base);
        return 1;
    }
    std::error_code erro;
    fs::remove_all(base, erro);
    return 0;
}
