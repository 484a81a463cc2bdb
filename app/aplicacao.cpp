// Passos do início e da saída do programa, fora da janela.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "quorvex_gui.h"

namespace quorvex {

void preparar_aplicacao(QApplication& app) {
    // O QApplication já aplicou o locale do ambiente; aqui só a hora passa para pt_BR, se existir.
    if (std::setlocale(LC_TIME, "pt_BR.UTF-8") == nullptr) std::setlocale(LC_TIME, "Portuguese_Brazil.1252");

    app.setStyle(QStyleFactory::create("Fusion"));
    const QColor texto("#DCE4EE");
    const QColor azul("#1F6AA5");
    QPalette p;
    p.setColor(QPalette::Window, QColor("#242424"));
    p.setColor(QPalette::WindowText, texto);
    p.setColor(QPalette::Base, QColor("#1D1E1E"));
    p.setColor(QPalette::AlternateBase, QColor("#2B2B2B"));
    p.setColor(QPalette::ToolTipBase, QColor("#2B2B2B"));
    p.setColor(QPalette::ToolTipText, texto);
    p.setColor(QPalette::PlaceholderText, QColor("#7F7F7F"));
    p.setColor(QPalette::Text, texto);
    p.setColor(QPalette::Button, QColor("#343638"));
    p.setColor(QPalette::ButtonText, texto);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor("#4A4D50"));
    p.setColor(QPalette::Midlight, QColor("#3A3D40"));
    p.setColor(QPalette::Mid, QColor("#2B2B2B"));
    p.setColor(QPalette::Dark, QColor("#1A1A1A"));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, azul);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor("#3B8ED0"));
    p.setColor(QPalette::LinkVisited, QColor("#36719F"));
    for (auto papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, papel, QColor("#7F7F7F"));
    }
    app.setPalette(p);
}

void executar_programa(int argc, char* argv[], FuncaoExecucao executar, std::function<void()> ao_sair,
                       const std::function<void(QuorvexApp&)>& ajustar) {
    QApplication app(argc, argv);
    preparar_aplicacao(app);
    QuorvexApp janela(std::move(executar));
    if (ajustar) ajustar(janela);
    janela.show();
    if (ao_sair) QObject::connect(&app, &QCoreApplication::aboutToQuit, std::move(ao_sair));
    sair_sem_esperar(app.exec());
}

void sair_sem_esperar(int codigo) {
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(codigo);
}

}  // namespace quorvex
