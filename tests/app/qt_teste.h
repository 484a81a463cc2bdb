// Apoio aos testes da janela: o QApplication do processo e a leitura do terminal.
#pragma once

#include <QApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/quorvex_gui.h"

namespace quorvex::teste {

// Um QApplication por processo, criado na primeira chamada e nunca destruído (a ordem de destruição dos
// estáticos não importa). A plataforma é a "offscreen", definida pelo CTest.
inline QApplication& aplicacao_qt() {
    static int argc = 1;
    static char nome[] = "quorvex_teste";
    static char* argv[] = {nome, nullptr};
    static QApplication* app = [] {
        auto* criado = new QApplication(argc, argv);
        preparar_aplicacao(*criado);
        return criado;
    }();
    return *app;
}

// Base de fixture: garante o QApplication antes dos membros (a janela) serem criados.
struct ComAplicacaoQt {
    ComAplicacaoQt() { aplicacao_qt(); }
};

// Linhas do terminal, sem o carimbo "[hh:mm:ss] " quando houver.
inline std::vector<std::string> linhas_do_log(const QPlainTextEdit* terminal) {
    static const QRegularExpression carimbo("^\\[\\d{2}:\\d{2}:\\d{2}\\] ");
    std::vector<std::string> linhas;
    for (QString linha : terminal->toPlainText().split('\n')) {
        linhas.push_back(linha.remove(carimbo).toStdString());
    }
    return linhas;
}

// O widget de nome dado dentro da janela (como a pessoa o encontraria, sem depender dos membros da classe).
// Um nome que não existe é erro do teste: lança, e o GoogleTest relata.
template <typename T>
T* filho(const QWidget& janela, const char* nome) {
    T* widget = janela.findChild<T*>(QString::fromUtf8(nome));
    if (widget == nullptr) throw std::runtime_error(std::string("widget não encontrado: ") + nome);
    return widget;
}

// As linhas escritas depois das "n" primeiras.
inline std::vector<std::string> linhas_depois(const QPlainTextEdit* terminal, std::size_t n) {
    std::vector<std::string> todas = linhas_do_log(terminal);
    if (n >= todas.size()) return {};
    return {todas.begin() + static_cast<std::ptrdiff_t>(n), todas.end()};
}

}  // namespace quorvex::teste
