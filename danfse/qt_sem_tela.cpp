#include "danfse/qt_sem_tela.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <mutex>
#include <string>

#include "danfse/danfse.h"
#include "danfse/textos_danfse.h"

namespace quorvex::danfse {

void garantir_aplicacao_sem_tela() {
    if (QCoreApplication::instance() != nullptr) return;
    // A aplicação vive até o fim do processo; argc e argv precisam durar o mesmo tanto.
    static int argc = 0;
    static char nome[] = "quorvex";
    static char opcao[] = "-platform";
#ifdef _WIN32
    // O motor FreeType, o mesmo do Linux e com as mesmas medidas: a página sai igual nas duas plataformas.
    static char plataforma[] = "windows:fontengine=freetype";
#else
    static char plataforma[] = "offscreen";
#endif
    static char* argv[] = {nome, opcao, plataforma, nullptr};
    argc = 3;
    new QGuiApplication(argc, argv);
}

}  // namespace quorvex::danfse

namespace quorvex::danfse::interno {

namespace {

// Família de uma fonte dos recursos do programa; lança quando ela não pode ser carregada.
QString carregar_fonte(const QString& arquivo) {
    const int id = QFontDatabase::addApplicationFont(arquivo);
    const QStringList familias = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (familias.isEmpty()) throw ErroDanfse(std::string(texto::ERRO_FONTE) + arquivo.toStdString());
    return familias.front();
}

void criar_aplicacao() {
    if (QCoreApplication::instance() && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ErroDanfse(texto::ERRO_DESENHO);  // só QCoreApplication: sem banco de fontes
    garantir_aplicacao_sem_tela();
}

// A Liberation Sans embutida no programa (resources/fontes), a mesma em todas as plataformas.
Fontes carregar_fontes() {
    const QString familia = carregar_fonte(QStringLiteral(":/fontes/LiberationSans-Regular.ttf"));
    carregar_fonte(QStringLiteral(":/fontes/LiberationSans-Bold.ttf"));
    return {familia, familia};
}

}  // namespace

const Fontes& preparar_qt() {
    static std::mutex trava;
    static Fontes fontes;
    static bool pronto = false;
    std::lock_guard guarda(trava);
    if (!pronto) {
        criar_aplicacao();
        fontes = carregar_fontes();
        pronto = true;
    }
    return fontes;
}

}  // namespace quorvex::danfse::interno
