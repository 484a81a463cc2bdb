#include "app/pecas_formulario.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/paleta.h"

namespace quorvex {

QFont fonte_px(int pixels, bool negrito) {
    QFont fonte = QApplication::font();
    fonte.setPixelSize(pixels);
    fonte.setBold(negrito);
    return fonte;
}

QLabel* criar_rotulo(const QString& texto, int pixels, bool negrito, const char* cor) {
    auto* rotulo = new QLabel(texto);
    rotulo->setFont(fonte_px(pixels, negrito));
    if (cor != nullptr) rotulo->setStyleSheet(QString("color: %1;").arg(cor));
    return rotulo;
}

QFrame* criar_quadro(const QString& nome, bool colorido) {
    auto* quadro = new QFrame;
    quadro->setObjectName(nome);
    if (colorido) {
        quadro->setStyleSheet(
            QString("QFrame#%1 { background-color: %2; border-radius: 6px; }").arg(nome, cor::fundo_secao));
    }
    return quadro;
}

void acrescentar(QBoxLayout* layout, QWidget* widget, int vertical, int horizontal, Qt::Alignment alinhamento,
                 int acima, int abaixo) {
    auto* caixa = new QVBoxLayout;
    caixa->setContentsMargins(horizontal, acima >= 0 ? acima : vertical, horizontal, abaixo >= 0 ? abaixo : vertical);
    caixa->addWidget(widget, 0, alinhamento);
    layout->addLayout(caixa);
}

QVBoxLayout* layout_vertical(QWidget* dono) {
    auto* layout = new QVBoxLayout(dono);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QVBoxLayout* criar_secao(QFrame*& quadro, const QString& nome, const QString& titulo) {
    quadro = criar_quadro(nome, true);
    auto* layout = layout_vertical(quadro);
    acrescentar(layout, criar_rotulo(titulo, 16, true), 0, 0, Qt::AlignHCenter, 6, 6);
    return layout;
}

QVBoxLayout* criar_secao_de_escolhas(QFrame*& quadro, const QString& nome, const QString& titulo) {
    auto* layout = criar_secao(quadro, nome, titulo);
    auto* escolhas = new QWidget;
    auto* coluna = layout_vertical(escolhas);
    acrescentar(layout, escolhas, 0, 20, Qt::AlignHCenter, 0, 6);
    return coluna;
}

QPushButton* criar_botao(const QString& nome, const QString& texto, int altura, int pixels, const char* cor,
                         const char* cor_hover) {
    auto* botao = new QPushButton(texto);
    botao->setObjectName(nome);
    botao->setMinimumWidth(400);
    botao->setFixedHeight(altura);
    botao->setCursor(Qt::PointingHandCursor);
    botao->setStyleSheet(QString("QPushButton#%1 { background-color: %2; color: %6; border: none; border-radius: "
                                 "6px; font-weight: bold; font-size: %3px; }"
                                 "QPushButton#%1:hover { background-color: %4; }"
                                 "QPushButton#%1:disabled { color: %5; }")
                             .arg(nome, cor)
                             .arg(pixels)
                             .arg(cor_hover, cor::texto_botao_desabilitado, cor::branco));
    return botao;
}

}  // namespace quorvex
