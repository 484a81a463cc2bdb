#include "app/quorvex_gui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <iostream>

#include "app/abrir_no_sistema.h"
#include "app/calendario.h"
#include "app/componentes.h"
#include "app/grupo_fonte.h"
#include "app/paleta.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

const char* const kTituloJanela = "Quorvex - Gestão de Notas Fiscais";
const char* const kTextoBotaoDownload = "⬇️  Iniciar Download das NFS-e";
const char* const kNomeIcone = "quorvex_icon.ico";

// Divisão que arredonda para baixo também com números negativos (tela menor que a janela).
int metade_para_baixo(int valor) {
    return valor >= 0 ? valor / 2 : -((-valor + 1) / 2);
}

QFont fonte_px(int pixels, bool negrito = false) {
    QFont fonte = QApplication::font();
    fonte.setPixelSize(pixels);
    fonte.setBold(negrito);
    return fonte;
}

QLabel* criar_rotulo(const QString& texto, int pixels, bool negrito, const char* cor = nullptr) {
    auto* rotulo = new QLabel(texto);
    rotulo->setFont(fonte_px(pixels, negrito));
    if (cor != nullptr) rotulo->setStyleSheet(QString("color: %1;").arg(cor));
    return rotulo;
}

// Quadro com nome; "colorido" leva o fundo e os cantos arredondados das seções.
QFrame* criar_quadro(const QString& nome, bool colorido) {
    auto* quadro = new QFrame;
    quadro->setObjectName(nome);
    if (colorido) {
        quadro->setStyleSheet(
            QString("QFrame#%1 { background-color: %2; border-radius: 6px; }").arg(nome, cor::fundo_secao));
    }
    return quadro;
}

// Acrescenta o widget ao layout com margens externas (vertical/horizontal), como um "pack" com pady/padx.
void acrescentar(QBoxLayout* layout, QWidget* widget, int vertical, int horizontal, Qt::Alignment alinhamento = {},
                 int acima = -1, int abaixo = -1) {
    auto* caixa = new QVBoxLayout;
    caixa->setContentsMargins(horizontal, acima >= 0 ? acima : vertical, horizontal, abaixo >= 0 ? abaixo : vertical);
    caixa->addWidget(widget, 0, alinhamento);
    layout->addLayout(caixa);
}

QVBoxLayout* layout_vertical(QWidget* dono) {
    auto* layout = new QVBoxLayout(dono);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Seção do formulário: quadro colorido com o título centrado; o conteúdo vai no layout devolvido.
QVBoxLayout* criar_secao(QFrame*& quadro, const QString& nome, const QString& titulo) {
    quadro = criar_quadro(nome, true);
    auto* layout = layout_vertical(quadro);
    acrescentar(layout, criar_rotulo(titulo, 16, true), 0, 0, Qt::AlignHCenter, 8, 10);
    return layout;
}

// Seção com uma coluna de escolhas (opções, caixas de marcar) centrada; devolve o layout da coluna.
QVBoxLayout* criar_secao_de_escolhas(QFrame*& quadro, const QString& nome, const QString& titulo) {
    auto* layout = criar_secao(quadro, nome, titulo);
    auto* escolhas = new QWidget;
    auto* coluna = layout_vertical(escolhas);
    acrescentar(layout, escolhas, 10, 20, Qt::AlignHCenter);
    return coluna;
}

QPushButton* criar_botao(const QString& nome, const QString& texto, int altura, int pixels, const char* cor,
                         const char* cor_hover) {
    auto* botao = new QPushButton(texto);
    botao->setObjectName(nome);
    botao->setMinimumWidth(400);
    botao->setFixedHeight(altura);
    botao->setCursor(Qt::PointingHandCursor);
    botao->setStyleSheet(QString("QPushButton#%1 { background-color: %2; color: white; border: none; border-radius: "
                                 "6px; font-weight: bold; font-size: %3px; }"
                                 "QPushButton#%1:hover { background-color: %4; }"
                                 "QPushButton#%1:disabled { color: %5; }")
                             .arg(nome, cor)
                             .arg(pixels)
                             .arg(cor_hover, cor::texto_botao_desabilitado));
    return botao;
}

// A janela de largura × altura centrada numa tela largura_tela × altura_tela: o único jeito de posicionar.
GeometriaJanela centralizar(int largura_tela, int altura_tela, int largura, int altura) {
    return {largura, altura, metade_para_baixo(largura_tela - largura), metade_para_baixo(altura_tela - altura)};
}

QSize tamanho_da_tela(QSize padrao) {
    if (const QScreen* principal = QGuiApplication::primaryScreen()) return principal->geometry().size();
    return padrao;
}

}  // namespace

GeometriaJanela calcular_geometria_janela(int largura_tela, int altura_tela) {
    // Parte inteira de 85% e 90%, em inteiros para não depender do arredondamento de ponto flutuante.
    const int largura = std::max(std::min(largura_tela * 85 / 100, 1100), 750);
    const int altura = std::max(std::min(altura_tela * 9 / 10, 680), 600);
    return centralizar(largura_tela, altura_tela, largura, altura);
}

QuorvexApp::QuorvexApp(FuncaoExecucao executar, QWidget* parent)
    : QMainWindow(parent), executar_(std::move(executar)), abrir_(abrir_no_sistema) {
    setObjectName("QuorvexApp");
    const QSize tela = tamanho_da_tela(QSize(1920, 1080));
    const GeometriaJanela inicial = calcular_geometria_janela(tela.width(), tela.height());

    setWindowTitle(QString::fromUtf8(kTituloJanela));
    carregar_icone();
    center_window(inicial.largura, inicial.altura);
    setMinimumSize(750, 600);

    montar_formulario();
    adicionar_log("✓ Sistema iniciado e pronto para uso");
    adicionar_log("📌 Selecione o período e o tipo de nota para começar");
    adicionar_log(std::string(60, '='));

    QTimer::singleShot(100, this, [this] { setWindowState(windowState() | Qt::WindowMaximized); });
}

QuorvexApp::~QuorvexApp() {
    if (trabalhador_.joinable()) trabalhador_.join();
}

void QuorvexApp::carregar_icone() {
    // A pasta de dados do programa é a do executável: a compilação copia o ícone para lá.
    const QString caminho = QDir(QCoreApplication::applicationDirPath()).filePath(kNomeIcone);
    if (!QFileInfo::exists(caminho)) {
        std::cout << "Aviso: Ícone não encontrado em: " << QDir::toNativeSeparators(caminho).toStdString() << std::endl;
        return;
    }
    QImageReader leitor(caminho);
    if (leitor.read().isNull()) {
        std::cout << "Aviso: Não foi possível carregar o ícone: " << leitor.errorString().toStdString() << std::endl;
        return;
    }
    setWindowIcon(QIcon(caminho));
}

void QuorvexApp::center_window(int width, int height) {
    const QSize tela = tamanho_da_tela(QSize(width, height));
    const GeometriaJanela g = centralizar(tela.width(), tela.height(), width, height);
    resize(g.largura, g.altura);
    move(g.esquerda, g.topo);
}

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

    acrescentar(principal, montar_fonte(), 10, 20);
    acrescentar(principal, montar_periodo(), 10, 20);
    acrescentar(principal, montar_tipo_nota(), 10, 20);
    acrescentar(principal, montar_opcoes(), 10, 20);
    acrescentar(principal, montar_terminal(), 10, 20);
    acrescentar(principal, montar_botoes(), 10, 20);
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

// Fonte das notas; o caminho do certificado fica lembrado ao lado do programa.
QWidget* QuorvexApp::montar_fonte() {
    grupo_fonte = new GrupoFonte([this](const std::string& m) { adicionar_log(m); });
    try {
        grupo_fonte->definir_arquivo_preferencias(get_base_dir() / "quorvex.ini");
    } catch (const std::exception&) {
        // Sem a pasta do programa, o caminho simplesmente não é lembrado.
    }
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
    auto criar_metade = [](const QString& texto, QDateEdit* campo) {
        auto* metade = new QWidget;
        auto* layout = layout_vertical(metade);
        acrescentar(layout, criar_rotulo(texto, 13, false), 0, 0, Qt::AlignLeft, 0, 5);
        acrescentar(layout, campo, 5, 0);
        return metade;
    };
    // Cada metade fica centrada na sua parte do espaço que sobra, sem esticar.
    layout_datas->addStretch(1);
    layout_datas->addSpacing(10);
    layout_datas->addWidget(criar_metade("Data Inicial:", data_inicio));
    layout_datas->addSpacing(10);
    layout_datas->addStretch(2);
    layout_datas->addSpacing(10);
    layout_datas->addWidget(criar_metade("Data Final:", data_fim));
    layout_datas->addSpacing(10);
    layout_datas->addStretch(1);
    acrescentar(layout_periodo, linha_datas, 10, 20);
    return quadro_periodo;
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
    checkbox_apenas_xml = new QCheckBox("📄 Apenas baixar XMLs (sem conversão automática para Excel)");
    checkbox_apenas_xml->setObjectName("checkbox_apenas_xml");
    checkbox_apenas_xml->setFont(fonte_px(13));
    connect(checkbox_apenas_xml, &QCheckBox::toggled, this, [this](bool marcado) {
        apenas_xml_var = marcado;
        atualizar_botoes_visiveis();
    });
    acrescentar(layout_escolhas_opcoes, checkbox_apenas_xml, 8, 0, Qt::AlignLeft);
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

QWidget* QuorvexApp::montar_botoes() {
    auto* quadro_botoes = new QWidget;
    quadro_botoes->setObjectName("quadro_botoes");
    auto* layout_botoes = layout_vertical(quadro_botoes);
    btn_download = criar_botao("btn_download", kTextoBotaoDownload, 55, 16, cor::azul, cor::azul_escuro);
    connect(btn_download, &QPushButton::clicked, this, &QuorvexApp::iniciar_download);
    acrescentar(layout_botoes, btn_download, 8, 10);
    btn_cancelar = criar_botao("btn_cancelar", "⏹  Cancelar", 40, 14, cor::vermelho, cor::vermelho_escuro);
    connect(btn_cancelar, &QPushButton::clicked, this, &QuorvexApp::cancelar_execucao);
    acrescentar(layout_botoes, btn_cancelar, 0, 10, {}, 0, 8);
    btn_cancelar->hide();

    botoes_condicionais_frame = new QFrame;
    botoes_condicionais_frame->setObjectName("botoes_condicionais_frame");
    auto* layout_condicionais = layout_vertical(botoes_condicionais_frame);
    layout_condicionais->setContentsMargins(10, 0, 10, 0);
    btn_abrir_pasta = criar_botao("btn_abrir_pasta", "📁  Abrir Pasta XML", 50, 15, cor::ouro, cor::ouro_escuro);
    btn_abrir_excel = criar_botao("btn_abrir_excel", "📊  Abrir Arquivo Excel", 50, 15, cor::verde, cor::verde_escuro);
    connect(btn_abrir_pasta, &QPushButton::clicked, this, &QuorvexApp::abrir_pasta_xml);
    connect(btn_abrir_excel, &QPushButton::clicked, this, &QuorvexApp::abrir_excel);
    // Botão oculto não ocupa espaço; cada um tem 8 acima e abaixo quando visível.
    acrescentar(layout_condicionais, btn_abrir_pasta, 8, 0);
    acrescentar(layout_condicionais, btn_abrir_excel, 8, 0);
    btn_abrir_pasta->hide();
    acrescentar(layout_botoes, botoes_condicionais_frame, 0, 0);
    return quadro_botoes;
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

void QuorvexApp::adicionar_log(const std::string& mensagem) {
    // Texto puro inserido no fim por um cursor: custo constante por linha, mesmo com centenas de milhares delas.
    QTextCursor cursor(log_terminal->document());
    cursor.movePosition(QTextCursor::End);
    if (!log_terminal->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(QString::fromStdString(carimbo_hora(std::chrono::system_clock::now()) + mensagem));
    QScrollBar* barra = log_terminal->verticalScrollBar();
    barra->setValue(barra->maximum());
}

bool QuorvexApp::validar_inputs() {
    if (data_inicio->date() > data_fim->date()) {
        adicionar_log("❌ Erro: Data inicial não pode ser maior que data final!");
        return false;
    }
    return true;
}

void QuorvexApp::atualizar_botoes_visiveis() {
    if (apenas_xml_var) {
        btn_abrir_excel->hide();
        btn_abrir_pasta->show();
        adicionar_log("📌 Modo: Baixar apenas XMLs (sem conversão)");
    } else {
        btn_abrir_pasta->hide();
        btn_abrir_excel->show();
        adicionar_log("📌 Modo: Baixar XMLs e converter para Excel");
    }
}

void QuorvexApp::abrir_excel() {
    std::error_code erro;
    if (caminho_excel && fs::is_regular_file(*caminho_excel, erro)) {
        // Se o sistema não consegue abrir, o clique termina sem linha no terminal.
        if (abrir_(*caminho_excel)) adicionar_log("✓ Abrindo arquivo Excel...");
    } else {
        adicionar_log("⚠️ Arquivo Excel não encontrado!");
    }
}

void QuorvexApp::abrir_pasta_xml() {
    fs::path pasta;
    try {
        pasta = pasta_base_ ? ensure_xml_folder_exists(*pasta_base_) : ensure_xml_folder_exists();
    } catch (...) {
        return;  // sem linha no terminal; a janela segue utilizável
    }
    std::error_code erro;
    if (fs::is_directory(pasta, erro)) {
        if (abrir_(pasta)) adicionar_log("📁 Abrindo pasta XML...");
    } else {
        adicionar_log("⚠️ Pasta XML não encontrada! Ela será criada no primeiro download.");
    }
}

void QuorvexApp::restaurar_botao_download() {
    btn_download->setEnabled(true);
    grupo_fonte->setEnabled(true);
    btn_download->setText(QString::fromUtf8(kTextoBotaoDownload));
    btn_cancelar->hide();
    quadro_progresso->hide();
    em_execucao_ = false;
}

}  // namespace quorvex
