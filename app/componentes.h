// Peças de formulário repetidas pela janela e pelo grupo "Fonte".
#pragma once

#include <QButtonGroup>
#include <QRadioButton>
#include <initializer_list>
#include <string>

namespace quorvex {

// Um texto do catálogo (UTF-8) como QString.
inline QString qt(const std::string& texto) {
    return QString::fromStdString(texto);
}

// Botão de opção com nome de objeto (os testes o acham por ele) e fonte em pixels.
inline QRadioButton* criar_radio(const QString& texto, const char* nome, int pixels = 13) {
    auto* radio = new QRadioButton(texto);
    radio->setObjectName(nome);
    QFont fonte = radio->font();
    fonte.setPixelSize(pixels);
    radio->setFont(fonte);
    return radio;
}

// Agrupa as opções (só uma marcada) e marca a primeira.
inline void agrupar_radios(QObject* dono, std::initializer_list<QRadioButton*> radios) {
    auto* grupo = new QButtonGroup(dono);
    for (QRadioButton* radio : radios) grupo->addButton(radio);
    (*radios.begin())->setChecked(true);
}

}  // namespace quorvex
