// A janela real com uma execução simulada em andamento (linhas, progresso e tempo restante medidos de verdade), para
// a captura de tela do README, no tamanho padrão da janela. Clica em "Iniciar Download" sozinha; a execução segue até
// ser cancelada.
#include <QDate>
#include <QDateEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <string>

#include "app/quorvex_gui.h"

namespace {

using namespace std::chrono_literals;

quorvex::RelatorioExecucao execucao_simulada(const quorvex::PedidoExecucao& pedido, quorvex::Registro& registro,
                                             const quorvex::Cancelamento& cancelamento) {
    quorvex::Progresso p;
    registro.linha("\n📅 Período configurado: " + pedido.periodo.inicio.br() + " até " + pedido.periodo.fim.br());
    registro.linha("⏳ Aguardando até 5 minutos para você fazer o login...");
    registro.progresso(p);
    cancelamento.esperar(1500ms);
    p.fase = quorvex::Fase::filtro;
    registro.progresso(p);
    registro.linha("✓ Clicou em 'NFS-e Emitidas' com sucesso!");
    p.total = 120;
    registro.linha("\n📊 Total de registros encontrados: 120");
    p.fase = quorvex::Fase::pagina;
    p.pagina = 1;
    registro.progresso(p);
    p.fase = quorvex::Fase::nota;
    for (int k = 1; !cancelamento.pedido(); ++k) {
        p.nota = k;
        registro.progresso(p);
        const std::string prefixo = "[Nota " + std::to_string((k - 1) % 15 + 1) + "] ";
        registro.linha(prefixo + "Situação: NFS-e Gerada");
        registro.linha(prefixo + "Download iniciado!");
        if (cancelamento.esperar(1s)) break;
        p.processadas = k;
        registro.linha(prefixo + "✓ Arquivo processado com sucesso! (Total: " + std::to_string(k) + ")");
    }
    quorvex::RelatorioExecucao relatorio;
    relatorio.cancelada = true;
    return relatorio;
}

}  // namespace

int main(int argc, char* argv[]) {
    return quorvex::executar_programa(argc, argv, execucao_simulada, {}, [](quorvex::QuorvexApp& janela) {
        janela.findChild<QDateEdit*>("data_inicio")->setDate(QDate(2026, 11, 1));
        janela.findChild<QDateEdit*>("data_fim")->setDate(QDate(2026, 11, 30));
        QTimer::singleShot(500, janela.findChild<QPushButton*>("btn_download"), &QPushButton::click);
        // A captura mostra a janela no tamanho padrão (1100 × 680), não maximizada.
        QTimer::singleShot(300, &janela, [&janela] {
            janela.setWindowState(Qt::WindowNoState);
            janela.center_window(1100, 680);
        });
    });
}
