// Estimativa do tempo restante e o texto ao lado da barra de progresso.
#include <gtest/gtest.h>

#include "app/progresso_execucao.h"

namespace quorvex {
namespace {

using namespace std::chrono_literals;

struct CasoRestante {
    int processadas, total;
    std::chrono::milliseconds decorrido;
    std::optional<long long> segundos;
};

TEST(Progresso, EstimativaPelaMediaPorNota) {
    const CasoRestante casos[] = {
        {36, 120, 252s, 84 * 7},     // 7 s por nota, 84 notas faltando
        {1, 3, 10s, 20},             // primeira nota concluída
        {120, 120, 840s, 0},         // acabou
        {130, 120, 900s, 0},         // mais notas do que o portal contou: nada negativo
        {0, 120, 5s, std::nullopt},  // nenhuma nota concluída ainda
        {10, 0, 70s, std::nullopt},  // total desconhecido
    };
    for (const auto& c : casos) {
        const auto r = estimar_restante(c.processadas, c.total, c.decorrido);
        ASSERT_EQ(r.has_value(), c.segundos.has_value()) << c.processadas << "/" << c.total;
        if (r) {
            EXPECT_EQ(r->count(), *c.segundos) << c.processadas << "/" << c.total;
        }
    }
}

TEST(Progresso, TextoDoTempoRestante) {
    EXPECT_EQ(texto_restante(0s), "menos de 1 min restante");
    EXPECT_EQ(texto_restante(29s), "menos de 1 min restante");
    EXPECT_EQ(texto_restante(530s), "cerca de 9 min restantes");
    EXPECT_EQ(texto_restante(59min + 40s), "cerca de 1 h 00 min restantes");
    EXPECT_EQ(texto_restante(125min), "cerca de 2 h 05 min restantes");
}

TEST(Progresso, RotuloComTaxaConhecida) {
    AcompanhamentoProgresso acompanhamento;
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    Progresso p;
    p.fase = Fase::login;
    acompanhamento.registrar(p, t0);
    EXPECT_EQ(acompanhamento.texto(t0), "Aguardando login…");

    // Login e filtro levam 2 min, que não entram na média; depois, 7 s por nota.
    p.fase = Fase::nota;
    p.total = 120;
    p.nota = 1;
    acompanhamento.registrar(p, t0 + 120s);
    EXPECT_EQ(acompanhamento.texto(t0 + 120s), "Nota 1 de 120");
    p.nota = 37;
    p.processadas = 36;
    acompanhamento.registrar(p, t0 + 120s + 36 * 7s);
    EXPECT_EQ(acompanhamento.texto(t0 + 120s + 36 * 7s), "Nota 37 de 120 · cerca de 10 min restantes");

    p.fase = Fase::conversao;
    acompanhamento.registrar(p, t0 + 1000s);
    EXPECT_EQ(acompanhamento.texto(t0 + 1000s), "Gerando a planilha…");
}

TEST(Progresso, SemContagemDoPortalMostraSoANota) {
    Progresso p;
    p.fase = Fase::nota;
    p.nota = 5;
    p.processadas = 4;
    EXPECT_EQ(texto_progresso(p, std::nullopt), "Nota 5");
    p.fase = Fase::pagina;
    p.pagina = 2;
    p.processadas = 0;
    EXPECT_EQ(texto_progresso(p, std::nullopt), "Página 2");
}

}  // namespace
}  // namespace quorvex
