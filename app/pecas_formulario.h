// Peças do formulário da janela: fontes em pixels, rótulos, quadros, seções e botões coloridos.
#pragma once

#include <QBoxLayout>
#include <QFont>
#include <QString>
#include <Qt>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace quorvex {

QFont fonte_px(int pixels, bool negrito = false);
QLabel* criar_rotulo(const QString& texto, int pixels, bool negrito, const char* cor = nullptr);
// Quadro com nome; "colorido" leva o fundo e os cantos arredondados das seções.
QFrame* criar_quadro(const QString& nome, bool colorido);
// Acrescenta o widget ao layout com margens externas (vertical/horizontal), como um "pack" com pady/padx.
void acrescentar(QBoxLayout* layout, QWidget* widget, int vertical, int horizontal, Qt::Alignment alinhamento = {},
                 int acima = -1, int abaixo = -1);
QVBoxLayout* layout_vertical(QWidget* dono);
// Seção do formulário: quadro colorido com o título centrado; o conteúdo vai no layout devolvido.
QVBoxLayout* criar_secao(QFrame*& quadro, const QString& nome, const QString& titulo);
// Seção com uma coluna de escolhas (opções, caixas de marcar) centrada; devolve o layout da coluna.
QVBoxLayout* criar_secao_de_escolhas(QFrame*& quadro, const QString& nome, const QString& titulo);
// Botão de ação com nome de objeto, cor e cor sob o mouse (da paleta).
QPushButton* criar_botao(const QString& nome, const QString& texto, int altura, int pixels, const char* cor,
                         const char* cor_hover);

}  // namespace quorvex
