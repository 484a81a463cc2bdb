#include "workfolder/em_paralelo.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvex {

void em_paralelo(std::size_t n, const std::function<void(std::size_t)>& tarefa, unsigned threads_extras,
                 std::size_t minimo, const std::function<void()>& entre_tarefas) {
    std::atomic<std::size_t> proximo{0};
    std::atomic<bool> falhou{false};
    std::exception_ptr falha;
    auto trabalhar = [&](bool principal) {
        try {
            for (std::size_t i; !falhou && (i = proximo++) < n;) {
                tarefa(i);
                if (principal && entre_tarefas) entre_tarefas();
            }
        } catch (...) {  // guardada e relançada abaixo, na thread que chamou
            if (!falhou.exchange(true)) falha = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    if (n >= minimo) {
        try {
            for (unsigned t = 0; t < threads_extras; ++t) threads.emplace_back(trabalhar, false);
        } catch (const std::system_error&) {
        }
    }
    trabalhar(true);
    for (std::thread& t : threads) t.join();
    if (falha) std::rethrow_exception(falha);
}

}  // namespace quorvex
