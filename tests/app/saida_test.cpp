// Fechar a janela com uma execução em andamento encerra o programa logo, sem esperar a thread e sem falha.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

TEST(SaidaTest, FecharAJanelaDuranteUmaExecucaoEncerraOPrograma) {
    quorvex::teste::PastaTemporaria pasta;
    const std::string saida = (pasta.caminho() / "saida.txt").string();
    std::string programa = PROGRAMA_FECHADO_DURANTE_EXECUCAO;

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {programa.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&acoes);

    // Sem esperar a thread presa, o programa sai em instantes; o limite só evita pendurar o teste.
    int estado = 0;
    pid_t terminou = 0;
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((terminou = waitpid(pid, &estado, WNOHANG)) == 0 && std::chrono::steady_clock::now() < prazo) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (terminou == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &estado, 0);
        FAIL() << "o programa continuou rodando depois de a janela ser fechada";
    }
    ASSERT_TRUE(WIFEXITED(estado)) << "terminou por sinal " << (WIFSIGNALED(estado) ? WTERMSIG(estado) : 0);
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    // As linhas da execução também vão para a saída padrão; ao_sair é a última coisa que o programa faz.
    const std::string texto = quorvex::teste::ler_arquivo(saida);
    EXPECT_NE(texto.find("execução presa\n"), std::string::npos) << texto;
    const std::string fim = "ao_sair chamado\n";
    ASSERT_GE(texto.size(), fim.size()) << texto;
    EXPECT_EQ(texto.substr(texto.size() - fim.size()), fim) << texto;
}

}  // namespace
