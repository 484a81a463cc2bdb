// A janela: construção, geometria, ícone, pasta do programa e o terminal de execução.
#include "app/quorvex_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <iostream>

#include "app/abrir_no_sistema.h"
#include "app/componentes.h"
#include "app/grupo_fonte.h"
#include "app/textos_janela.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace quorvex {

namespace fs = std::filesystem;
namespace tj = texto_janela;

namespace {

const char* const kNomeIcone = "quorvex_icon.ico";

// Divisão que arredonda para baixo também com números negativos (tela menor que a janela).
int metade_para_baixo(int valor) {
    return valor >= 0 ? valor / 2 : -((-valor + 1) / 2);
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
    : QMainWindow(parent),
      executar_(std::move(executar)),
      abrir_(abrir_no_sistema),
      trabalhador_(std::make_unique<ThreadExecucao>()) {
    setObjectName("QuorvexApp");
    const QSize tela = tamanho_da_tela(QSize(1920, 1080));
    const GeometriaJanela inicial = calcular_geometria_janela(tela.width(), tela.height());

    setWindowTitle(qt(tj::titulo_janela()));
    carregar_icone();
    center_window(inicial.largura, inicial.altura);
    setMinimumSize(750, 600);

    montar_formulario();
    ligar_trabalhador();
    adicionar_log(tj::sistema_iniciado());
    adicionar_log(tj::selecione_o_periodo());
    adicionar_log(tj::separador_inicial());
    localizar_pasta_base();

    QTimer::singleShot(100, this, [this] { setWindowState(windowState() | Qt::WindowMaximized); });
}

QuorvexApp::~QuorvexApp() {
    // Antes dos widgets: a thread de trabalho termina (cancelada) enquanto a janela ainda existe inteira.
    trabalhador_.reset();
}

// A pasta do programa (a do executável): xml/, a planilha, danfse/, logs/ e o quorvex.ini ficam nela.
void QuorvexApp::localizar_pasta_base() {
    try {
        pasta_base_ = get_base_dir();
    } catch (const std::exception& e) {
        // Sem ela não há onde gravar: o início recusa, e o caminho do certificado não é lembrado.
        adicionar_log(tj::pasta_do_programa_nao_encontrada(e.what()));
        return;
    }
    lembrar_certificado();
    atualizar_botao_danfse();
}

void QuorvexApp::definir_pasta_base(std::filesystem::path pasta) {
    pasta_base_ = std::move(pasta);
    atualizar_botao_danfse();
}

// O caminho do certificado fica lembrado ao lado do programa (nunca a senha).
void QuorvexApp::lembrar_certificado() {
    grupo_fonte->definir_arquivo_preferencias(*pasta_base_ / "quorvex.ini");
}

void QuorvexApp::carregar_icone() {
    // A pasta de dados do programa é a do executável: a compilação copia o ícone para lá.
    const QString caminho = QDir(QCoreApplication::applicationDirPath()).filePath(kNomeIcone);
    if (!QFileInfo::exists(caminho)) {
        std::cout << tj::aviso_icone_nao_encontrado(QDir::toNativeSeparators(caminho).toStdString()) << std::endl;
        return;
    }
    QImageReader leitor(caminho);
    if (leitor.read().isNull()) {
        std::cout << tj::aviso_icone_ilegivel(leitor.errorString().toStdString()) << std::endl;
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
        adicionar_log(tj::erro_periodo_invertido());
        return false;
    }
    return true;
}

void QuorvexApp::closeEvent(QCloseEvent* evento) {
    if (!em_execucao_ || fechamento_liberado_) {
        evento->accept();
        return;
    }
    // A janela só fecha quando a execução terminar (ou no limite): as linhas do fim chegam ao terminal e ao log.
    evento->ignore();
    if (fechar_ao_terminar_) return;
    if (!perguntar(qt(tj::titulo_fechar_em_execucao()), qt(tj::pergunta_fechar_em_execucao()))) return;
    fechar_ao_terminar_ = true;
    cancelar_execucao();
    adicionar_log(tj::fechando_depois_do_cancelamento(limite_fechamento_));
    QTimer::singleShot(limite_fechamento_, this, [this] {
        fechamento_liberado_ = true;
        close();
    });
}

}  // namespace quorvex
