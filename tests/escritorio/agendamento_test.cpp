// O agendamento mensal: o que é gravado e os comandos (listas de argumentos), nos dois sistemas.
#include "escritorio/agendamento.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/support/processo_teste.h"
#endif
#include "tests/support/temp_dir.h"

namespace quorvex::escritorio {
namespace {

namespace fs = std::filesystem;

// A plan is plain data, files as pairs of path and content and commands as argument lists, so
// exact text can be compared without a systemd at hand.
TEST(Agendamento, TimerDoSystemdComOCaminhoEscapado) {
    // The three numbers are day, hour and minute: {5, 6, 30} becomes 05 06:30:00 in OnCalendar.
    // The path carries a space, which calls for the quotes, and a percent sign, which must be
    // doubled because systemd expands % specifiers in unit files.
    const auto plano = plano_para_agendar({5, 6, 30}, "/opt/Meu Quorvex 100%/quorvex_cli", Sistema::systemd, "/u/sd");
    // Fatal on purpose, since the indexes 0 and 1 below would be out of range in a shorter list.
    ASSERT_EQ(plano.arquivos.size(), 2u);
    EXPECT_EQ(plano.arquivos[0].first, fs::path("/u/sd/quorvex-lote.service"));
    EXPECT_NE(plano.arquivos[0].second.find("ExecStart=\"/opt/Meu Quorvex 100%%/quorvex_cli\" --lote --mes-anterior\n"),
              std::string::npos)
        << plano.arquivos[0].second;
    EXPECT_NE(plano.arquivos[1].second.find("OnCalendar=*-*-05 06:30:00\n"), std::string::npos);
    // Makes systemd run the batch at the next opportunity when the machine was off at the set
    // time.
    EXPECT_NE(plano.arquivos[1].second.find("Persistent=true"), std::string::npos);
    // The order matters: systemd has to reload its units before it can enable a timer file that
    // was just written. Comparing the whole list fixes that order.
    const std::vector<std::vector<std::string>> comandos{
        {"systemctl", "--user", "daemon-reload"}, {"systemctl", "--user", "enable", "--now", "quorvex-lote.timer"}};
    EXPECT_EQ(plano.comandos, comandos);

    const auto remocao = plano_para_remover(Sistema::systemd, "/u/sd");
    EXPECT_EQ(remocao.comandos.front(),
              (std::vector<std::string>{"systemctl", "--user", "disable", "--now", "quorvex-lote.timer"}));
    // In a removal plan the files are the ones to delete, and both units must be listed.
    EXPECT_EQ(remocao.arquivos.size(), 2u);

    // Caminhos que o systemd recusa num ExecStart, mesmo escapados: nada é gravado, e a linha diz por quê.
    for (const char* recusado : {"/home/ana/D'Ávila/quorvex_cli", "/opt/\"novo\"/quorvex_cli", "/opt/a\\b/quorvex_cli"})
        EXPECT_THROW(plano_para_agendar({5, 6, 30}, recusado, Sistema::systemd, "/u/sd"), ErroAgendamento) << recusado;
}

#ifndef _WIN32
// Sem o systemd do usuário, agendar não grava nada e diz isso numa linha; remover apaga os arquivos e não falha.
TEST(Agendamento, SemOSystemdDoUsuarioNadaFicaPelaMetade) {
    // With a user systemd answering, the commands of the plan would reach the real session of
    // whoever runs the tests.
    if (systemd_do_usuario_responde()) GTEST_SKIP() << "o systemd do usuário responde aqui: o caso não se aplica";
    teste::PastaTemporaria pasta("quorvex-agendamento-sem-systemd");
    // The folder is not created yet, so the failed scheduling starts from a path that does not
    // exist.
    const fs::path sd = pasta.caminho() / "systemd" / "user";
    const auto plano = plano_para_agendar({5, 6, 0}, "/opt/quorvex/quorvex_cli", Sistema::systemd, sd);
    try {
        executar_plano(plano);
        FAIL() << "agendou sem o systemd";
    } catch (const ErroAgendamento& e) {
        EXPECT_NE(std::string(e.what()).find("nenhum arquivo ficou gravado"), std::string::npos) << e.what();
    }
    // The message alone is not enough; the disk has to agree with it.
    EXPECT_FALSE(fs::exists(sd / "quorvex-lote.timer"));
    EXPECT_FALSE(fs::exists(sd / "quorvex-lote.service"));

    // The failed scheduling left nothing behind, so the units are written by hand to give the
    // removal something to delete.
    fs::create_directories(sd);
    for (const auto& [arquivo, conteudo] : plano.arquivos) teste::gravar_arquivo(arquivo, conteudo);
    // There is no systemd to answer the disable command here either; with true as the second
    // argument that must neither throw nor keep the files from being deleted.
    EXPECT_NO_THROW(executar_plano(plano_para_remover(Sistema::systemd, sd), true));
    EXPECT_FALSE(fs::exists(sd / "quorvex-lote.timer"));
    EXPECT_FALSE(fs::exists(sd / "quorvex-lote.service"));
}
#endif

// Um leitor independente do que gravamos: o systemd-analyze verify --user lê o timer e o serviço como o systemd do
// usuário os leria (o programa do ExecStart precisa existir no caminho lido), sem ligar nada.
TEST(Agendamento, SystemdAnalyzeAceitaOTimerEOServico) {
#if defined(QUORVEX_SYSTEMD_ANALYZE) && !defined(_WIN32)
    if (!fs::exists(QUORVEX_SYSTEMD_ANALYZE)) GTEST_SKIP() << QUORVEX_SYSTEMD_ANALYZE << " não existe mais";
    teste::PastaTemporaria pasta("quorvex-systemd");
    const fs::path p = pasta.caminho();
    fs::create_directories(p / "run");
    // The runtime folder must be open to its owner only, as the XDG rules require; replace drops
    // the group and other bits left by the umask.
    fs::permissions(p / "run", fs::perms::owner_all, fs::perm_options::replace);
    // O gerenciador do usuário só deste teste: nada de ~/.config nem de /run/user.
    const auto ambiente =
        teste::ambiente_com({{"XDG_RUNTIME_DIR", (p / "run").string()}, {"XDG_CONFIG_HOME", (p / "config").string()}});
    // The cases cover both ends of the day range, 1 and 28, and of the clock, 00:00 and 23:59. The
    // long folder name gathers characters with a meaning in unit files: left unescaped, the %n in
    // "100%novo" would turn into the unit name.
    const struct {
        const char* pasta;
        Agendamento quando;
    } casos[] = {{"Quorvex", {5, 6, 0}},
                 {"Contabilidade São José 100%novo R$ [matriz]; $HOME ${HOME}", {28, 23, 59}},
                 {"bin", {1, 0, 0}}};
    int n = 0;
    for (const auto& c : casos) {
        const fs::path programa = p / c.pasta / "quorvex_cli";
        fs::create_directories(programa.parent_path());
        teste::gravar_arquivo(programa, "#!/bin/sh\nexit 0\n");
        // The verification also requires the program to be executable, not just present.
        fs::permissions(programa, fs::perms::owner_all, fs::perm_options::replace);
        // The unit names are the same in each case, so the counter gives each one its own folder:
        // unidades0, unidades1, unidades2.
        const auto plano =
            plano_para_agendar(c.quando, programa, Sistema::systemd, p / ("unidades" + std::to_string(n++)));
        std::vector<std::string> args{QUORVEX_SYSTEMD_ANALYZE, "verify", "--user", "--man=no"};
        for (const auto& [arquivo, conteudo] : plano.arquivos) {
            fs::create_directories(arquivo.parent_path());
            teste::gravar_arquivo(arquivo, conteudo);
            args.push_back(arquivo.string());
        }
        const auto saida = teste::rodar_processo(args, p / "verify.txt", ambiente);
        EXPECT_EQ(saida.codigo, 0) << c.pasta << "\n" << saida.texto;
        // A warning about a unit can come with exit code 0, but it names the unit; hence the
        // output must not mention it.
        EXPECT_EQ(saida.texto.find(NOME_UNIDADE_SYSTEMD), std::string::npos) << c.pasta << "\n" << saida.texto;
    }
#else
    GTEST_SKIP() << "sem systemd-analyze (ou fora do Linux): o timer e o serviço gravados não são lidos pelo systemd";
#endif
}

TEST(Agendamento, TarefaDoWindowsSoComOUsuarioConectado) {
    // Day 28 at 23:05 checks that the minute 5 is padded to two digits in /ST. The path has a
    // space, so /TR takes it in quotes inside one single argument, followed by the program's own
    // options.
    const auto plano = plano_para_agendar({28, 23, 5}, "C:\\Program Files\\Quorvex\\quorvex-cli.exe", Sistema::windows);
    ASSERT_EQ(plano.comandos.size(), 1u);
    const std::vector<std::string> esperado{"schtasks",
                                            "/Create",
                                            "/F",
                                            "/TN",
                                            "Quorvex\\Lote mensal",
                                            "/SC",
                                            "MONTHLY",
                                            "/D",
                                            "28",
                                            "/ST",
                                            "23:05",
                                            "/IT",
                                            "/TR",
                                            "\"C:\\Program Files\\Quorvex\\quorvex-cli.exe\" --lote --mes-anterior"};
    EXPECT_EQ(plano.comandos[0], esperado);
    // The Windows scheduler stores the task itself, so there is no file to write.
    EXPECT_TRUE(plano.arquivos.empty());
    EXPECT_EQ(plano_para_remover(Sistema::windows).comandos[0],
              (std::vector<std::string>{"schtasks", "/Delete", "/F", "/TN", "Quorvex\\Lote mensal"}));
    // Day 28 was accepted above and 29 is refused: a day that February may lack would skip a
    // month. Hour 24 is refused too, as the clock ends at 23:59.
    EXPECT_THROW(plano_para_agendar({29, 6, 0}, "x", Sistema::windows), ErroAgendamento);
    EXPECT_THROW(plano_para_agendar({1, 24, 0}, "x", Sistema::systemd), ErroAgendamento);
}

}  // namespace
}  // namespace quorvex::escritorio
