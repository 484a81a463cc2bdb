// A montagem do formulário da janela, de cima para baixo.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextDocument>

#include "app/calendario.h"
#include "app/componentes.h"
#include "app/grupo_fonte.h"
#include "app/paleta.h"
#include "app/pecas_formulario.h"
#include "app/quorvex_gui.h"
#include "app/textos_janela.h"

namespace quorvex {

namespace tj = texto_janela;

namespace {

// Um campo com o rótulo à esquerda, na mesma linha (o formulário cabe na altura padrão da janela).
QWidget* criar_campo_rotulado(const std::string& texto, QWidget* campo) {
    auto* linha = new QWidget;
    auto* layout = new QHBoxLayout(linha);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(criar_rotulo(qt(texto), 13, false), 0, Qt::AlignVCenter);
    layout->addWidget(campo, 0, Qt::AlignVCenter);
    return linha;
}

QCheckBox* criar_caixa(const std::string& texto, const char* nome) {
    auto* caixa = new QCheckBox(qt(texto));
    caixa->setObjectName(nome);
    caixa->setFont(fonte_px(13));
    return caixa;
}

// O terminal prefere a própria altura mínima: o que a janela tiver a mais chega a ele pelo esticamento. Com um rótulo
// que quebra linhas no formulário (o do certificado), a rolagem dispõe o conteúdo nas alturas preferidas, e a altura
// padrão de um QPlainTextEdit (192) empurraria os botões para baixo da dobra nas telas pequenas.
class TerminalExecucao : public QPlainTextEdit {
  public:
    QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), minimumHeight()}; }
};

// A altura de "linhas" linhas do terminal, com a borda e a margem do documento.
int altura_de_linhas(const QPlainTextEdit& terminal, int linhas) {
    const int margens = 2 * (terminal.frameWidth() + static_cast<int>(terminal.document()->documentMargin()));
    return linhas * QFontMetrics(terminal.font()).lineSpacing() + margens;
}

// O último item acrescentado ao layout fica com o espaço que sobra.
void esticar_ultimo(QBoxLayout* layout) {
    layout->setStretch(layout->count() - 1, 1);
}

}  // namespace

void QuorvexApp::montar_formulario() {
    auto* central = new QWidget;
    auto* raiz = layout_vertical(central);
    setCentralWidget(central);
    acrescentar(raiz, montar_cabecalho(), 6, 30);

    // Contêiner principal com rolagem vertical (só rola abaixo do tamanho padrão da janela).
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

    // Tipo de nota e opções lado a lado; o terminal fica com a altura que sobra e cresce com a janela.
    auto* tipo_e_opcoes = new QWidget;
    auto* layout_lado_a_lado = new QHBoxLayout(tipo_e_opcoes);
    layout_lado_a_lado->setContentsMargins(0, 0, 0, 0);
    layout_lado_a_lado->setSpacing(10);
    layout_lado_a_lado->addWidget(montar_tipo_nota(), 1);
    layout_lado_a_lado->addWidget(montar_opcoes(), 1);
    for (QWidget* secao : {montar_fonte(), montar_periodo(), tipo_e_opcoes}) acrescentar(principal, secao, 4, 20);
    // O painel do certificado aparece e some: o contêiner reajusta a altura do conteúdo (sem rolagem sobrando).
    connect(grupo_fonte->radio_api, &QRadioButton::toggled, rolagem,
            [rolagem] { QCoreApplication::postEvent(rolagem, new QEvent(QEvent::LayoutRequest)); });
    acrescentar(principal, montar_terminal(), 4, 20);
    esticar_ultimo(principal);
    acrescentar(principal, montar_botoes(), 2, 20);
    acrescentar(principal, montar_rodape(), 6, 20);
}

QWidget* QuorvexApp::montar_cabecalho() {
    auto* cabecalho = new QWidget;
    auto* layout_cabecalho = layout_vertical(cabecalho);
    layout_cabecalho->addWidget(criar_rotulo(qt(tj::titulo_cabecalho()), 28, true), 0, Qt::AlignHCenter);
    layout_cabecalho->addWidget(criar_rotulo(qt(tj::subtitulo()), 13, false, cor::cinza), 0, Qt::AlignHCenter);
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
    auto* layout_periodo = criar_secao(quadro_periodo, "quadro_periodo", qt(tj::secao_periodo()));
    auto* linha_datas = new QWidget;
    auto* layout_datas = new QHBoxLayout(linha_datas);
    layout_datas->setContentsMargins(0, 0, 0, 0);
    layout_datas->setSpacing(0);
    data_inicio = criar_seletor_data("data_inicio", this);
    data_fim = criar_seletor_data("data_fim", this);
    // Cada campo fica centrado na sua parte do espaço que sobra, sem esticar.
    QWidget* const campos[] = {criar_campo_rotulado(tj::rotulo_data_inicial(), data_inicio),
                               criar_campo_rotulado(tj::rotulo_data_final(), data_fim), montar_criterio()};
    layout_datas->addStretch(1);
    for (QWidget* campo : campos) {
        if (campo != campos[0]) layout_datas->addStretch(2);
        layout_datas->addSpacing(10);
        layout_datas->addWidget(campo);
        layout_datas->addSpacing(10);
    }
    layout_datas->addStretch(1);
    acrescentar(layout_periodo, linha_datas, 0, 20, {}, 0, 10);
    return quadro_periodo;
}

// O que o período filtra: só a API escolhe; o portal aplica o próprio filtro, e a escolha fica desabilitada.
QWidget* QuorvexApp::montar_criterio() {
    combo_criterio = new QComboBox;
    combo_criterio->setObjectName("combo_criterio");
    combo_criterio->setFont(fonte_px(13));
    combo_criterio->addItem(qt(tj::criterio_emissao()), static_cast<int>(CriterioPeriodo::emissao));
    combo_criterio->addItem(qt(tj::criterio_competencia()), static_cast<int>(CriterioPeriodo::competencia));
    connect(combo_criterio, &QComboBox::currentIndexChanged, this,
            [this](int) { criterio_var = static_cast<CriterioPeriodo>(combo_criterio->currentData().toInt()); });
    atualizar_criterio();
    return criar_campo_rotulado(tj::rotulo_criterio(), combo_criterio);
}

void QuorvexApp::atualizar_criterio() {
    const bool api = grupo_fonte != nullptr && grupo_fonte->api_selecionada();
    combo_criterio->setEnabled(api);
    combo_criterio->setToolTip(api ? QString() : qt(tj::dica_criterio_no_portal()));
}

QWidget* QuorvexApp::montar_tipo_nota() {
    QFrame* quadro_tipo = nullptr;
    auto* layout_escolhas_tipo = criar_secao_de_escolhas(quadro_tipo, "quadro_tipo", qt(tj::secao_tipo()));
    radio_emitidas = criar_radio(qt(tj::opcao_emitidas()), "radio_emitidas");
    radio_recebidas = criar_radio(qt(tj::opcao_recebidas()), "radio_recebidas");
    agrupar_radios(this, {radio_emitidas, radio_recebidas});
    for (QRadioButton* radio : {radio_emitidas, radio_recebidas})
        acrescentar(layout_escolhas_tipo, radio, 4, 0, Qt::AlignLeft);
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
    auto* layout_escolhas_opcoes = criar_secao_de_escolhas(quadro_opcoes, "quadro_opcoes", qt(tj::secao_opcoes()));
    checkbox_apenas_xml = criar_caixa(tj::caixa_apenas_xml(), "checkbox_apenas_xml");
    connect(checkbox_apenas_xml, &QCheckBox::toggled, this, [this](bool marcado) {
        apenas_xml_var = marcado;
        atualizar_botoes_visiveis();
    });
    checkbox_danfse = criar_caixa(tj::caixa_danfse(), "checkbox_danfse");
    connect(checkbox_danfse, &QCheckBox::toggled, this, [this](bool marcado) { danfse_var = marcado; });
    for (QCheckBox* caixa : {checkbox_apenas_xml, checkbox_danfse})
        acrescentar(layout_escolhas_opcoes, caixa, 4, 0, Qt::AlignLeft);
    return quadro_opcoes;
}

// O terminal de execução e, logo abaixo, o andamento (oculto fora de uma execução).
QWidget* QuorvexApp::montar_terminal() {
    auto* quadro_log = criar_quadro("quadro_log", true);
    auto* layout_log = layout_vertical(quadro_log);
    acrescentar(layout_log, criar_rotulo(qt(tj::secao_terminal()), 16, true), 0, 0, Qt::AlignHCenter, 8, 6);
    log_terminal = new TerminalExecucao;
    log_terminal->setObjectName("log_terminal");
    QFont consolas("Consolas");
    consolas.setStyleHint(QFont::Monospace);
    consolas.setPixelSize(11);
    log_terminal->setFont(consolas);
    // O que a janela tiver a mais vai para ele. Nas telas pequenas, com o painel da API e uma execução em andamento
    // (a barra de progresso logo abaixo), ele fica com o que sobra, mas nunca menos de cinco linhas à vista.
    log_terminal->setMinimumHeight(altura_de_linhas(*log_terminal, 5));
    log_terminal->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    log_terminal->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_terminal->setWordWrapMode(QTextOption::WordWrap);
    log_terminal->setMaximumBlockCount(0);  // nunca apaga linhas antigas
    log_terminal->setStyleSheet(QString("QPlainTextEdit#log_terminal { background-color: %1; color: %2; border: 2px "
                                        "solid %3; border-radius: 6px; }")
                                    .arg(cor::fundo_campo, cor::texto, cor::borda_campo));
    acrescentar(layout_log, log_terminal, 0, 10, {}, 0, 8);
    esticar_ultimo(layout_log);
    acrescentar(layout_log, montar_progresso(), 0, 10, {}, 0, 8);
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

// Início, cancelamento e conversão de uma pasta numa linha; os botões de resultado na linha de baixo.
QWidget* QuorvexApp::montar_botoes() {
    auto* quadro_botoes = new QWidget;
    quadro_botoes->setObjectName("quadro_botoes");
    auto* layout_botoes = layout_vertical(quadro_botoes);
    auto* linha_acoes = new QWidget;
    auto* layout_acoes = new QHBoxLayout(linha_acoes);
    layout_acoes->setContentsMargins(10, 6, 10, 6);
    layout_acoes->setSpacing(10);
    btn_download = criar_botao("btn_download", qt(tj::botao_download()), 55, 16, cor::azul, cor::azul_escuro);
    connect(btn_download, &QPushButton::clicked, this, &QuorvexApp::iniciar_download);
    btn_cancelar = criar_botao("btn_cancelar", qt(tj::botao_cancelar()), 55, 14, cor::vermelho, cor::vermelho_escuro);
    connect(btn_cancelar, &QPushButton::clicked, this, &QuorvexApp::cancelar_execucao);
    btn_converter_pasta =
        criar_botao("btn_converter_pasta", qt(tj::botao_converter_pasta()), 55, 14, cor::ardosia, cor::ardosia_escura);
    connect(btn_converter_pasta, &QPushButton::clicked, this, &QuorvexApp::converter_pasta);
    // Cada um tão largo quanto o próprio texto pede, e o espaço que sobra dividido pelos pesos: numa janela de 1100
    // de largura os botões da linha (com o Cancelar e o das empresas) cabem inteiros.
    for (QPushButton* botao : {btn_download, btn_cancelar, btn_converter_pasta})
        botao->setMinimumWidth(botao->sizeHint().width() + 24);
    layout_acoes->addWidget(btn_download, 3);
    layout_acoes->addWidget(btn_cancelar, 1);
    layout_acoes->addWidget(btn_converter_pasta, 2);
    btn_cancelar->hide();
    btn_converter_pasta->hide();  // só com a conversão de pasta ligada (definir_conversao_pasta)
    layout_botoes->addWidget(linha_acoes);
    layout_botoes->addWidget(montar_botoes_resultado());
    return quadro_botoes;
}

QWidget* QuorvexApp::montar_botoes_resultado() {
    botoes_condicionais_frame = new QFrame;
    botoes_condicionais_frame->setObjectName("botoes_condicionais_frame");
    auto* layout_condicionais = new QHBoxLayout(botoes_condicionais_frame);
    layout_condicionais->setContentsMargins(10, 2, 10, 4);
    layout_condicionais->setSpacing(10);
    btn_abrir_pasta = criar_botao("btn_abrir_pasta", qt(tj::botao_abrir_pasta()), 44, 15, cor::ouro, cor::ouro_escuro);
    btn_abrir_excel =
        criar_botao("btn_abrir_excel", qt(tj::botao_abrir_excel()), 44, 15, cor::verde, cor::verde_escuro);
    btn_abrir_danfse =
        criar_botao("btn_abrir_danfse", qt(tj::botao_abrir_danfse()), 44, 15, cor::roxo, cor::roxo_escuro);
    connect(btn_abrir_pasta, &QPushButton::clicked, this, &QuorvexApp::abrir_pasta_xml);
    connect(btn_abrir_excel, &QPushButton::clicked, this, &QuorvexApp::abrir_excel);
    connect(btn_abrir_danfse, &QPushButton::clicked, this, &QuorvexApp::abrir_pasta_danfse);
    // Lado a lado; botão oculto não ocupa espaço e os visíveis dividem a largura.
    for (QPushButton* botao : {btn_abrir_pasta, btn_abrir_excel, btn_abrir_danfse}) {
        botao->setMinimumWidth(200);
        layout_condicionais->addWidget(botao, 1);
    }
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
    acrescentar(layout_rodape, linha, 0, 0, {}, 0, 4);
    // O aviso de direitos e a versão numa linha só.
    auto* textos = new QWidget;
    auto* layout_textos = new QHBoxLayout(textos);
    layout_textos->setContentsMargins(0, 0, 0, 0);
    layout_textos->setSpacing(16);
    layout_textos->addWidget(criar_rotulo(qt(tj::direitos()), 11, false, cor::cinza50), 0, Qt::AlignVCenter);
    layout_textos->addWidget(criar_rotulo(qt(tj::versao()), 10, false, cor::cinza60), 0, Qt::AlignVCenter);
    acrescentar(layout_rodape, textos, 0, 0, Qt::AlignHCenter);
    return rodape;
}

}  // namespace quorvex
