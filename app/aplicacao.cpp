// Passos do início e da saída do programa, fora da janela.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/paleta.h"
#include "app/quorvex_gui.h"

namespace quorvex {

void preparar_aplicacao(QApplication& app) {
    // O QApplication aplicou o locale do ambiente a todas as categorias (no Unix). Os números voltam ao "C" (conselho
    // do próprio Qt): printf e strtod do processo não trocam o ponto pela vírgula de um pt_BR. A hora fica em pt_BR,
    // se existir.
    std::setlocale(LC_NUMERIC, "C");
    if (std::setlocale(LC_TIME, "pt_BR.UTF-8") == nullptr) std::setlocale(LC_TIME, "Portuguese_Brazil.1252");

    app.setStyle(QStyleFactory::create("Fusion"));
    const QColor texto(cor::texto);
    const QColor azul(cor::destaque);
    QPalette p;
    p.setColor(QPalette::Window, QColor(cor::fundo_janela));
    p.setColor(QPalette::WindowText, texto);
    p.setColor(QPalette::Base, QColor(cor::fundo_campo));
    p.setColor(QPalette::AlternateBase, QColor(cor::fundo_secao));
    p.setColor(QPalette::ToolTipBase, QColor(cor::fundo_secao));
    p.setColor(QPalette::ToolTipText, texto);
    p.setColor(QPalette::PlaceholderText, QColor(cor::cinza50));
    p.setColor(QPalette::Text, texto);
    p.setColor(QPalette::Button, QColor(cor::fundo_botao));
    p.setColor(QPalette::ButtonText, texto);
    p.setColor(QPalette::BrightText, QColor(cor::branco));
    p.setColor(QPalette::Light, QColor(cor::relevo_claro));
    p.setColor(QPalette::Midlight, QColor(cor::relevo_medio));
    p.setColor(QPalette::Mid, QColor(cor::fundo_secao));
    p.setColor(QPalette::Dark, QColor(cor::relevo_escuro));
    p.setColor(QPalette::Shadow, QColor(cor::preto));
    p.setColor(QPalette::Highlight, azul);
    p.setColor(QPalette::HighlightedText, QColor(cor::branco));
    p.setColor(QPalette::Link, QColor(cor::link));
    p.setColor(QPalette::LinkVisited, QColor(cor::link_visitado));
    for (auto papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, papel, QColor(cor::cinza50));
    }
    app.setPalette(p);
}

namespace {

// Só quando a execução não terminou dentro do limite depois do cancelamento: a thread de trabalho ainda roda dentro
// dela (navegador, rede, XML) e usa o controlador, o registro, std::cout e os estados globais das bibliotecas.
// Voltar de main destruiria tudo isso debaixo dela (e destruir a QThread em andamento aborta o processo); então o
// processo termina aqui, sem destrutores, depois de esvaziar as saídas.
[[noreturn]] void sair_sem_destrutores(int codigo, std::chrono::milliseconds limite) {
    std::cerr << "Quorvex: a execução não terminou " << limite.count()
              << " ms depois do cancelamento; o programa sai sem esperar por ela." << std::endl;
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(codigo);
}

}  // namespace

int executar_programa(int argc, char* argv[], FuncaoExecucao executar, std::function<void()> ao_sair,
                      const std::function<void(QuorvexApp&)>& ajustar, std::chrono::milliseconds limite) {
    QApplication app(argc, argv);
    preparar_aplicacao(app);
    QuorvexApp janela(std::move(executar));
    if (ajustar) ajustar(janela);
    janela.show();
    const int codigo = app.exec();
    // Janela fechada: a execução em andamento é cancelada, o navegador dela é encerrado e a thread ganha um prazo.
    janela.cancelar_execucao();
    if (ao_sair) ao_sair();
    if (!janela.encerrar_trabalhador(limite)) sair_sem_destrutores(codigo, limite);
    return codigo;
}

}  // namespace quorvex
