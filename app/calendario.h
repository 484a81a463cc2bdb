// Seletor de data do formulário: campo "dd/MM/yyyy" com calendário suspenso em pt_BR e cores próprias.
#pragma once

#include <QCalendarWidget>
#include <QDateEdit>

class QWidget;

namespace quorvex {

// Pinta cada dia com as cores do Quorvex: selecionado, fim de semana, dias de outros meses.
class CalendarioQuorvex : public QCalendarWidget {
    Q_OBJECT

  public:
    explicit CalendarioQuorvex(QWidget* parent = nullptr);

  protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
};

// Campo de data que aceita a data digitada: o clique seleciona a parte (dia, mês, ano) sob o cursor, para o número
// digitado substituí-la; com o texto todo selecionado, a digitação começa pelo dia; a barra digitada logo depois de
// uma parte completa (que já passou sozinha para a seguinte) não pula a próxima.
class CampoData : public QDateEdit {
  public:
    explicit CampoData(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* evento) override;
    void focusInEvent(QFocusEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

  private:
    bool acabou_de_avancar_ = false;
};

// Campo de data que começa no dia de hoje.
QDateEdit* criar_seletor_data(const QString& nome, QWidget* parent);

}  // namespace quorvex
