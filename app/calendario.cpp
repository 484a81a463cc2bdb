#include "app/calendario.h"

#include <QDate>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCharFormat>

#include "app/paleta.h"

namespace quorvex {

namespace {

const QColor kAzul(cor::azul);
const QColor kBranco(cor::branco);
const QColor kPreto(cor::preto);
const QColor kVerde(cor::verde);
const QColor kFundoFimDeSemana(cor::fundo_fim_de_semana);
const QColor kTextoFimDeSemana(cor::texto_fim_de_semana);
const QColor kTextoOutroMes(cor::texto_outro_mes);

QFont fonte_arial_11() {
    QFont fonte("Arial");
    fonte.setPointSize(11);
    return fonte;
}

QLocale locale_brasil() {
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

}  // namespace

CalendarioQuorvex::CalendarioQuorvex(QWidget* parent) : QCalendarWidget(parent) {
    setObjectName("calendario_quorvex");
    setLocale(locale_brasil());
    setFont(fonte_arial_11());
    setFirstDayOfWeek(Qt::Sunday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setGridVisible(false);

    // Cabeçalho dos dias da semana; o formato padrão de sábado/domingo (vermelho) também pintaria o cabeçalho.
    QTextCharFormat cabecalho;
    cabecalho.setBackground(kAzul);
    cabecalho.setForeground(kBranco);
    cabecalho.setFont(fonte_arial_11());
    setHeaderTextFormat(cabecalho);
    setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
    setWeekdayTextFormat(Qt::Sunday, QTextCharFormat());

    // Borda de 2 e título (mês e ano) em azul com texto branco.
    setContentsMargins(2, 2, 2, 2);
    setAutoFillBackground(true);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Window, kAzul);
    setPalette(paleta);
    setStyleSheet(
        QString("QWidget#qt_calendar_navigationbar { background-color: %1; }"
                "QWidget#qt_calendar_navigationbar QToolButton { color: %4; background-color: transparent; border: "
                "none; padding: 2px 6px; }"
                "QWidget#qt_calendar_navigationbar QToolButton:hover { background-color: %2; }"
                "QWidget#qt_calendar_navigationbar QSpinBox { color: %4; background-color: %2;"
                " selection-background-color: %3; }"
                "QAbstractItemView { background-color: %4; color: %5; outline: 0; }")
            .arg(cor::azul, cor::azul_escuro, cor::verde, cor::branco, cor::preto));
}

void CalendarioQuorvex::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
    const bool outro_mes = date.month() != monthShown() || date.year() != yearShown();
    const bool fim_de_semana = date.dayOfWeek() == Qt::Saturday || date.dayOfWeek() == Qt::Sunday;

    QColor fundo = fim_de_semana ? kFundoFimDeSemana : kBranco;
    QColor texto = outro_mes ? kTextoOutroMes : (fim_de_semana ? kTextoFimDeSemana : kPreto);
    if (date == selectedDate()) {
        fundo = kVerde;
        texto = kBranco;
    }

    painter->save();
    painter->fillRect(rect, fundo);
    painter->setPen(texto);
    painter->setFont(font());
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

CampoData::CampoData(QWidget* parent) : QDateEdit(parent) {
    lineEdit()->installEventFilter(this);
}

namespace {

bool eh_separador(int tecla) {
    return tecla == Qt::Key_Slash || tecla == Qt::Key_Period || tecla == Qt::Key_Minus;
}

}  // namespace

void CampoData::keyPressEvent(QKeyEvent* evento) {
    const QString texto = evento->text();
    const bool digito = texto.size() == 1 && texto.at(0).isDigit();
    if (eh_separador(evento->key()) && acabou_de_avancar_) {
        // A parte anterior já se completou e passou para a seguinte: a barra só confirma.
        acabou_de_avancar_ = false;
        evento->accept();
        return;
    }
    if (digito && lineEdit()->selectedText() == lineEdit()->text()) setSelectedSection(QDateTimeEdit::DaySection);
    const Section antes = currentSection();
    QDateEdit::keyPressEvent(evento);
    acabou_de_avancar_ = digito && currentSection() != antes;
}

void CampoData::focusInEvent(QFocusEvent* evento) {
    QDateEdit::focusInEvent(evento);
    acabou_de_avancar_ = false;
}

// O clique no texto seleciona a parte inteira sob o cursor (sem estragar uma seleção arrastada).
bool CampoData::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == lineEdit() && evento->type() == QEvent::MouseButtonRelease) {
        acabou_de_avancar_ = false;
        if (!lineEdit()->hasSelectedText()) setSelectedSection(currentSection());
    }
    return QDateEdit::eventFilter(objeto, evento);
}

QDateEdit* criar_seletor_data(const QString& nome, QWidget* parent) {
    auto* campo = new CampoData(parent);
    campo->setDate(QDate::currentDate());
    campo->setObjectName(nome);
    campo->setLocale(locale_brasil());
    campo->setDisplayFormat("dd/MM/yyyy");
    campo->setFont(fonte_arial_11());
    campo->setCalendarPopup(true);
    campo->setCalendarWidget(new CalendarioQuorvex(campo));
    // Largura do campo: 20 caracteres, mais a seta.
    const QFontMetrics medidas(campo->font());
    campo->setMinimumWidth(medidas.averageCharWidth() * 20 + 24);
    return campo;
}

}  // namespace quorvex
