// O diálogo "🏢 Empresas" com um lote em andamento contra a API simulada (8 empresas com certificado próprio, uma delas
// com a senha digitada errada na primeira vez, o certificado do escritório e dois clientes por procuração, um deles
// sem a procuração), capturado em PNG, e a janela que o abriu (maximizada na tela do offscreen).
// Uso: captura_lote DIALOGO.png [JANELA.png [ms]]
//      (QT_QPA_PLATFORM=offscreen:configfile=tests/app/tela_1280x720.json: uma tela de 1280 × 720)
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>
#include <iostream>

#include "app/dialogo_empresas.h"
#include "app/quorvex_gui.h"
#include "tests/api/api_simulada.h"
#include "tests/support/temp_dir.h"

using namespace quorvex;

namespace {

void esperar(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "Uso: captura_lote SAIDA.png\n";
        return 2;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nao/existe", 1);
    QApplication app(argc, argv);
    preparar_aplicacao(app);
    teste::PastaTemporaria pasta("quorvex-captura-lote");
    const auto material = teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA);
    teste::gravar_arquivo(pasta.caminho() / "ac.pem", material.ac.certificado_pem());
    const char* nomes[] = {
        "PADARIA PÃO DE AÇÚCAR LTDA",   "OFICINA DO ZÉ ME",       "FARMÁCIA BOA SAÚDE LTDA", "CONSTRUTORA ALICERCE S/A",
        "ESCOLA PRIMEIROS PASSOS LTDA", "MERCADO BOM PREÇO LTDA", "TRANSPORTES RÁPIDO LTDA", "CLÍNICA SORRISO LTDA"};
    teste::CenarioApi cenario;
    cenario.latencia_ms = 350;
    cenario.por_pagina = 20;
    QStringList arquivos;
    for (int i = 0; i < 8; ++i) {
        const std::string cnpj = teste::cnpj_de_teste(500 + i);
        teste::DadosCertificado d;
        d.nome_comum = std::string(nomes[i]) + ":" + cnpj;
        d.cnpj_alternativo = cnpj;
        if (i == 2) d.fim_s = 12L * 24 * 3600 + 600;  // vence em 12 dias
        const auto arquivo = pasta.caminho() / ("e" + std::to_string(i) + ".pfx");
        teste::gravar_arquivo(arquivo, teste::gerar_pfx(teste::emitir(material.ac, d), material.ac, material.senha));
        arquivos << QString::fromStdString(arquivo.string());
        cenario.por_cnpj[cnpj] =
            teste::movimento_da_empresa(cnpj, 40 + 7 * i, 15 + 3 * i, 8, static_cast<unsigned>(i + 1)).documentos;
    }
    // O escritório e os clientes sem certificado próprio: o restaurante outorgou a procuração, a livraria não.
    const std::string escritorio = teste::cnpj_de_teste(520);
    {
        teste::DadosCertificado d;
        d.nome_comum = "CONTABILIDADE EXATA LTDA:" + escritorio;
        d.cnpj_alternativo = escritorio;
        teste::gravar_arquivo(pasta.caminho() / "escritorio.pfx",
                              teste::gerar_pfx(teste::emitir(material.ac, d), material.ac, material.senha));
    }
    const std::string restaurante = teste::cnpj_de_teste(521), livraria = teste::cnpj_de_teste(522);
    for (const std::string& cnpj : {restaurante, livraria})
        cenario.por_cnpj[cnpj] = teste::movimento_da_empresa(cnpj, 45, 18, 8, 9u).documentos;
    cenario.procuracoes[escritorio] = {restaurante};
    teste::ApiSimulada api(cenario, material);
    escritorio::OpcoesLote modelo;
    modelo.cliente.url_base = api.url_base();
    modelo.cliente.arquivo_ca = pasta.caminho() / "ac.pem";
    modelo.paralelas = 3;
    // A janela de verdade, com o botão que abre o diálogo; o diálogo se ajusta à tela sozinho.
    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    janela.definir_conversao_pasta(
        [](const std::filesystem::path&, TipoNota, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    instalar_escritorio(janela, pasta.caminho(), modelo);
    janela.show();
    esperar(300);
    janela.findChild<QPushButton*>("btn_empresas")->click();
    DialogoEmpresas& dialogo = *janela.findChild<DialogoEmpresas*>("dialogo_empresas");
    dialogo.definir_cofre(std::make_unique<escritorio::CofreNaMemoria>());
    dialogo.definir_escolha_arquivos([&] { return arquivos; });
    int n = 0;
    dialogo.definir_pergunta_senha([&](const QString&) -> std::optional<std::string> {
        // A primeira senha da segunda não abre o certificado: a pergunta volta, e a certa a faz entrar.
        return n++ == 1 ? std::string("senha-errada") : material.senha;
    });
    dialogo.adicionar_certificados();
    dialogo.definir_escolha_escritorio(
        [&] { return QString::fromStdString((pasta.caminho() / "escritorio.pfx").string()); });
    dialogo.escolher_certificado_escritorio();
    dialogo.definir_pergunta_clientes([&] {
        return std::optional<PedidoClientes>(
            PedidoClientes{QString::fromStdString(restaurante), "RESTAURANTE SABOR CASEIRO LTDA"});
    });
    dialogo.adicionar_clientes();
    dialogo.definir_pergunta_clientes([&] {
        return std::optional<PedidoClientes>(
            PedidoClientes{QString::fromStdString(livraria), "LIVRARIA SEM PROCURAÇÃO ME"});
    });
    dialogo.adicionar_clientes();
    dialogo.findChild<QDateEdit*>("data_inicio_lote")->setDate(QDate(2025, 1, 1));
    dialogo.findChild<QDateEdit*>("data_fim_lote")->setDate(QDate(2025, 3, 31));
    dialogo.findChild<QPushButton*>("btn_executar_lote")->click();
    esperar(std::atoi(argc > 3 ? argv[3] : "7000"));
    // O fim das duas tabelas: os clientes por procuração (a livraria com a linha da procuração que falta).
    dialogo.findChild<QTableWidget*>("tabela_empresas")->scrollToBottom();
    dialogo.findChild<QTableWidget*>("tabela_lote")->scrollToBottom();
    esperar(100);
    bool ok = dialogo.grab().save(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) ok = janela.grab().save(QString::fromLocal8Bit(argv[2])) && ok;
    dialogo.cancelar_lote();
    esperar(300);
    return ok ? 0 : 1;
}
