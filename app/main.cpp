// Quorvex: a janela principal ligada à execução real contra o portal.
#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/execucao_real.h"
#include "app/quorvex_gui.h"
#include "app/textos_janela.h"
#include "automation/nfse_automation.h"
#if defined(QUORVEX_ESCRITORIO)
#include "app/dialogo_empresas.h"
#include "workfolder/path_helper.h"
#endif

int main(int argc, char* argv[]) {
    const std::function<void(quorvex::QuorvexApp&)> ajustar = [](quorvex::QuorvexApp& janela) {
        janela.grupo_fonte->definir_carregador(quorvex::criar_carregador_certificado());
        janela.grupo_fonte->definir_lista_de_tokens(quorvex::criar_lista_de_tokens());
        janela.grupo_fonte->definir_modulos(quorvex::criar_lista_de_modulos());
        janela.definir_conversao_pasta(quorvex::criar_conversao_de_pasta());
#if defined(QUORVEX_ESCRITORIO)
        // O lote usa a mesma API da execução de uma empresa só.
        quorvex::escritorio::OpcoesLote modelo;
        modelo.cliente = quorvex::opcoes_cliente_api();
#if defined(QUORVEX_DEMO_API_PASTA)
        // Demonstração: o escritório que scripts/demo preparou; as senhas vêm do arquivo de senhas da API simulada
        // (como --senhas-arquivo na linha de comando), e as esperas entre tentativas ficam curtas.
        modelo.cliente.escala_esperas = 0.05;
        const std::filesystem::path senhas = std::filesystem::path(QUORVEX_DEMO_API_PASTA) / "senhas_lote.txt";
        quorvex::instalar_escritorio(janela, quorvex::get_base_dir(), modelo, [senhas] {
            return std::unique_ptr<quorvex::escritorio::CofreSenhas>(quorvex::escritorio::cofre_de_arquivo(senhas));
        });
#else
        quorvex::instalar_escritorio(janela, quorvex::get_base_dir(), modelo);
#endif
#endif
#if defined(QUORVEX_DEMO)
        janela.setWindowTitle(janela.windowTitle() + QString::fromStdString(quorvex::texto_janela::sufixo_demo()));
#if defined(QUORVEX_DEMO_API_PASTA)
        // O certificado de teste da API simulada já indicado; a senha aparece no terminal.
        janela.grupo_fonte->campo_certificado->setText(
            QString::fromStdString(std::string(QUORVEX_DEMO_API_PASTA) + "/empresa.pfx"));
#endif
#endif
    };
    // Fechar a janela durante uma execução a cancela e derruba o chromedriver e o navegador dela.
    return quorvex::executar_programa(
        argc, argv, quorvex::criar_execucao_real(), [] { quorvex::encerrar_execucoes_ativas(); }, ajustar);
}
