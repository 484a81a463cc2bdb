#include "escritorio/agendamento.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "escritorio/textos_escritorio.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;

namespace {

std::string dois_digitos(int n) {
    char t[8];
    std::snprintf(t, sizeof t, "%02d", n);
    return t;
}

void conferir(const Agendamento& a) {
    if (a.dia < 1 || a.dia > 28) throw ErroAgendamento("Escolha um dia do mês de 1 a 28 (existe em todo mês).");
    if (a.hora < 0 || a.hora > 23 || a.minuto < 0 || a.minuto > 59) throw ErroAgendamento("Horário inválido.");
}

// O programa de um ExecStart: o systemd recusa a unidade inteira quando o caminho tem aspas, apóstrofo, barra
// invertida ou caractere de controle, mesmo escapados; o timer nunca rodaria sem que ninguém soubesse.
void conferir_programa_systemd(const std::string& caminho) {
    for (const char c : caminho)
        if (c == '"' || c == '\'' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw ErroAgendamento("O systemd não aceita aspas, apóstrofo nem barra invertida no caminho do programa (" +
                                  caminho + "). Mova o Quorvex para uma pasta sem eles e agende de novo.");
}

// Um argumento de ExecStart do systemd: entre aspas, com barra, aspas e % escapados.
std::string argumento_systemd(const std::string& texto) {
    std::string r = "\"";
    for (const char c : texto) {
        if (c == '\\' || c == '"') r += '\\';
        if (c == '%') r += '%';
        r += c;
    }
    return r + "\"";
}

}  // namespace

Sistema sistema_atual() {
#ifdef _WIN32
    return Sistema::windows;
#else
    return Sistema::systemd;
#endif
}

fs::path pasta_systemd_do_usuario() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
        return fs::path(xdg) / "systemd" / "user";
    const char* casa = std::getenv("HOME");
    return fs::path(casa != nullptr ? casa : ".") / ".config" / "systemd" / "user";
}

PlanoAgendamento plano_para_agendar(const Agendamento& a, const fs::path& programa, Sistema sistema,
                                    const fs::path& pasta_systemd) {
    conferir(a);
    PlanoAgendamento plano;
    const std::string caminho = texto_utf8(programa);
    if (sistema == Sistema::windows) {
        // /IT: só com o usuário conectado (o Gerenciador de Credenciais é da sessão dele).
        plano.comandos.push_back({"schtasks", "/Create", "/F", "/TN", NOME_TAREFA_WINDOWS, "/SC", "MONTHLY", "/D",
                                  std::to_string(a.dia), "/ST", dois_digitos(a.hora) + ":" + dois_digitos(a.minuto),
                                  "/IT", "/TR", "\"" + caminho + "\" --lote --mes-anterior"});
        return plano;
    }
    conferir_programa_systemd(caminho);
    const std::string unidade = NOME_UNIDADE_SYSTEMD;
    plano.arquivos.push_back({pasta_systemd / (unidade + ".service"),
                              "[Unit]\nDescription=Quorvex: lote mensal das empresas (mês anterior)\n\n[Service]\n"
                              "Type=oneshot\nExecStart=" +
                                  argumento_systemd(caminho) + " --lote --mes-anterior\n"});
    plano.arquivos.push_back(
        {pasta_systemd / (unidade + ".timer"),
         "[Unit]\nDescription=Quorvex: lote mensal das empresas\n\n[Timer]\nOnCalendar=*-*-" + dois_digitos(a.dia) +
             " " + dois_digitos(a.hora) + ":" + dois_digitos(a.minuto) +
             ":00\n# Perdido com o computador desligado: roda no próximo login.\nPersistent=true\n\n"
             "[Install]\nWantedBy=timers.target\n"});
    plano.comandos.push_back({"systemctl", "--user", "daemon-reload"});
    plano.comandos.push_back({"systemctl", "--user", "enable", "--now", unidade + ".timer"});
    return plano;
}

PlanoAgendamento plano_para_remover(Sistema sistema, const fs::path& pasta_systemd) {
    PlanoAgendamento plano;
    if (sistema == Sistema::windows) {
        plano.comandos.push_back({"schtasks", "/Delete", "/F", "/TN", NOME_TAREFA_WINDOWS});
        return plano;
    }
    const std::string unidade = NOME_UNIDADE_SYSTEMD;
    plano.comandos.push_back({"systemctl", "--user", "disable", "--now", unidade + ".timer"});
    plano.arquivos.push_back({pasta_systemd / (unidade + ".timer"), ""});
    plano.arquivos.push_back({pasta_systemd / (unidade + ".service"), ""});
    plano.comandos.push_back({"systemctl", "--user", "daemon-reload"});
    return plano;
}

bool systemd_do_usuario_responde() {
    QProcess processo;
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start("systemctl", {"--user", "show-environment"});
    return processo.waitForFinished(10000) && processo.exitStatus() == QProcess::NormalExit && processo.exitCode() == 0;
}

void executar_plano(const PlanoAgendamento& plano, bool remover) {
    // Remover: primeiro desliga (comando), depois apaga os arquivos. Agendar: grava, depois liga.
    auto arquivos = [&] {
        for (const auto& [caminho, conteudo] : plano.arquivos) {
            std::error_code ec;
            if (remover) {
                fs::remove(caminho, ec);
                continue;
            }
            fs::create_directories(caminho.parent_path(), ec);
            std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
            f << conteudo;
            if (!f) throw ErroAgendamento("Não foi possível gravar " + texto_utf8(caminho) + ".");
        }
    };
    // Sem o systemd do usuário (uma sessão sem ele, um contêiner), gravar as unidades só deixaria arquivos que nunca
    // rodam.
    const bool pelo_systemd = std::any_of(plano.comandos.begin(), plano.comandos.end(),
                                          [](const auto& c) { return !c.empty() && c[0] == "systemctl"; });
    if (pelo_systemd && !systemd_do_usuario_responde()) {
        if (!remover) throw ErroAgendamento(texto_escritorio::sem_systemd_do_usuario("systemctl --user", {}));
        arquivos();
        return;
    }
    // Ao agendar, um comando que falha desfaz o que foi gravado: nenhuma unidade fica sem timer que a leia.
    auto desfazer = [&] {
        for (const auto& [caminho, conteudo] : plano.arquivos) {
            std::error_code ec;
            fs::remove(caminho, ec);
        }
    };
    const bool systemd = !plano.comandos.empty() && plano.comandos[0][0] == "systemctl";
    bool desligar_falhou = false;
    if (!remover) arquivos();
    for (std::size_t i = 0; i < plano.comandos.size(); ++i) {
        const auto& comando = plano.comandos[i];
        QStringList argumentos;
        for (std::size_t a = 1; a < comando.size(); ++a) argumentos << QString::fromStdString(comando[a]);
        QProcess processo;
        processo.setProcessChannelMode(QProcess::MergedChannels);
        processo.start(QString::fromStdString(comando[0]), argumentos);
        const bool terminou = processo.waitForFinished(30000);
        const bool ok = terminou && processo.exitStatus() == QProcess::NormalExit && processo.exitCode() == 0;
        // Ao remover, o primeiro comando (desligar) pode falhar porque não havia agendamento: segue. Se o último
        // também falha, não há systemd do usuário a quem avisar: os arquivos já saíram, e isso basta.
        if (remover && i == 0 && !ok) desligar_falhou = true;
        if (!ok && !(remover && (i == 0 || (systemd && desligar_falhou)))) {
            const std::string saida = processo.readAll().trimmed().toStdString();
            std::string texto_comando;
            for (const auto& a : comando) texto_comando += (texto_comando.empty() ? "" : " ") + a;
            if (!remover) desfazer();
            if (systemd) throw ErroAgendamento(texto_escritorio::sem_systemd_do_usuario(texto_comando, saida));
            throw ErroAgendamento("O comando " + comando[0] + " falhou" + (saida.empty() ? "." : ": " + saida));
        }
        if (remover && i == 0) arquivos();
    }
    if (remover && plano.comandos.empty()) arquivos();
}

}  // namespace quorvex::escritorio
