#include "tests/support/processo_teste.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace quorvex::teste {

pid_t iniciar_processo(const std::vector<std::string>& args, const std::filesystem::path& saida,
                       const std::optional<std::vector<std::string>>& ambiente) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    if (ambiente) {
        for (const auto& e : *ambiente) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acoes, 1, 2);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), ambiente ? env.data() : environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (r != 0) throw std::runtime_error("não foi possível iniciar " + args.at(0));
    return pid;
}

std::vector<std::string> ambiente_com(const std::vector<std::pair<std::string, std::string>>& trocas) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        bool trocada = false;
        for (const auto& [nome, valor] : trocas) trocada = trocada || var.rfind(nome + "=", 0) == 0;
        if (!trocada) env.push_back(var);
    }
    for (const auto& [nome, valor] : trocas) env.push_back(nome + "=" + valor);
    return env;
}

int esperar_processo(pid_t pid) {
    int estado = 0;
    waitpid(pid, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

SaidaProcesso rodar_processo(const std::vector<std::string>& args, const std::filesystem::path& saida,
                             const std::optional<std::vector<std::string>>& ambiente) {
    SaidaProcesso s;
    s.codigo = esperar_processo(iniciar_processo(args, saida, ambiente));
    s.texto = ler_arquivo(saida);
    return s;
}

}  // namespace quorvex::teste
