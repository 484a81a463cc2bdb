// A montagem do formulário da janela, de cima para baixo.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include "app/calendario.h"
#include "app/componentes.h"
#include "app/grupo_fonte.h"
#include "app/paleta.h"
#include "app/pecas_formulario.h"
#include "app/quorvex_gui.h"

namespace quorvex {

namespace {

// Uma coluna da linha das datas: o rótulo em cima, o campo embaixo.
QWidget* criar_coluna(const QString& texto, QWidget* campo) {
    auto* coluna = new QWidget;
    auto* layout = layout_vertical(coluna);
    acrescentar(layout, criar_rotulo(texto, 13, false), 0, 0, Qt::AlignLeft, 0, 5);
    acrescentar(layout, campo, 5, 0);
    return coluna;
}

QCheckBox* criar_caixa(const QString& texto, const char* nome) {
    auto* caixa = new QCheckBox(texto);
    caixa->setObjectName(nome);
    caixa->setFont(fonte_px(13));
    return caixa;
}

}  // namespace

void QuorvexApp::montar_formulario() {
    auto* central = new QWidget;
    auto* raiz = layout_vertical(central);
    setCentralWidget(central);
    acrescentar(raiz, montar_cabecalho(), 10, 30);

    // Contêiner principal com rolagem vertical.
    auto* rolagem = new QScrollArea;
    rolagem->setObjectName("container_principal");
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* conteudo = new QWidget;
    conteudo->setObjectName("conteudo_principal");
    auto* principal = layout_vertical(conteudo);
    rolagem->setWidget(conteudo);
    auto* caixa_rolagem = new QVBoxLayout;
    caixa_rolagem->setContentsMargins(30, 5, 30, 5);
    caixa_rolagem->addWidget(rolagem);
    raiz->addLayout(caixa_rolagem, 1);

    for (QWidget* secao :
         {montar_fonte(), montar_periodo(), montar_tipo_nota(), montar_opcoes(), montar_terminal(), montar_botoes()}) {
        acrescentar(principal, secao, 10, 20);
    }
    acrescentar(principal, montar_rodape(), 15, 20);
    principal->addStretch(1);
}

QWidget* QuorvexApp::montar_cabecalho() {
    auto* cabecalho = new QWidget;
    auto* layout_cabecalho = layout_vertical(cabecalho);
    layout_cabecalho->addWidget(criar_rotulo("🧾 Quorvex", 28, true), 0, Qt::AlignHCenter);
    layout_cabecalho->addWidget(criar_rotulo("Sistema de Download e Gestão de NFS-e", 13, false, cor::cinza), 0,
                                Qt::AlignHCenter);
    return cabecalho;
}

// Fonte das notas; o critério do período só vale para a API.
QWidget* QuorvexApp::montar_fonte() {
    grupo_fonte = new GrupoFonte([this](const std::string& m) { adicionar_log(m); });
    connect(grupo_fonte->radio_api, &QRadioButton::toggled, this, [this] { atualizar_criterio(); });
    return grupo_fonte;
}

QWidget* QuorvexApp::montar_periodo() {
    QFrame* quadro_periodo = nullptr;
    auto* layout_periodo = criar_secao(quadro_periodo, "quadro_periodo", "📅 Período de Consulta");
    auto* linha_datas = new QWidget;
    auto* layout_datas = new QHBoxLayout(linha_datas);
    layout_datas->setContentsMargins(0, 0, 0, 0);
    layout_datas->setSpacing(0);
    data_inicio = criar_seletor_data("data_inicio", this);
    data_fim = criar_seletor_data("data_fim", this);
    // Cada coluna fica centrada na sua parte do espaço que sobra, sem esticar.
    QWidget* const colunas[] = {criar_coluna("Data Inicial:", data_inicio), criar_coluna("Data Final:", data_fim),
                                montar_criterio()};
    layout_datas->addStretch(1);
    for (QWidget* coluna : colunas) {
        if (coluna != colunas[0]) layout_datas->addStretch(2);
        layout_datas->addSpacing(10);
        layout_datas->addWidget(coluna);
        layout_datas->addSpacing(10);
    }
    layout_datas->addStretch(1);
    acrescentar(layout_periodo, linha_datas, 10, 20);
    return quadro_periodo;
}

// O que o período filtra: só a API escolhe; o portal aplica o próprio filtro, e a escolha fica desabilitada.
QWidget* QuorvexApp::montar_criterio() {
    combo_criterio = new QComboBox;
    combo_criterio->setObjectName("combo_criterio");
    combo_criterio->setFont(fonte_px(13));
    combo_criterio->addItem("Data de emissão", static_cast<int>(CriterioPeriodo::emissao));
    combo_criterio->addItem("Competência", static_cast<int>(CriterioPeriodo::competencia));
    connect(combo_criterio, &QComboBox::currentIndexChanged, this,
            [this](int) { criterio_var = static_cast<CriterioPeriodo>(combo_criterio->currentData().toInt()); });
    atualizar_criterio();
    return criar_coluna("Período por:", combo_criterio);
}

void QuorvexApp::atualizar_criterio() {
    const bool api = grupo_fonte != nullptr && grupo_fonte->api_selecionada();
    combo_criterio->setEnabled(api);
    combo_criterio->setToolTip(api ? QString()
                                   : QString::fromUtf8("No portal, o período segue o filtro do próprio portal."));
}

QWidget* QuorvexApp::montar_tipo_nota() {
    QFrame* quadro_tipo = nullptr;
    auto* layout_escolhas_tipo = criar_secao_de_escolhas(quadro_tipo, "quadro_tipo", "📋 Tipo de Nota Fiscal");
    radio_emitidas = criar_radio("📤 Notas Fiscais Emitidas (Vendas/Serviços Prestados)", "radio_emitidas");
    radio_recebidas = criar_radio("📥 Notas Fiscais Recebidas (Compras/Serviços Contratados)", "radio_recebidas");
    agrupar_radios(this, {radio_emitidas, radio_recebidas});
    for (QRadioButton* radio : {radio_emitidas, radio_recebidas})
        acrescentar(layout_escolhas_tipo, radio, 8, 0, Qt::AlignLeft);
    connect(radio_emitidas, &QRadioButton::toggled, this, [this](bool marcado) {
        if (marcado) tipo_nota_var = TipoNota::emitidas;
    });
    connect(radio_recebidas, &QRadioButton::toggled, this, [this](bool marcado) {
        if (marcado) tipo_nota_var = TipoNota::recebidas;
    });
    return quadro_tipo;
}

QWidget* QuorvexApp::montar_opcoes() {
    QFrame* quadro_opcoes = nullptr;
    auto* layout_escolhas_opcoes =
        criar_secao_de_escolhas(quadro_opcoes, "quadro_opcoes", "⚙️ Opções de Processamento");
    checkbox_apenas_xml =
        criar_caixa("📄 Apenas baixar XMLs (sem conversão automática para Excel)", "checkbox_apenas_xml");
    connect(checkbox_apenas_xml, &QCheckBox::toggled, this, [this](bool marcado) {
        apenas_xml_var = marcado;
        atualizar_botoes_visiveis();
    });
    checkbox_danfse = criar_caixa("📄 Gerar DANFSe (PDF) de cada nota", "checkbox_danfse");
    connect(checkbox_danfse, &QCheckBox::toggled, this, [this](bool marcado) { danfse_var = marcado; });
    for (QCheckBox* caixa : {checkbox_apenas_xml, checkbox_danfse})
        acrescentar(layout_escolhas_opcoes, caixa, 8, 0, Qt::AlignLeft);
    return quadro_opcoes;
}

// O terminal de execução e, logo abaixo, o andamento (oculto fora de uma execução).
QWidget* QuorvexApp::montar_terminal() {
    auto* quadro_log = criar_quadro("quadro_log", true);
    auto* layout_log = layout_vertical(quadro_log);
    acrescentar(layout_log, criar_rotulo("💻 Terminal de Execução", 16, true), 10, 0, Qt::AlignHCenter);
    log_terminal = new QPlainTextEdit;
    log_terminal->setObjectName("log_terminal");
    QFont consolas("Consolas");
    consolas.setStyleHint(QFont::Monospace);
    consolas.setPixelSize(11);
    log_terminal->setFont(consolas);
    log_terminal->setFixedHeight(120);
    log_terminal->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_terminal->setWordWrapMode(QTextOption::WordWrap);
    log_terminal->setMaximumBlockCount(0);  // nunca apaga linhas antigas
    log_terminal->setStyleSheet(QString("QPlainTextEdit#log_terminal { background-color: %1; color: %2; border: 2px "
                                        "solid %3; border-radius: 6px; }")
                                    .arg(cor::fundo_campo, cor::texto, cor::borda_campo));
    acrescentar(layout_log, log_terminal, 0, 10, {}, 0, 10);
    acrescentar(layout_log, montar_progresso(), 0, 10, {}, 0, 10);
    quadro_progresso->hide();
    return quadro_log;
}

// Barra (indeterminada até a contagem do portal) e rótulo com a nota atual e o tempo restante.
QWidget* QuorvexApp::montar_progresso() {
    quadro_progresso = new QWidget;
    quadro_progresso->setObjectName("quadro_progresso");
    auto* layout_progresso = new QHBoxLayout(quadro_progresso);
    layout_progresso->setContentsMargins(0, 0, 0, 0);
    layout_progresso->setSpacing(10);
    barra_progresso = new QProgressBar;
    barra_progresso->setObjectName("barra_progresso");
    barra_progresso->setTextVisible(false);
    barra_progresso->setFixedHeight(14);
    barra_progresso->setStyleSheet(
        QString("QProgressBar#barra_progresso { background-color: %1; border: 1px solid %2; border-radius: 6px; }"
                "QProgressBar#barra_progresso::chunk { background-color: %3; border-radius: 5px; }")
            .arg(cor::fundo_campo, cor::borda_campo, cor::azul));
    rotulo_progresso = criar_rotulo("", 12, false, cor::cinza);
    rotulo_progresso->setObjectName("rotulo_progresso");
    rotulo_progresso->setMinimumWidth(300);
    layout_progresso->addWidget(barra_progresso, 1);
    layout_progresso->addWidget(rotulo_progresso, 0);
    return quadro_progresso;
}

// Início, cancelamento, conversão de uma pasta e os botões de resultado.
QWidget* QuorvexApp::montar_botoes() {
    auto* quadro_botoes = new QWidget;
    quadro_botoes->setObjectName("quadro_botoes");
    auto* layout_botoes = layout_vertical(quadro_botoes);
    btn_download =
        criar_botao("btn_download", "⬇️  Iniciar Download das NFS-e", 55, 16, cor::azul, cor::azul_escuro);
    connect(btn_download, &QPushButton::clicked, this, &QuorvexApp::iniciar_download);
    acrescentar(layout_botoes, btn_download, 8, 10);
    btn_cancelar = criar_botao("btn_cancelar", "⏹  Cancelar", 40, 14, cor::vermelho, cor::vermelho_escuro);
    connect(btn_cancelar, &QPushButton::clicked, this, &QuorvexApp::cancelar_execucao);
    acrescentar(layout_botoes, btn_cancelar, 0, 10, {}, 0, 8);
    btn_cancelar->hide();
    btn_converter_pasta =
        criar_botao("btn_converter_pasta", "📂 Converter XMLs de uma pasta…", 40, 14, cor::ardosia, cor::ardosia_escura);
    connect(btn_converter_pasta, &QPushButton::clicked, this, &QuorvexApp::converter_pasta);
    acrescentar(layout_botoes, btn_converter_pasta, 0, 10, {}, 0, 8);
    btn_converter_pasta->hide();  // só com a conversão de pasta ligada (definir_conversao_pasta)
    acrescentar(layout_botoes, montar_botoes_resultado(), 0, 0);
    return quadro_botoes;
}

QWidget* QuorvexApp::montar_botoes_resultado() {
    botoes_condicionais_frame = new QFrame;
    botoes_condicionais_frame->setObjectName("botoes_condicionais_frame");
    auto* layout_condicionais = layout_vertical(botoes_condicionais_frame);
    layout_condicionais->setContentsMargins(10, 0, 10, 0);
    btn_abrir_pasta = criar_botao("btn_abrir_pasta", "📁  Abrir Pasta XML", 50, 15, cor::ouro, cor::ouro_escuro);
    btn_abrir_excel = criar_botao("btn_abrir_excel", "📊  Abrir Arquivo Excel", 50, 15, cor::verde, cor::verde_escuro);
    btn_abrir_danfse = criar_botao("btn_abrir_danfse", "📄 Abrir Pasta DANFSe", 50, 15, cor::roxo, cor::roxo_escuro);
    connect(btn_abrir_pasta, &QPushButton::clicked, this, &QuorvexApp::abrir_pasta_xml);
    connect(btn_abrir_excel, &QPushButton::clicked, this, &QuorvexApp::abrir_excel);
    connect(btn_abrir_danfse, &QPushButton::clicked, this, &QuorvexApp::abrir_pasta_danfse);
    // Botão oculto não ocupa espaço; cada um tem 8 acima e abaixo quando visível.
    for (QPushButton* botao : {btn_abrir_pasta, btn_abrir_excel, btn_abrir_danfse})
        acrescentar(layout_condicionais, botao, 8, 0);
    btn_abrir_pasta->hide();
    btn_abrir_danfse->hide();
    return botoes_condicionais_frame;
}

QWidget* QuorvexApp::montar_rodape() {
    auto* rodape = new QWidget;
    rodape->setObjectName("rodape");
    auto* layout_rodape = layout_vertical(rodape);
    auto* linha = new QFrame;
    linha->setFixedHeight(1);
    linha->setStyleSheet(QString("background-color: %1;").arg(cor::cinza30));
    acrescentar(layout_rodape, linha, 0, 0, {}, 0, 10);
    acrescentar(layout_rodape,
                criar_rotulo("© 2026 Quorvex Sistemas. Todos os direitos reservados.", 11, false, cor::cinza50), 0, 0,
                Qt::AlignHCenter, 5, 0);
    acrescentar(layout_rodape, criar_rotulo("Quorvex v1.0", 10, false, cor::cinza60), 0, 0, Qt::AlignHCenter, 2, 0);
    return rodape;
}

}  // namespace quorvex
