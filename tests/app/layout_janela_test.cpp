// A disposição da janela numa tela 1920 × 1080 (a tela do offscreen vem de tela_1920x1080.json, dada pelo CTest):
// no tamanho padrão nada fica abaixo da dobra.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/quorvex_gui.h"
#include "tests/app/qt_teste.h"

namespace quorvex {
namespace {

TEST(LayoutJanela, TelaDoTeste) {
    teste::aplicacao_qt();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080))
        << "o offscreen precisa da tela de tela_1920x1080.json (QT_QPA_PLATFORM=offscreen:configfile=...)";
}

// No tamanho padrão (1100 × 680) tudo cabe sem rolar, o botão de início à vista, também com o painel do certificado
// aberto (fonte API); numa janela maior, a sobra vai para o terminal. Trocar de fonte e voltar não deixa rolagem
// sobrando.
TEST(LayoutJanela, TudoCabeNoTamanhoPadraoEOTerminalCresce) {
    teste::aplicacao_qt();
    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    janela.show();
    // A janela se maximiza logo depois de aparecer; aqui ela volta ao tamanho normal para ser medida.
    QTRY_VERIFY_WITH_TIMEOUT(janela.windowState() & Qt::WindowMaximized, 60000);
    janela.setWindowState(Qt::WindowNoState);
    auto* rolagem = teste::filho<QScrollArea>(janela, "container_principal");
    auto* botao = teste::filho<QPushButton>(janela, "btn_download");
    auto* terminal = teste::filho<QPlainTextEdit>(janela, "log_terminal");
    auto medir = [&](QSize tamanho) {
        janela.resize(tamanho);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    for (const bool api : {false, true}) {
        SCOPED_TRACE(api ? "fonte API (painel do certificado aberto)" : "fonte portal");
        teste::filho<QRadioButton>(janela, api ? "radio_api" : "radio_portal")->click();
        medir(QSize(1100, 680));
        ASSERT_EQ(janela.size(), QSize(1100, 680));
        EXPECT_EQ(rolagem->verticalScrollBar()->maximum(), 0);
        const QRect no_visor(botao->mapTo(rolagem->viewport(), QPoint(0, 0)), botao->size());
        EXPECT_TRUE(rolagem->viewport()->rect().contains(no_visor))
            << "botão em " << no_visor.y() << ".." << no_visor.bottom() << ", visor até "
            << rolagem->viewport()->height();
        EXPECT_GE(terminal->height(), 120);
    }
    teste::filho<QRadioButton>(janela, "radio_portal")->click();
    medir(QSize(1100, 680));
    EXPECT_EQ(rolagem->verticalScrollBar()->maximum(), 0);
    const int altura_padrao = terminal->height();
    medir(QSize(1600, 1000));
    EXPECT_GE(terminal->height(), altura_padrao + 300);
}

}  // namespace
}  // namespace quorvex
