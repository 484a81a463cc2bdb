// Programa de apoio do teste de saída: o caminho de main com uma execução em andamento; a janela é fechada assim que
// a execução registra a primeira linha. Sem argumento, a execução espera o cancelamento (como as reais); com
// "--ignora-cancelamento" ela nunca termina, e o limite da espera na saída é curto.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/quorvex_gui.h"

namespace {

// Só roda numa saída normal (std::exit depois de main); a saída sem destrutores não chega aqui.
struct AvisoDeDestrutores {
    ~AvisoDeDestrutores() { std::fputs("destrutores rodaram\n", stdout); }
} aviso_de_destrutores;

quorvex::RelatorioExecucao espera_cancelamento(const quorvex::PedidoExecucao&, quorvex::Registro& registro,
                                               const quorvex::Cancelamento& cancelamento) {
    registro.linha("execução em andamento");
    while (!cancelamento.esperar(std::chrono::hours(1))) {
    }
    registro.linha("execução cancelada");
    quorvex::RelatorioExecucao relatorio;
    relatorio.cancelada = true;
    return relatorio;
}

quorvex::RelatorioExecucao ignora_cancelamento(const quorvex::PedidoExecucao&, quorvex::Registro& registro,
                                               const quorvex::Cancelamento&) {
    static std::mutex mutex;
    static std::condition_variable nunca;
    registro.linha("execução em andamento");
    std::unique_lock trava(mutex);
    nunca.wait(trava, [] { return false; });
    return {};
}

void fechar_na_primeira_linha(quorvex::QuorvexApp& janela) {
    // Fechar durante a execução pergunta; aqui a resposta é sempre "sim", e a pergunta vai para a saída.
    janela.definir_pergunta([](const QString& pergunta) {
        std::cout << "pergunta: " << pergunta.toStdString() << std::endl;
        return true;
    });
    auto* terminal = janela.findChild<QPlainTextEdit*>("log_terminal");
    QObject::connect(terminal, &QPlainTextEdit::textChanged, &janela, [&janela, terminal] {
        if (terminal->document()->lastBlock().text().endsWith("execução em andamento"))
            QTimer::singleShot(0, &janela, [&janela] { janela.close(); });
    });
    QTimer::singleShot(0, janela.findChild<QPushButton*>("btn_download"), &QPushButton::click);
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool ignora = argc > 1 && std::string(argv[1]) == "--ignora-cancelamento";
    const int codigo = quorvex::executar_programa(
        argc, argv,
        ignora ? quorvex::FuncaoExecucao(ignora_cancelamento) : quorvex::FuncaoExecucao(espera_cancelamento),
        [] { std::cout << "ao_sair chamado" << std::endl; }, fechar_na_primeira_linha,
        ignora ? std::chrono::milliseconds(300) : quorvex::LIMITE_ESPERA_SAIDA);
    std::cout << "executar_programa voltou" << std::endl;
    return codigo;
}
