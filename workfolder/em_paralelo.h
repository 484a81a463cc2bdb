// Um laço sobre [0, n) dividido entre a thread que chama e algumas outras.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvex {

// Chama tarefa(i) uma vez para cada i em [0, n), na thread que chama e em até threads_extras outras; com menos de
// minimo itens, tudo na thread que chama (poucos itens não pagam as threads). Sem como criar uma thread, a que chama
// faz o resto sozinha. A primeira exceção de uma tarefa faz as outras pararem no próximo item e chega a quem chamou.
// entre_tarefas, quando dado, roda só na thread que chama, depois de cada tarefa dela (ex.: relatar em ordem o que
// as outras já terminaram).
void em_paralelo(std::size_t n, const std::function<void(std::size_t)>& tarefa, unsigned threads_extras,
                 std::size_t minimo = 64, const std::function<void()>& entre_tarefas = {});

}  // namespace quorvex
