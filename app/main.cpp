// Quorvex: a janela principal e o laço de eventos.
#include <QApplication>

#include "execucao_real.h"
#include "quorvex_gui.h"
#include "webdriver.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quorvex::preparar_aplicacao(app);
    quorvex::QuorvexApp janela(quorvex::criar_execucao_real());
#if defined(QUORVEX_DEMO)
    janela.setWindowTitle(janela.windowTitle() + " — DEMO (portal simulado)");
#endif
    janela.show();
    // Fechar a janela durante uma execução: o chromedriver e o navegador caem junto, e a thread não é esperada.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { quorvex::webdriver::encerrar_processos_ativos(); });
    quorvex::sair_sem_esperar(app.exec());
}
