// Programa de apoio do teste de saída: o caminho de main com uma execução que nunca termina; a janela é fechada
// assim que a execução registra a primeira linha.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "app/quorvex_gui.h"

int main(int argc, char* argv[]) {
    static std::mutex mutex;
    static std::condition_variable nunca;
    auto execucao_presa = [](const quorvex::PedidoExecucao&, quorvex::Registro& registro,
                             const quorvex::Cancelamento&) {
        registro.linha("execução presa");
        std::unique_lock trava(mutex);
        nunca.wait(trava, [] { return false; });
        return quorvex::RelatorioExecucao{};
    };
    quorvex::executar_programa(
        argc, argv, execucao_presa, [] { std::cout << "ao_sair chamado" << std::endl; },
        [](quorvex::QuorvexApp& janela) {
            QObject::connect(janela.findChild<QPlainTextEdit*>("log_terminal"), &QPlainTextEdit::textChanged, &janela,
                             [&janela] {
                                 if (janela.findChild<QPlainTextEdit*>("log_terminal")
                                         ->document()
                                         ->lastBlock()
                                         .text()
                                         .endsWith("execução presa")) {
                                     QTimer::singleShot(0, &janela, [&janela] { janela.close(); });
                                 }
                             });
            QTimer::singleShot(0, janela.findChild<QPushButton*>("btn_download"), &QPushButton::click);
        });
}
