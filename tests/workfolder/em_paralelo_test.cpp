// O passo entre tarefas do em_paralelo: só na thread que chama, depois de cada tarefa dela.
#include "workfolder/em_paralelo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvex {
namespace {

TEST(EmParalelo, EntreTarefasRodaSoNaThreadQueChama) {
    struct Caso {
        std::size_t n, minimo;
        bool todas_na_que_chama;  // abaixo do mínimo não há outras threads
    };
    for (const Caso caso : {Caso{3, 64, true}, Caso{400, 1, false}}) {
        const auto quem_chama = std::this_thread::get_id();
        std::atomic<std::size_t> tarefas{0}, na_que_chama{0};
        std::size_t passos = 0;
        bool passo_em_outra = false;
        em_paralelo(
            caso.n,
            [&](std::size_t) {
                ++tarefas;
                if (std::this_thread::get_id() == quem_chama) ++na_que_chama;
            },
            3, caso.minimo,
            [&] {
                passo_em_outra |= std::this_thread::get_id() != quem_chama;
                ++passos;
            });
        EXPECT_EQ(tarefas, caso.n);
        EXPECT_FALSE(passo_em_outra);
        EXPECT_EQ(passos, na_que_chama.load());  // um passo depois de cada tarefa da thread que chama
        if (caso.todas_na_que_chama) {
            EXPECT_EQ(passos, caso.n);
        }
    }
}

}  // namespace
}  // namespace quorvex
