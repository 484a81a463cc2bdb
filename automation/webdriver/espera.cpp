// Esperas com limite: consultam a página em intervalos e relatam a última falha ao esgotar.
#include <chrono>
#include <string>
#include <thread>

#include "automation/webdriver/webdriver.h"
#include "interno/webdriver_interno.h"

namespace quorvex::webdriver {

namespace {

using Relogio = std::chrono::steady_clock;

// Falhas que só querem dizer "ainda não": a página está mudando.
bool transitoria(const ErroWebDriver& erro) {
    return erro.codigo() == "no such element" || erro.codigo() == "stale element reference";
}

// "10 s", "2,5 s": sem depender do locale do processo.
std::string segundos(std::chrono::milliseconds limite) {
    const long long ms = limite.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    const long long decimos = (ms + 50) / 100;
    return std::to_string(decimos / 10) + "," + std::to_string(decimos % 10) + " s";
}

// Repete a tentativa até dar certo ou esgotar o limite; a tentativa devolve o elemento ou grava o motivo.
template <typename Tentativa>
Elemento esperar(std::chrono::milliseconds limite, std::chrono::milliseconds intervalo,
                 const std::function<void()>& a_cada_consulta, const Por& por, const char* condicao, Tentativa tentar) {
    const auto fim = Relogio::now() + limite;
    std::string ultima_falha = "nenhuma";
    for (;;) {
        if (a_cada_consulta) a_cada_consulta();
        try {
            if (auto elemento = tentar(ultima_falha)) return *elemento;
        } catch (const ErroWebDriver& erro) {
            if (!transitoria(erro)) throw;
            ultima_falha = erro.mensagem().empty() ? erro.codigo() : uma_linha(erro.mensagem());
        }
        const auto agora = Relogio::now();
        if (agora >= fim) {
            throw ErroTempoEsgotado("Tempo esgotado (" + segundos(limite) + ") esperando elemento " + condicao + ": " +
                                        por.descrever() + ". Última falha: " + ultima_falha,
                                    std::string("esperar elemento ") + condicao);
        }
        std::this_thread::sleep_for(std::min<Relogio::duration>(intervalo, fim - agora));
    }
}

}  // namespace

Espera::Espera(Sessao& sessao, std::chrono::milliseconds limite, std::chrono::milliseconds intervalo,
               std::function<void()> a_cada_consulta)
    : sessao_(sessao), limite_(limite), intervalo_(intervalo), a_cada_consulta_(std::move(a_cada_consulta)) {}

Elemento Espera::ate_presente(const Por& por) {
    return esperar(limite_, intervalo_, a_cada_consulta_, por, "presente",
                   [&](std::string&) -> std::optional<Elemento> { return sessao_.encontrar(por); });
}

Elemento Espera::ate_clicavel(const Por& por) {
    return esperar(limite_, intervalo_, a_cada_consulta_, por, "clicável",
                   [&](std::string& motivo) -> std::optional<Elemento> {
                       Elemento elemento = sessao_.encontrar(por);
                       if (!elemento.exibido()) {
                           motivo = "elemento presente, mas não visível";
                           return std::nullopt;
                       }
                       if (!elemento.habilitado()) {
                           motivo = "elemento visível, mas desabilitado";
                           return std::nullopt;
                       }
                       return elemento;
                   });
}

}  // namespace quorvex::webdriver
