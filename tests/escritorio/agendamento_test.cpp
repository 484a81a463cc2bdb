// O agendamento mensal: o que é gravado e os comandos (listas de argumentos), nos dois sistemas.
#include "escritorio/agendamento.h"

#include <gtest/gtest.h>

namespace quorvex::escritorio {
namespace {

namespace fs = std::filesystem;

TEST(Agendamento, TimerDoSystemdComOCaminhoEscapado) {
    const auto plano = plano_para_agendar({5, 6, 30}, "/opt/Meu Quorvex 100%/quorvex_cli", Sistema::systemd, "/u/sd");
    ASSERT_EQ(plano.arquivos.size(), 2u);
    EXPECT_EQ(plano.arquivos[0].first, fs::path("/u/sd/quorvex-lote.service"));
    EXPECT_NE(plano.arquivos[0].second.find("ExecStart=\"/opt/Meu Quorvex 100%%/quorvex_cli\" --lote --mes-anterior\n"),
              std::string::npos)
        << plano.arquivos[0].second;
    EXPECT_NE(plano.arquivos[1].second.find("OnCalendar=*-*-05 06:30:00\n"), std::string::npos);
    EXPECT_NE(plano.arquivos[1].second.find("Persistent=true"), std::string::npos);
    const std::vector<std::vector<std::string>> comandos{
        {"systemctl", "--user", "daemon-reload"}, {"systemctl", "--user", "enable", "--now", "quorvex-lote.timer"}};
    EXPECT_EQ(plano.comandos, comandos);

    const auto remocao = plano_para_remover(Sistema::systemd, "/u/sd");
    EXPECT_EQ(remocao.comandos.front(),
              (std::vector<std::string>{"systemctl", "--user", "disable", "--now", "quorvex-lote.timer"}));
    EXPECT_EQ(remocao.arquivos.size(), 2u);
}

TEST(Agendamento, TarefaDoWindowsSoComOUsuarioConectado) {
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
    EXPECT_TRUE(plano.arquivos.empty());
    EXPECT_EQ(plano_para_remover(Sistema::windows).comandos[0],
              (std::vector<std::string>{"schtasks", "/Delete", "/F", "/TN", "Quorvex\\Lote mensal"}));
    EXPECT_THROW(plano_para_agendar({29, 6, 0}, "x", Sistema::windows), ErroAgendamento);
    EXPECT_THROW(plano_para_agendar({1, 24, 0}, "x", Sistema::systemd), ErroAgendamento);
}

}  // namespace
}  // namespace quorvex::escritorio
