// Seletor de data do formulário: campo "dd/MM/yyyy" com calendário suspenso em pt_BR e cores próprias.
#pragma once

#include <QCalendarWidget>

class QDateEdit;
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

// Campo de data que começa no dia de hoje.
QDateEdit* criar_seletor_data(const QString& nome, QWidget* parent);

}  // namespace quorvex
