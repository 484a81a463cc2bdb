// Execução completa (45 notas em 3 páginas, com a conversão) contra o portal simulado, pausas fixas zeradas.
// Tempo de uma nota: da linha final da nota anterior (ou do início da página) até "✓ Arquivo processado".
// Uso: bench_execucao [--notas N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "automation/nfse_automation.h"
#include "automation/webdriver/webdriver.h"
#include "tests/portal/portal_simulado.h"
#include "tests/support/temp_dir.h"

namespace {

using relogio = std::chrono::steady_clock;

double ms(relogio::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest-rank percentile: with 45 values, p = 0.9 gives 0.9 × 44 + 0.5 = 40.1, so index 40 of the
// sorted list. The vector is taken by value, so sorting leaves the caller's order alone. The empty
// check also keeps size() - 1 from wrapping around.
double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

// The timings come from the log text alone: coletor receives the lines through registro and
// timestamps them while the automation runs, and the vectors it fills are summarised afterwards.
// Changing the wording of those log lines therefore changes what is measured here.
int main(int argc, char** argv) {
    int quantidade = 45;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--notas") quantidade = std::max(1, std::atoi(argv[i + 1]));

    quorvex::teste::CenarioPortal cenario;
    cenario.notas_emitidas = quantidade;
    quorvex::teste::PortalSimulado portal(cenario);
    quorvex::teste::PastaTemporaria base("quorvex_bench");

    quorvex::OpcoesExecucao opcoes;
    opcoes.url_portal = portal.url_base();
    opcoes.pausar = [](int) {};
    opcoes.intervalo_login = std::chrono::milliseconds(50);
    opcoes.argumentos_extras = quorvex::webdriver::argumentos_sem_janela(base.caminho() / "perfil");

    std::vector<double> por_nota;
    // A default time_point means "not set yet"; inicio_coleta relies on this to keep only the
    // first page.
    relogio::time_point marca{}, inicio_coleta{}, fim_coleta{}, anterior{};
    int falhas = 0;
    // Tempo até cada linha de nota, agrupado pelo passo (o texto da linha sem o número da nota e sem os valores).
    std::map<std::string, std::vector<double>> por_passo;
    auto coletor = [&](const std::string& linha) {
        auto agora = relogio::now();
        auto fecha = linha.find("] ");
        if (linha.find("[Nota ") != std::string::npos && fecha != std::string::npos) {
            // Cuts the line down to its step: "[Nota 3] Valor: 10" becomes "Valor". When ':' or "
            // (Total" is absent, find returns npos and substr keeps the whole text.
            std::string passo = linha.substr(fecha + 2);
            passo = passo.substr(0, passo.find(':'));
            passo = passo.substr(0, passo.find(" (Total"));
            por_passo[passo].push_back(ms(agora - anterior));
        }
        // Updated on every line, not only note lines, so a step's time starts at whichever line
        // came just before it.
        anterior = agora;
        if (linha.rfind("Buscando notas na página", 0) == 0) {
            // Restarting the mark here keeps the time between the last note and the new page line
            // out of the next note's figure.
            marca = agora;
            if (inicio_coleta == relogio::time_point{}) inicio_coleta = agora;
        } else if (linha.find("] ✓ Arquivo processado com sucesso!") != std::string::npos) {
            por_nota.push_back(ms(agora - marca));
            marca = agora;
        } else if (linha.find("] Erro ao processar") != std::string::npos ||
                   linha.find("Download não concluído") != std::string::npos) {
            // A failed note adds no sample, but moving the mark stops its time from being charged
            // to the following note.
            ++falhas;
            marca = agora;
        } else if (linha.rfind("Total de arquivos baixados", 0) == 0) {
            fim_coleta = agora;
        }
    };

    auto inicio = relogio::now();
    // Declared outside the block because silencio must be destroyed, ending the capture, before
    // the results are printed.
    bool limpa = false;
    {
        quorvex::teste::CapturaSaida silencio;  // o log da execução vai para a saída padrão; aqui só os números
        quorvex::RegistroPorFuncoes registro(coletor);
        const quorvex::PedidoExecucao pedido{*quorvex::Periodo::ler("01/01/2025", "31/03/2025"),
                                             quorvex::TipoNota::emitidas, false, base.caminho()};
        limpa = quorvex::iniciar_automacao_nfse(pedido, registro, opcoes).limpa();
    }
    auto total = relogio::now() - inicio;

    std::printf("Execução completa contra o portal simulado (Chromium headless, pausas fixas zeradas)\n");
    // The page count rounds up: 45 notes give 59 / 15 = 3 pages, 46 give 4.
    std::printf("  notas: %d em %d página(s) de 15; processadas: %zu; falhas: %d; resultado: %s\n", quantidade,
                (quantidade + 14) / 15, por_nota.size(), falhas, limpa ? "limpa" : "com erros");
    std::printf("  tempo total da execução: %.0f ms\n", ms(total));
    std::printf("  coleta (primeira página até o fim): %.0f ms\n", ms(fim_coleta - inicio_coleta));
    std::printf("  por nota: mediana %.1f ms, p90 %.1f ms, mín %.1f ms, máx %.1f ms (meta: mediana < 150 ms)\n",
                percentil(por_nota, 0.5), percentil(por_nota, 0.9), percentil(por_nota, 0.0), percentil(por_nota, 1.0));
    std::printf("  mediana do tempo até cada linha da nota (a partir da linha anterior):\n");
    for (const auto& [passo, tempos] : por_passo)
        std::printf("    %7.1f ms  %s\n", percentil(tempos, 0.5), passo.c_str());
    // A clean result is not enough: the success lines must also match the number of notes
    // requested.
    return limpa && static_cast<int>(por_nota.size()) == quantidade ? 0 : 1;
}
