// Fechar a janela com uma execução em andamento: a execução é cancelada, ao_sair é chamado e o programa volta de main
// com os destrutores rodados; só uma execução que ignora o cancelamento faz o programa sair sem eles, depois do limite,
// com uma linha na saída de erros.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

const char* const kLinhaDoLimite = "Quorvex: a execução não terminou";

struct Saida {
    int estado = 0;
    std::string saida, erros;
};

// Roda o programa de apoio com a saída e os erros em arquivos; o prazo só evita pendurar o teste.
Saida rodar(const std::vector<std::string>& argumentos) {
    quorvex::teste::PastaTemporaria pasta;
    const std::string saida = (pasta.caminho() / "saida.txt").string();
    const std::string erros = (pasta.caminho() / "erros.txt").string();
    std::string programa = PROGRAMA_FECHADO_DURANTE_EXECUCAO;
    std::vector<std::string> copia = argumentos;
    std::vector<char*> argv{programa.data()};
    for (std::string& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int criado = posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (criado != 0) throw std::runtime_error("não foi possível iniciar " + programa);

    Saida resultado;
    pid_t terminou = 0;
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((terminou = waitpid(pid, &resultado.estado, WNOHANG)) == 0 && std::chrono::steady_clock::now() < prazo) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (terminou == 0) {
        kill(pid, SIGKILL);  // só o processo que este teste iniciou, pelo seu pid
        waitpid(pid, &resultado.estado, 0);
        throw std::runtime_error("o programa continuou rodando depois de a janela ser fechada");
    }
    resultado.saida = quorvex::teste::ler_arquivo(saida);
    resultado.erros = quorvex::teste::ler_arquivo(erros);
    return resultado;
}

std::size_t posicao(const std::string& texto, const std::string& linha) {
    return texto.find(linha + "\n");
}

TEST(SaidaTest, FecharDuranteUmaExecucaoCancelaChamaAoSairEVoltaDeMain) {
    const Saida s = rodar({});
    ASSERT_TRUE(WIFEXITED(s.estado)) << "terminou por sinal " << (WIFSIGNALED(s.estado) ? WTERMSIG(s.estado) : 0);
    EXPECT_EQ(WEXITSTATUS(s.estado), 0) << s.erros;
    // A execução recebeu o cancelamento: sem ele, a espera estouraria o limite e main não voltaria.
    EXPECT_NE(posicao(s.saida, "execução em andamento"), std::string::npos) << s.saida;
    EXPECT_NE(posicao(s.saida, "pergunta: Uma execução está em andamento. Cancelar e fechar?"), std::string::npos)
        << s.saida;
    // O navegador que sobrar só é derrubado depois de a execução terminar (cancelada), nunca debaixo dela.
    EXPECT_LT(posicao(s.saida, "execução cancelada"), posicao(s.saida, "ao_sair chamado")) << s.saida;
    const std::size_t ao_sair = posicao(s.saida, "ao_sair chamado");
    const std::size_t voltou = posicao(s.saida, "executar_programa voltou");
    ASSERT_NE(ao_sair, std::string::npos) << s.saida;
    ASSERT_NE(voltou, std::string::npos) << s.saida;
    EXPECT_LT(ao_sair, voltou);
    const std::string fim = "destrutores rodaram\n";
    ASSERT_GE(s.saida.size(), fim.size()) << s.saida;
    EXPECT_EQ(s.saida.substr(s.saida.size() - fim.size()), fim) << s.saida;
    EXPECT_EQ(s.erros.find(kLinhaDoLimite), std::string::npos) << s.erros;
}

TEST(SaidaTest, ExecucaoQueIgnoraOCancelamentoSaiDepoisDoLimiteComUmaLinha) {
    const Saida s = rodar({"--ignora-cancelamento"});
    ASSERT_TRUE(WIFEXITED(s.estado)) << "terminou por sinal " << (WIFSIGNALED(s.estado) ? WTERMSIG(s.estado) : 0);
    EXPECT_EQ(WEXITSTATUS(s.estado), 0) << s.erros;
    EXPECT_NE(posicao(s.saida, "ao_sair chamado"), std::string::npos) << s.saida;
    EXPECT_EQ(posicao(s.saida, "executar_programa voltou"), std::string::npos) << s.saida;
    EXPECT_EQ(posicao(s.saida, "destrutores rodaram"), std::string::npos) << s.saida;
    const std::size_t linha = s.erros.find(kLinhaDoLimite);
    ASSERT_NE(linha, std::string::npos) << s.erros;
    EXPECT_EQ(s.erros.find(kLinhaDoLimite, linha + 1), std::string::npos) << s.erros;
}

}  // namespace
