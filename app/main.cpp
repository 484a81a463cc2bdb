// Quorvex: a janela principal ligada à execução real contra o portal.
#include <functional>

#include "app/execucao_real.h"
#include "app/quorvex_gui.h"
#include "automation/nfse_automation.h"

int main(int argc, char* argv[]) {
    const std::function<void(quorvex::QuorvexApp&)> ajustar = [](quorvex::QuorvexApp& janela) {
        janela.grupo_fonte->definir_carregador(quorvex::criar_carregador_certificado());
        // A conversão de uma pasta (definir_conversao_pasta) ainda não está ligada: o botão dela fica oculto.
#if defined(QUORVEX_DEMO)
        janela.setWindowTitle(janela.windowTitle() + " — DEMO (portal simulado)");
#endif
    };
    // Fechar a janela durante uma execução a cancela e derruba o chromedriver e o navegador dela.
    return quorvex::executar_programa(
        argc, argv, quorvex::criar_execucao_real(), [] { quorvex::encerrar_execucoes_ativas(); }, ajustar);
}
