// Passos do início e da saída do programa, fora da janela.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QLibraryInfo>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/paleta.h"
#include "app/quorvex_gui.h"
#include "app/textos_janela.h"

namespace quorvex {

bool carregar_traducoes_qt(QApplication& app) {
    const QString pastas[] = {QDir(QCoreApplication::applicationDirPath()).filePath("translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& pasta : pastas) {
        auto* traducao = new QTranslator(&app);
        if (traducao->load("qtbase_pt_BR", pasta)) {
            QCoreApplication::installTranslator(traducao);
            return true;
        }
        delete traducao;
    }
    return false;
}

void preparar_aplicacao(QApplication& app) {
    // Diálogos do próprio Qt (escolha de pasta, perguntas) em português; sem o arquivo, ficam em inglês.
    carregar_traducoes_qt(app);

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
    std::cerr << texto_janela::saida_sem_esperar(limite) << std::endl;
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
    janela.definir_limite_fechamento(limite);
    if (ajustar) ajustar(janela);
    janela.show();
    const int codigo = app.exec();
    // Janela fechada. Com a pergunta respondida, a execução já terminou como no Cancelar (ou estourou o limite);
    // fora isso (o sistema encerrando a sessão), ela é cancelada agora. O navegador que tenha sobrado só é derrubado
    // depois de a execução ter tido a chance de fechá-lo, ou ela registraria a falha do fechamento como erro.
    janela.cancelar_execucao();
    const auto instante = std::min(limite, std::chrono::milliseconds(2000));
    const bool terminou = janela.encerrar_trabalhador(instante);
    if (ao_sair) ao_sair();
    if (!terminou && !janela.encerrar_trabalhador(instante)) sair_sem_destrutores(codigo, limite);
    return codigo;
}

}  // namespace quorvex
