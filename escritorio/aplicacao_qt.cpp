#include "escritorio/aplicacao_qt.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace quorvex::escritorio {

void garantir_aplicacao_qt() {
    if (QCoreApplication::instance() != nullptr) return;
    // argc e argv precisam durar tanto quanto a aplicação, que vive até o fim do processo.
    static int argc = 0;
    static char nome[] = "quorvex";
#ifdef _WIN32
    static char* argv[] = {nome, nullptr};
    argc = 1;
#else
    static char opcao[] = "-platform";
    static char plataforma[] = "offscreen";
    static char* argv[] = {nome, opcao, plataforma, nullptr};
    argc = 3;
#endif
    new QGuiApplication(argc, argv);
}

}  // namespace quorvex::escritorio
