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
#include "automation/textos_portal.h"
#include "execucao/textos_execucao.h"

namespace {

using namespace std::chrono_literals;

quorvex::RelatorioExecucao execucao_simulada(const quorvex::PedidoExecucao& pedido, quorvex::Registro& registro,
                                             const quorvex::Cancelamento& cancelamento) {
    quorvex::Progresso p;
    // As linhas dos catálogos da execução e do portal, como numa execução de verdade.
    namespace texto_portal = quorvex::texto_portal;
    registro.linha(quorvex::texto::periodo_configurado(pedido.periodo));
    registro.linha(texto_portal::aguardando_login(5min));
    registro.progresso(p);
    cancelamento.esperar(1500ms);
    p.fase = quorvex::Fase::filtro;
    registro.progresso(p);
    registro.linha(texto_portal::clicou("NFS-e Emitidas"));
    p.total = 120;
    for (const std::string& linha : texto_portal::total_encontrado(120)) registro.linha(linha);
    p.fase = quorvex::Fase::pagina;
    p.pagina = 1;
    registro.progresso(p);
    p.fase = quorvex::Fase::nota;
    for (int k = 1; !cancelamento.pedido(); ++k) {
        p.nota = k;
        registro.progresso(p);
        const int na_pagina = (k - 1) % 15 + 1;
        const std::string prefixo = texto_portal::prefixo(na_pagina);
        registro.linha(texto_portal::situacao(prefixo, "NFS-e Gerada"));
        registro.linha(texto_portal::download_iniciado(prefixo));
        if (cancelamento.esperar(1s)) break;
        p.processadas = k;
        registro.linha(texto_portal::processado(na_pagina, k));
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
