#include "app/dialogo_empresas.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "api/certificado.h"
#include "api/fonte_certificado.h"
#include "app/abrir_no_sistema.h"
#include "app/calendario.h"
#include "app/caminho_qt.h"
#include "app/paleta.h"
#include "app/pecas_formulario.h"
#include "app/quorvex_gui.h"
#include "app/textos_empresas.h"
#include "app/textos_janela.h"
#include "escritorio/agendamento.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;
using namespace escritorio;

namespace {

// As linhas do lote chegam de várias threads; cada uma vai para o painel do diálogo pela fila de eventos.
class RegistroDoDialogo : public Registro {
  public:
    explicit RegistroDoDialogo(std::function<void(const QString&)> mostrar) : mostrar_(std::move(mostrar)) {}
    void linha(const std::string& texto) override { mostrar_(QString::fromStdString(texto)); }
    void console(const std::string&) override {}

  private:
    std::function<void(const QString&)> mostrar_;
};

QString texto(const std::string& s) {
    return QString::fromStdString(s);
}

// O layout que contém o widget, procurado a partir do layout dado.
QBoxLayout* layout_com(QLayout* layout, QWidget* widget) {
    if (layout == nullptr) return nullptr;
    if (layout->indexOf(widget) >= 0) return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* achado = layout_com(layout->itemAt(i)->layout(), widget)) return achado;
    return nullptr;
}

// O botão com a largura do próprio texto (o padrão dos botões da janela é bem mais largo).
QPushButton* botao_do_dialogo(const char* nome, const std::string& rotulo, const char* cor, const char* cor_hover) {
    QPushButton* b = criar_botao(nome, texto(rotulo), 32, 13, cor, cor_hover);
    b->setMinimumWidth(b->sizeHint().width() + 24);
    return b;
}

QHBoxLayout* linha_sem_margem() {
    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(8);
    return linha;
}

QStringList cabecalhos(const std::string& lista) {
    return texto(lista).split('|');
}

// Célula com o texto inteiro na dica: a tabela corta o que não cabe, e a dica mostra tudo.
QTableWidgetItem* celula(const QString& conteudo) {
    auto* item = new QTableWidgetItem(conteudo);
    item->setToolTip(conteudo);
    return item;
}

// Pede a senha do arquivo e o abre com ela. A senha errada (o arquivo não abriu: nem titular nem validade lidos) faz
// a pergunta voltar, com o motivo; os outros erros saem como exceção. nullopt: a pessoa desistiu deste arquivo (e,
// com "Cancelar todos", parar fica true). Em copia, a senha que abriu, para o cofre (quem chama apaga).
template <class Abrir>
auto abrir_com_senha(const std::function<RespostaSenha(const QString&)>& perguntar, const fs::path& caminho,
                     Abrir abrir, std::string& copia, bool& parar)
    -> std::optional<std::invoke_result_t<Abrir, const fs::path&, std::string&>> {
    const std::string nome = texto_caminho(caminho.filename()).toStdString();
    std::string pergunta = texto_empresas::pergunta_senha_do_arquivo(nome);
    for (;;) {
        RespostaSenha resposta = perguntar(texto(pergunta));
        parar = resposta.cancelar_todos;
        if (!resposta.senha || resposta.cancelar_todos) return std::nullopt;
        std::string& senha = *resposta.senha;
        copia = senha;
        try {
            return abrir(caminho, senha);  // a conferência apaga a senha que recebe
        } catch (const api::ErroCertificado& e) {
            apagar_senha(copia);
            apagar_senha(senha);
            if (!e.titular().empty() || e.valido_ate()) throw;
            pergunta = texto_empresas::pergunta_senha_de_novo(nome, e.what());
        }
    }
}

}  // namespace

DialogoEmpresas::DialogoEmpresas(fs::path pasta_base, OpcoesLote modelo, QWidget* parent)
    : QDialog(parent),
      pasta_base_(std::move(pasta_base)),
      modelo_(std::move(modelo)),
      inventario_(pasta_base_ / NOME_INVENTARIO),
      abrir_(abrir_no_sistema) {
    setObjectName("dialogo_empresas");
    setWindowTitle(texto(texto_empresas::titulo()));
    setSizeGripEnabled(true);
    montar();

    std::string motivo;
    cofre_ = abrir_cofre_do_sistema(motivo);
    if (!cofre_) usar_cofre_na_memoria(texto_empresas::sem_cofre());

    escolher_arquivos_ = [this] {
        return QFileDialog::getOpenFileNames(this, texto(texto_empresas::titulo_escolher_certificados()), QString(),
                                             texto(texto_empresas::filtro_certificados()));
    };
    escolher_escritorio_ = [this] {
        return QFileDialog::getOpenFileName(this, texto(texto_empresas::titulo_escolher_escritorio()), QString(),
                                            texto(texto_empresas::filtro_certificados()));
    };
    perguntar_senha_ = [this](const QString& pergunta) { return perguntar_senha_com_dialogo(pergunta); };
    perguntar_clientes_ = [this] { return perguntar_clientes_com_dialogo(); };
    escolher_token_ = [this](const std::vector<CertificadoConectado>& lista) {
        return escolher_token_com_dialogo(lista);
    };
    perguntar_ = [this](const QString& pergunta) {
        return QMessageBox::question(this, texto(texto_janela::titulo_fechar_em_execucao()), pergunta) ==
               QMessageBox::Yes;
    };
    atualizar_tabela();

    // Cabe na tela: no máximo o tamanho confortável, e nunca maior que a área livre dela.
    QSize tamanho(1100, 720);
    if (const QScreen* tela = parent != nullptr && parent->screen() != nullptr ? parent->screen() : screen())
        tamanho = tamanho.boundedTo(tela->availableGeometry().size() - QSize(24, 24));
    resize(tamanho.expandedTo(minimumSizeHint()));
}

// Três partes, de cima para baixo, num divisor que a pessoa ajusta: o inventário (ações e tabela), o lote (período,
// botões, estados, progresso) e o log; o agendamento numa linha no fim.
void DialogoEmpresas::montar() {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(10, 10, 10, 10);
    raiz->setSpacing(6);
    aviso_cofre = new QLabel(this);
    aviso_cofre->setObjectName("aviso_cofre");
    aviso_cofre->setWordWrap(true);
    aviso_cofre->setVisible(false);
    raiz->addWidget(aviso_cofre);

    auto* divisor = new QSplitter(Qt::Vertical, this);
    divisor->setObjectName("divisor_empresas");
    divisor->setChildrenCollapsible(false);
    divisor->addWidget(montar_inventario());
    divisor->addWidget(montar_lote());
    log_lote = new QPlainTextEdit(this);
    log_lote->setObjectName("log_lote");
    log_lote->setReadOnly(true);
    log_lote->setMaximumBlockCount(20000);
    log_lote->setMinimumHeight(60);
    divisor->addWidget(log_lote);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 3);
    divisor->setStretchFactor(2, 2);
    raiz->addWidget(divisor, 1);
    raiz->addWidget(montar_agendamento());
}

QWidget* DialogoEmpresas::montar_inventario() {
    auto* parte = new QWidget(this);
    auto* coluna = new QVBoxLayout(parte);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(6);
    // O certificado do escritório numa linha: quem é e até quando vale, o botão que o escolhe e o que adiciona os
    // clientes que são consultados com ele.
    auto* linha_escritorio = linha_sem_margem();
    rotulo_escritorio = new QLabel(this);
    rotulo_escritorio->setObjectName("rotulo_escritorio");
    // O texto não alarga o diálogo: o que não cabe fica na dica.
    rotulo_escritorio->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    linha_escritorio->addWidget(rotulo_escritorio, 1);
    QPushButton* b_escritorio = botao_do_dialogo(
        "btn_certificado_escritorio", texto_empresas::botao_certificado_escritorio(), cor::azul, cor::azul_escuro);
    connect(b_escritorio, &QPushButton::clicked, this, &DialogoEmpresas::escolher_certificado_escritorio);
    QPushButton* b_clientes = botao_do_dialogo("btn_adicionar_clientes", texto_empresas::botao_adicionar_clientes(),
                                               cor::azul, cor::azul_escuro);
    connect(b_clientes, &QPushButton::clicked, this, &DialogoEmpresas::adicionar_clientes);
    QPushButton* b_token_escritorio =
        botao_do_dialogo("btn_token_escritorio", texto_empresas::botao_token(), cor::azul, cor::azul_escuro);
    b_token_escritorio->setToolTip(texto(texto_empresas::dica_token_escritorio()));
    connect(b_token_escritorio, &QPushButton::clicked, this, [this] { adicionar_de_token(true); });
    linha_escritorio->addWidget(b_escritorio);
    linha_escritorio->addWidget(b_token_escritorio);
    linha_escritorio->addWidget(b_clientes);
    coluna->addLayout(linha_escritorio);

    auto* acoes = linha_sem_margem();
    auto botao = [&](const char* nome, const std::string& rotulo, const char* cor, const char* cor_hover, auto acao) {
        QPushButton* b = botao_do_dialogo(nome, rotulo, cor, cor_hover);
        connect(b, &QPushButton::clicked, this, acao);
        acoes->addWidget(b);
    };
    botao("btn_adicionar_empresas", texto_empresas::botao_adicionar_certificados(), cor::azul, cor::azul_escuro,
          &DialogoEmpresas::adicionar_certificados);
    botao("btn_token_empresa", texto_empresas::botao_token(), cor::azul, cor::azul_escuro,
          [this] { adicionar_de_token(false); });
    acoes->itemAt(acoes->count() - 1)->widget()->setToolTip(texto(texto_empresas::dica_token_empresa()));
    botao("btn_remover_empresa", texto_empresas::botao_remover(), cor::vermelho, cor::vermelho_escuro,
          &DialogoEmpresas::remover_selecionada);
    botao("btn_filiais", texto_empresas::botao_filiais(), cor::ardosia, cor::ardosia_escura,
          &DialogoEmpresas::editar_filiais);
    botao("btn_entrar_sair_lote", texto_empresas::botao_entrar_sair_lote(), cor::ardosia, cor::ardosia_escura,
          &DialogoEmpresas::alternar_lote);
    acoes->addStretch(1);
    coluna->addLayout(acoes);

    tabela_empresas = new QTableWidget(0, 6, this);
    tabela_empresas->setObjectName("tabela_empresas");
    tabela_empresas->setHorizontalHeaderLabels(cabecalhos(texto_empresas::cabecalhos_empresas()));
    tabela_empresas->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabela_empresas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabela_empresas->setTextElideMode(Qt::ElideRight);
    tabela_empresas->setWordWrap(false);
    // A última coluna (o último lote, que pode ser longa) fica com o que sobra e corta o resto: nada empurra a tabela
    // para o lado.
    tabela_empresas->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    tabela_empresas->setMinimumHeight(90);
    coluna->addWidget(tabela_empresas, 1);
    return parte;
}

QWidget* DialogoEmpresas::montar_lote() {
    auto* parte = new QWidget(this);
    auto* coluna = new QVBoxLayout(parte);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(6);
    // O período (o mesmo campo de data da janela), quantas por vez e os botões do lote, juntos numa linha.
    auto* linha_lote = linha_sem_margem();
    const QDate hoje = QDate::currentDate();
    const QDate inicio_mes_passado = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
    data_inicio = criar_seletor_data("data_inicio_lote", this);
    data_inicio->setDate(inicio_mes_passado);
    data_fim = criar_seletor_data("data_fim_lote", this);
    data_fim->setDate(inicio_mes_passado.addMonths(1).addDays(-1));
    paralelas = new QSpinBox(this);
    paralelas->setObjectName("paralelas");
    paralelas->setRange(1, 8);
    paralelas->setValue(std::clamp(modelo_.paralelas, 1, 8));
    linha_lote->addWidget(new QLabel(texto(texto_empresas::rotulo_periodo()), this));
    linha_lote->addWidget(data_inicio);
    linha_lote->addWidget(new QLabel(texto(texto_empresas::rotulo_ate()), this));
    linha_lote->addWidget(data_fim);
    linha_lote->addSpacing(8);
    linha_lote->addWidget(new QLabel(texto(texto_empresas::rotulo_paralelas()), this));
    linha_lote->addWidget(paralelas);
    linha_lote->addStretch(1);
    btn_executar_lote =
        botao_do_dialogo("btn_executar_lote", texto_empresas::botao_executar_lote(), cor::verde, cor::verde_escuro);
    connect(btn_executar_lote, &QPushButton::clicked, this, &DialogoEmpresas::executar_lote);
    btn_cancelar_lote =
        botao_do_dialogo("btn_cancelar_lote", texto_janela::botao_cancelar(), cor::vermelho, cor::vermelho_escuro);
    connect(btn_cancelar_lote, &QPushButton::clicked, this, &DialogoEmpresas::cancelar_lote);
    btn_cancelar_lote->setEnabled(false);
    linha_lote->addWidget(btn_executar_lote);
    linha_lote->addWidget(btn_cancelar_lote);
    coluna->addLayout(linha_lote);

    // O endereço da API que o lote usa, o mesmo da execução de uma empresa só.
    rotulo_api = new QLabel(texto(texto_empresas::api_do_lote(modelo_.cliente.url_base)), this);
    rotulo_api->setObjectName("rotulo_api");
    rotulo_api->setStyleSheet(QString("color: %1;").arg(cor::cinza));
    rotulo_api->setTextInteractionFlags(Qt::TextSelectableByMouse);
    coluna->addWidget(rotulo_api);

    tabela_lote = new QTableWidget(0, 2, this);
    tabela_lote->setObjectName("tabela_lote");
    tabela_lote->setHorizontalHeaderLabels(cabecalhos(texto_empresas::cabecalhos_lote()));
    tabela_lote->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabela_lote->setTextElideMode(Qt::ElideRight);
    tabela_lote->setWordWrap(false);
    tabela_lote->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tabela_lote->setColumnWidth(0, 380);
    tabela_lote->setMinimumHeight(80);
    coluna->addWidget(tabela_lote, 1);

    auto* linha_progresso = linha_sem_margem();
    barra_lote = new QProgressBar(this);
    barra_lote->setObjectName("barra_lote");
    barra_lote->setRange(0, 1);
    barra_lote->setValue(0);
    rotulo_lote = new QLabel(this);
    rotulo_lote->setObjectName("rotulo_lote");
    btn_abrir_planilha_lote = botao_do_dialogo("btn_abrir_planilha_lote", texto_empresas::botao_abrir_planilha_lote(),
                                               cor::verde, cor::verde_escuro);
    connect(btn_abrir_planilha_lote, &QPushButton::clicked, this, &DialogoEmpresas::abrir_planilha_lote);
    btn_abrir_planilha_lote->hide();
    linha_progresso->addWidget(barra_lote, 1);
    linha_progresso->addWidget(rotulo_lote);
    linha_progresso->addWidget(btn_abrir_planilha_lote);
    coluna->addLayout(linha_progresso);
    return parte;
}

// O agendamento mensal do lote do mês anterior.
QWidget* DialogoEmpresas::montar_agendamento() {
    auto* parte = new QWidget(this);
    auto* linha_agenda = linha_sem_margem();
    parte->setLayout(linha_agenda);
    dia_agendamento = new QSpinBox(this);
    dia_agendamento->setObjectName("dia_agendamento");
    dia_agendamento->setRange(1, 28);
    dia_agendamento->setValue(5);
    hora_agendamento = new QTimeEdit(QTime(6, 0), this);
    hora_agendamento->setObjectName("hora_agendamento");
    hora_agendamento->setDisplayFormat("HH:mm");
    linha_agenda->addWidget(new QLabel(texto(texto_empresas::rotulo_agendamento()), this));
    linha_agenda->addWidget(dia_agendamento);
    linha_agenda->addWidget(new QLabel(texto(texto_empresas::rotulo_as()), this));
    linha_agenda->addWidget(hora_agendamento);
    QPushButton* b_agendar =
        botao_do_dialogo("btn_agendar_lote", texto_empresas::botao_agendar(), cor::ouro, cor::ouro_escuro);
    connect(b_agendar, &QPushButton::clicked, this, &DialogoEmpresas::agendar);
    QPushButton* b_desagendar = botao_do_dialogo("btn_remover_agendamento", texto_empresas::botao_remover_agendamento(),
                                                 cor::ardosia, cor::ardosia_escura);
    connect(b_desagendar, &QPushButton::clicked, this, &DialogoEmpresas::remover_agendamento);
    linha_agenda->addWidget(b_agendar);
    linha_agenda->addWidget(b_desagendar);
    linha_agenda->addStretch(1);
    return parte;
}

// Sem cofre do sistema (ou depois de ele recusar): as senhas desta sessão ficam na memória, e o alto do diálogo diz.
void DialogoEmpresas::usar_cofre_na_memoria(const std::string& linha) {
    cofre_ = std::make_unique<CofreNaMemoria>();
    aviso_cofre->setText(texto(linha));
    aviso_cofre->setVisible(true);
}

void DialogoEmpresas::definir_cofre(std::unique_ptr<CofreSenhas> cofre) {
    cofre_ = std::move(cofre);
    aviso_cofre->setVisible(false);
}

// O pedido de senha: um diálogo largo o bastante para o título, com "Cancelar todos" numa série de arquivos.
RespostaSenha DialogoEmpresas::perguntar_senha_com_dialogo(const QString& pergunta) {
    QDialog pedido(this);
    pedido.setObjectName("pedido_senha");
    pedido.setWindowTitle(texto(pedindo_pin_ ? texto_empresas::titulo_pin() : texto_empresas::titulo_senha()));
    auto* coluna = new QVBoxLayout(&pedido);
    auto* rotulo = new QLabel(pergunta, &pedido);
    rotulo->setWordWrap(true);
    auto* campo = new QLineEdit(&pedido);
    campo->setObjectName("campo_senha_pedido");
    campo->setEchoMode(QLineEdit::Password);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &pedido);
    bool cancelar_todos = false;
    if (serie_de_senhas_) {
        QPushButton* todos =
            botoes->addButton(texto(texto_empresas::botao_cancelar_todos()), QDialogButtonBox::RejectRole);
        todos->setObjectName("btn_cancelar_todos");
        connect(todos, &QPushButton::clicked, &pedido, [&cancelar_todos] { cancelar_todos = true; });
    }
    connect(botoes, &QDialogButtonBox::accepted, &pedido, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, &pedido, &QDialog::reject);
    coluna->addWidget(rotulo);
    coluna->addWidget(campo);
    coluna->addWidget(botoes);
    // O título inteiro na barra da janela: a largura leva em conta o texto dele, com folga para os botões dela.
    pedido.setMinimumWidth(std::max(420, pedido.fontMetrics().horizontalAdvance(pedido.windowTitle()) + 200));
    RespostaSenha resposta;
    if (pedido.exec() == QDialog::Accepted) {
        QByteArray utf8 = campo->text().toUtf8();
        resposta.senha = std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        utf8.fill('\0');
    }
    campo->clear();
    resposta.cancelar_todos = cancelar_todos;
    return resposta;
}

DialogoEmpresas::~DialogoEmpresas() {
    cancelamento_->cancelar();
    if (trabalhador_.joinable()) trabalhador_.join();
}

bool DialogoEmpresas::pode_fechar(std::function<void()> ao_terminar) {
    if (ocupado_ > 0) return false;  // um pedido ao cofre ou uma pergunta ainda aberta: volta a ele primeiro
    if (!lote_em_andamento()) return true;
    if (fechar_ao_terminar_) return false;
    if (!perguntar_(texto(texto_janela::pergunta_fechar_em_execucao()))) return false;
    fechar_ao_terminar_ = true;
    ao_terminar_cancelado_ = std::move(ao_terminar);
    cancelar_lote();
    mostrar(texto(texto_empresas::fechando_depois_do_lote()));
    return false;
}

void DialogoEmpresas::closeEvent(QCloseEvent* evento) {
    if (pode_fechar([this] { close(); })) {
        evento->accept();
        return;
    }
    evento->ignore();
}

// Esc fecha o diálogo pelo mesmo caminho do botão de fechar.
void DialogoEmpresas::reject() {
    if (pode_fechar([this] { QDialog::reject(); })) QDialog::reject();
}

// De volta ao diálogo (depois de um lote pela linha de comando, de outra janela): o inventário é relido.
void DialogoEmpresas::changeEvent(QEvent* evento) {
    QDialog::changeEvent(evento);
    if (evento->type() == QEvent::ActivationChange && isActiveWindow()) reler_inventario();
}

void DialogoEmpresas::reler_inventario() {
    if (ocupado_ > 0 || lote_em_andamento()) return;
    try {
        Inventario relido(pasta_base_ / NOME_INVENTARIO);
        const std::string selecionado = cnpj_selecionado();
        inventario_ = std::move(relido);
        atualizar_tabela();
        for (std::size_t i = 0; i < inventario_.empresas().size(); ++i)
            if (inventario_.empresas()[i].cnpj == selecionado) tabela_empresas->selectRow(static_cast<int>(i));
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::inventario_ilegivel(e.what())));
    }
}

void DialogoEmpresas::mostrar(const QString& linha) {
    log_lote->appendPlainText(linha);
}

// A linha do certificado do escritório: titular, inscrição e validade, em destaque quando vence em até 30 dias.
void DialogoEmpresas::atualizar_escritorio() {
    const auto agora = agora_em_segundos();
    const auto& c = inventario_.escritorio();
    const std::string linha = c ? texto_empresas::rotulo_escritorio(texto_empresas::resumo_escritorio(
                                      c->titular, api::formatar_inscricao(c->inscricao), c->inscricao.size() == 11,
                                      texto_validade(c->valido_ate, agora)))
                                : texto_empresas::escritorio_nenhum();
    const bool vence = c && vence_em_breve(c->valido_ate, agora);
    rotulo_escritorio->setText(texto(vence ? texto_empresas::aviso(linha) : linha));
    rotulo_escritorio->setToolTip(rotulo_escritorio->text());
    rotulo_escritorio->setStyleSheet(vence ? QString("color: %1; font-weight: bold;").arg(cor::ouro) : QString());
}

void DialogoEmpresas::atualizar_tabela() {
    atualizar_escritorio();
    const auto agora = agora_em_segundos();
    tabela_empresas->setRowCount(static_cast<int>(inventario_.empresas().size()));
    int l = 0;
    for (const Empresa& e : inventario_.empresas()) {
        QStringList filiais;
        for (const std::string& f : e.filiais) filiais << texto(api::formatar_cnpj(f));
        // Qual certificado a empresa usa: o próprio (com a validade) ou o do escritório; o arquivo fica na dica.
        const QString certificado =
            texto(e.por_procuracao() ? texto_empresas::certificado_do_escritorio()
                                     : texto_empresas::certificado_proprio(texto_do_certificado(e, agora)));
        const QString colunas[] = {texto(api::formatar_inscricao(e.cnpj)),
                                   texto(e.titular),
                                   certificado,
                                   filiais.join(", "),
                                   texto(e.no_lote ? texto_empresas::no_lote() : texto_empresas::fora_do_lote()),
                                   texto(texto_do_ultimo_lote(e.ultimo_lote))};
        for (int c = 0; c < 6; ++c) tabela_empresas->setItem(l, c, celula(colunas[c]));
        tabela_empresas->item(l, 2)->setToolTip(texto(
            e.por_procuracao() ? texto_empresas::dica_certificado_do_escritorio(inventario_.escritorio().has_value())
                               : texto_empresas::dica_certificado_proprio(
                                     e.fora_de_arquivo ? texto_da_fonte(*e.fora_de_arquivo) : texto_utf8(e.arquivo))));
        ++l;
    }
    // Cada coluna do tamanho do conteúdo, com um teto (o nome e as filiais podem ser longos); o último lote, com o
    // que sobra.
    constexpr int teto[] = {170, 320, 200, 220, 90};
    for (int c = 0; c < 5; ++c) {
        tabela_empresas->resizeColumnToContents(c);
        tabela_empresas->setColumnWidth(c, std::min(tabela_empresas->columnWidth(c), teto[c]));
    }
}

std::string DialogoEmpresas::cnpj_selecionado() const {
    const int linha = tabela_empresas->currentRow();
    if (linha < 0 || linha >= static_cast<int>(inventario_.empresas().size())) return {};
    return inventario_.empresas()[static_cast<std::size_t>(linha)].cnpj;
}

void DialogoEmpresas::guardar_senha(const std::string& chave, const std::string& senha) {
    try {
        cofre_->gravar(chave, senha);
    } catch (const ErroCofre&) {
        // O cofre do sistema recusou (o pedido de criar o chaveiro cancelado, coleção inexistente): a senha fica na
        // memória, como sem cofre, e o certificado entra do mesmo jeito.
        usar_cofre_na_memoria(texto_empresas::cofre_recusou());
        mostrar(texto(texto_empresas::cofre_recusou()));
        cofre_->gravar(chave, senha);
    }
}

void DialogoEmpresas::adicionar_certificados() {
    ++ocupado_;
    const QStringList arquivos = escolher_arquivos_();
    serie_de_senhas_ = arquivos.size() > 1;
    for (const QString& arquivo : arquivos) {
        std::string copia;
        bool parar = false;
        try {
            std::optional<Empresa> empresa = abrir_com_senha(
                perguntar_senha_, caminho_do_texto(arquivo),
                [](const fs::path& p, std::string& senha) { return empresa_do_certificado(p, senha); }, copia, parar);
            if (empresa) guardar_empresa(std::move(*empresa), copia);
        } catch (const std::exception& e) {
            mostrar(texto(texto_empresas::certificado_recusado(arquivo.toStdString(), e.what())));
        }
        apagar_senha(copia);
        if (parar) break;
    }
    serie_de_senhas_ = false;
    --ocupado_;
    inventario_.gravar();
    atualizar_tabela();
}

// O certificado do escritório: o arquivo, a senha conferida (de novo, quando errada) e guardada no cofre sob a chave
// do escritório, como a das empresas.
void DialogoEmpresas::escolher_certificado_escritorio() {
    ++ocupado_;
    const QString arquivo = escolher_escritorio_();
    if (!arquivo.isEmpty()) {
        std::string copia;
        bool parar = false;
        try {
            std::optional<CertificadoEscritorio> certificado = abrir_com_senha(
                perguntar_senha_, caminho_do_texto(arquivo),
                [](const fs::path& p, std::string& senha) { return escritorio_do_certificado(p, senha); }, copia,
                parar);
            if (certificado) guardar_escritorio(std::move(*certificado), copia);
        } catch (const std::exception& e) {
            mostrar(texto(texto_empresas::certificado_recusado(arquivo.toStdString(), e.what())));
        }
        apagar_senha(copia);
    }
    --ocupado_;
    atualizar_tabela();
}

void DialogoEmpresas::guardar_escritorio(CertificadoEscritorio certificado, const std::string& senha) {
    guardar_senha(CHAVE_COFRE_ESCRITORIO, senha);
    const std::string resumo = texto_empresas::resumo_escritorio(
        certificado.titular, api::formatar_inscricao(certificado.inscricao), certificado.inscricao.size() == 11,
        texto_validade(certificado.valido_ate, agora_em_segundos()));
    inventario_.definir_escritorio(std::move(certificado));
    inventario_.gravar();
    mostrar(texto(texto_escritorio::escritorio_definido(resumo)));
}

void DialogoEmpresas::guardar_empresa(Empresa empresa, const std::string& senha) {
    guardar_senha(empresa.cnpj, senha);
    mostrar(texto(texto_empresas::empresa_adicionada(api::formatar_cnpj(empresa.cnpj), empresa.titular)));
    inventario_.colocar(std::move(empresa));
}

std::optional<std::size_t> DialogoEmpresas::escolher_token_com_dialogo(const std::vector<CertificadoConectado>& lista) {
    QStringList itens;
    for (const auto& c : lista) itens << texto(c.resumo);
    bool escolheu = false;
    const QString item =
        QInputDialog::getItem(this, texto(texto_empresas::titulo_escolher_token()),
                              texto(texto_empresas::rotulo_escolher_token()), itens, 0, false, &escolheu);
    const auto i = itens.indexOf(item);
    if (!escolheu || i < 0) return std::nullopt;
    return static_cast<std::size_t>(i);
}

// Como a linha de comando (--empresa-adicionar pkcs11:…, --escritorio-certificado pkcs11:…): o certificado é lido do
// token sem PIN, o PIN é conferido no token uma vez só (um errado não é repetido, para não bloquear o token) e só
// então vai para o cofre; o inventário guarda o endereço e o módulo, nunca o PIN.
void DialogoEmpresas::adicionar_de_token(bool do_escritorio) {
    const std::string modulo = modulo_token_ ? modulo_token_() : std::string();
    if (!lista_tokens_ || modulo.empty()) {
        mostrar(texto(texto_empresas::sem_modulo_token()));
        return;
    }
    ++ocupado_;
    const struct Saida {
        int& ocupado;
        ~Saida() { --ocupado; }
    } saida{ocupado_};
    std::vector<CertificadoConectado> lista;
    try {
        lista = lista_tokens_(modulo);
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::erro(e.what())));
        return;
    }
    if (lista.empty()) {
        mostrar(texto(texto_janela::nenhum_token()));
        return;
    }
    const std::optional<std::size_t> escolha = escolher_token_(lista);
    if (!escolha || *escolha >= lista.size()) return;
    const CertificadoConectado& escolhido = lista[*escolha];
    const auto fonte = api::FonteCertificado::token(escolhido.endereco, modulo);
    std::string pin;
    try {
        Empresa empresa;
        CertificadoEscritorio escritorio;
        if (do_escritorio)
            escritorio = escritorio_da_fonte(fonte);
        else
            empresa = empresa_da_fonte(fonte);
        pedindo_pin_ = true;
        RespostaSenha resposta = perguntar_senha_(texto(texto_empresas::pergunta_pin(escolhido.resumo)));
        pedindo_pin_ = false;
        if (!resposta.senha) return;
        pin = *resposta.senha;
        apagar_senha(*resposta.senha);
        std::string conferencia = pin;  // abrir_certificado apaga a que recebe
        api::abrir_certificado(fonte, conferencia);
        if (do_escritorio) {
            guardar_escritorio(std::move(escritorio), pin);
        } else {
            guardar_empresa(std::move(empresa), pin);
            inventario_.gravar();
        }
        apagar_senha(pin);
    } catch (const std::exception& e) {
        pedindo_pin_ = false;
        apagar_senha(pin);
        mostrar(texto(texto_empresas::certificado_recusado(escolhido.resumo, e.what())));
    }
    atualizar_tabela();
}

// O pedido dos clientes por procuração: as inscrições (várias de uma vez) e, opcional, o nome.
std::optional<PedidoClientes> DialogoEmpresas::perguntar_clientes_com_dialogo() {
    QDialog pedido(this);
    pedido.setObjectName("pedido_clientes");
    pedido.setWindowTitle(texto(texto_empresas::titulo_clientes()));
    auto* coluna = new QVBoxLayout(&pedido);
    auto* rotulo = new QLabel(texto(texto_empresas::rotulo_inscricoes()), &pedido);
    rotulo->setWordWrap(true);
    auto* inscricoes = new QPlainTextEdit(&pedido);
    inscricoes->setObjectName("campo_inscricoes");
    inscricoes->setTabChangesFocus(true);
    auto* rotulo_nome = new QLabel(texto(texto_empresas::rotulo_nome_cliente()), &pedido);
    rotulo_nome->setWordWrap(true);
    auto* nome = new QLineEdit(&pedido);
    nome->setObjectName("campo_nome_cliente");
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &pedido);
    connect(botoes, &QDialogButtonBox::accepted, &pedido, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, &pedido, &QDialog::reject);
    coluna->addWidget(rotulo);
    coluna->addWidget(inscricoes, 1);
    coluna->addWidget(rotulo_nome);
    coluna->addWidget(nome);
    coluna->addWidget(botoes);
    pedido.setMinimumWidth(460);
    if (pedido.exec() != QDialog::Accepted) return std::nullopt;
    return PedidoClientes{inscricoes->toPlainText(), nome->text()};
}

// Clientes sem certificado próprio: cada inscrição com a sua linha; uma errada não impede as outras, e quem já está no
// inventário (com certificado próprio, inclusive) continua como está, com o nome novo quando dado.
void DialogoEmpresas::adicionar_clientes() {
    ++ocupado_;
    const std::optional<PedidoClientes> pedido = perguntar_clientes_();
    --ocupado_;
    if (!pedido) return;
    static const QRegularExpression separadores("[\\s,;]+");
    const std::string nome = pedido->nome.trimmed().toStdString();
    for (const QString& inscricao : pedido->inscricoes.split(separadores, Qt::SkipEmptyParts)) {
        const std::string digitada = inscricao.toStdString();
        Empresa empresa;
        try {
            empresa = empresa_por_procuracao(digitada, nome);
        } catch (const ErroInventario& e) {
            mostrar(texto(texto_escritorio::inscricao_recusada(digitada, e.what())));
            continue;
        }
        const std::string resumo = api::formatar_inscricao(empresa.cnpj) + (nome.empty() ? "" : " · " + nome);
        if (Empresa* atual = inventario_.procurar(empresa.cnpj)) {
            if (!nome.empty()) atual->titular = nome;
            mostrar(texto(texto_empresas::cliente_atualizado(resumo)));
            continue;
        }
        inventario_.colocar(std::move(empresa));
        mostrar(texto(texto_escritorio::cliente_por_procuracao_adicionado(resumo)));
    }
    inventario_.gravar();
    atualizar_tabela();
}

void DialogoEmpresas::remover_selecionada() {
    const std::string cnpj = cnpj_selecionado();
    if (cnpj.empty() || !inventario_.remover(cnpj)) return;
    ++ocupado_;
    try {
        cofre_->apagar(cnpj);
    } catch (const ErroCofre&) {
        mostrar(texto(texto_empresas::senha_nao_apagada()));
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::aviso(e.what())));
    }
    --ocupado_;
    inventario_.gravar();
    atualizar_tabela();
}

void DialogoEmpresas::editar_filiais() {
    const std::string cnpj = cnpj_selecionado();
    if (cnpj.empty()) return;
    QStringList atuais;
    for (const std::string& f : inventario_.procurar(cnpj)->filiais) atuais << texto(api::formatar_cnpj(f));
    bool ok = false;
    ++ocupado_;
    const QString lista =
        QInputDialog::getText(this, texto(texto_empresas::titulo_filiais()), texto(texto_empresas::pergunta_filiais()),
                              QLineEdit::Normal, atuais.join(", "), &ok);
    --ocupado_;
    if (!ok) return;
    std::vector<std::string> filiais;
    for (const QString& f : lista.split(',', Qt::SkipEmptyParts)) filiais.push_back(f.trimmed().toStdString());
    try {
        inventario_.definir_filiais(cnpj, filiais);
        inventario_.gravar();
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::erro(e.what())));
    }
    atualizar_tabela();
}

void DialogoEmpresas::alternar_lote() {
    const std::string cnpj = cnpj_selecionado();
    if (cnpj.empty()) return;
    inventario_.definir_no_lote(cnpj, !inventario_.procurar(cnpj)->no_lote);
    inventario_.gravar();
    atualizar_tabela();
}

void DialogoEmpresas::executar_lote() {
    if (lote_em_andamento()) return;
    if (trabalhador_.joinable()) trabalhador_.join();
    OpcoesLote opcoes = modelo_;
    const auto ini = Data::de(data_inicio->date().year(), data_inicio->date().month(), data_inicio->date().day());
    const auto fim = Data::de(data_fim->date().year(), data_fim->date().month(), data_fim->date().day());
    if (!ini || !fim || *fim < *ini) {
        mostrar(texto(texto_empresas::periodo_invertido()));
        return;
    }
    opcoes.periodo = Periodo{*ini, *fim, modelo_.periodo.criterio};
    opcoes.paralelas = paralelas->value();
    opcoes.pasta_base = pasta_base_;
    // As escolhidas na tabela, ou todas as que estão no lote.
    for (const QModelIndex& i : tabela_empresas->selectionModel()->selectedRows())
        opcoes.empresas.push_back(inventario_.empresas()[static_cast<std::size_t>(i.row())].cnpj);
    std::vector<Empresa> empresas;
    try {
        empresas = empresas_do_lote(inventario_, opcoes.empresas);
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::erro(e.what())));
        return;
    }
    if (empresas.empty()) {
        mostrar(texto(texto_empresas::nenhuma_empresa_no_lote()));
        return;
    }
    // As senhas agora, nesta thread (o cofre do sistema responde só nela); sem cofre, perguntadas para este lote.
    // Os clientes por procuração usam o certificado do escritório: a senha dele é pedida uma vez.
    auto senhas = std::make_shared<CofreNaMemoria>();
    ++ocupado_;
    serie_de_senhas_ = empresas.size() > 1;
    bool perguntar_mais = true;
    // Os clientes por procuração usam o certificado do escritório: a senha dele é pedida uma vez.
    std::set<std::string> pedidas;
    for (const Empresa& e : empresas) {
        const std::string chave = e.por_procuracao() ? CHAVE_COFRE_ESCRITORIO : e.cnpj;
        if (!pedidas.insert(chave).second) continue;
        std::optional<std::string> senha;
        try {
            senha = cofre_->ler(chave);
        } catch (const ErroCofre&) {
            // O cofre parou de responder: o resto desta sessão, na memória (e a senha é pedida abaixo).
            usar_cofre_na_memoria(texto_empresas::cofre_recusou());
            mostrar(texto(texto_empresas::cofre_recusou()));
        } catch (const std::exception& erro) {
            mostrar(texto(texto_empresas::aviso(erro.what())));
        }
        if (!senha && perguntar_mais) {
            RespostaSenha resposta =
                perguntar_senha_(texto(e.por_procuracao() ? texto_empresas::pergunta_senha_do_escritorio()
                                                          : texto_empresas::pergunta_senha_da_empresa(e.titular)));
            perguntar_mais = !resposta.cancelar_todos;
            senha = std::move(resposta.senha);
        }
        if (senha) {
            senhas->gravar(chave, *senha);
            apagar_senha(*senha);
        }
    }
    serie_de_senhas_ = false;
    --ocupado_;
    tabela_lote->setRowCount(static_cast<int>(empresas.size()));
    for (std::size_t i = 0; i < empresas.size(); ++i) {
        tabela_lote->setItem(
            static_cast<int>(i), 0,
            celula(texto(nome_curto(empresas[i].titular) + " · " + api::formatar_inscricao(empresas[i].cnpj))));
        tabela_lote->setItem(static_cast<int>(i), 1, celula(texto(texto_empresas::estado_aguardando())));
    }
    barra_lote->setRange(0, static_cast<int>(empresas.size()));
    barra_lote->setValue(0);
    rotulo_lote->setText(texto(texto_progresso({0, static_cast<int>(empresas.size()), std::nullopt})));
    log_lote->clear();
    btn_abrir_planilha_lote->hide();
    planilha_lote_.reset();
    btn_executar_lote->setEnabled(false);
    btn_cancelar_lote->setEnabled(true);
    terminou_ = false;
    cancelamento_ = std::make_unique<Cancelamento>();
    trabalhador_ = std::thread([this, opcoes, senhas] {
        RegistroDoDialogo registro([this](const QString& linha) {
            QMetaObject::invokeMethod(
                this, [this, linha] { mostrar(linha); }, Qt::QueuedConnection);
        });
        AcompanhamentoLote acompanhamento;
        acompanhamento.estado = [this](const EstadoEmpresa& e) {
            const QString estado = texto(e.estado);
            QMetaObject::invokeMethod(
                this,
                [this, e, estado] {
                    QTableWidgetItem* item = tabela_lote->item(static_cast<int>(e.indice), 1);
                    item->setText(estado);
                    item->setToolTip(estado);
                },
                Qt::QueuedConnection);
        };
        acompanhamento.progresso = [this](const ProgressoLote& p) {
            const QString t = texto(texto_progresso(p));
            QMetaObject::invokeMethod(
                this,
                [this, p, t] {
                    barra_lote->setValue(p.concluidas);
                    rotulo_lote->setText(t);
                },
                Qt::QueuedConnection);
        };
        Inventario inventario(pasta_base_ / NOME_INVENTARIO);
        ResultadoLote resultado;
        try {
            resultado = escritorio::executar_lote(
                inventario, opcoes, [&](const std::string& cnpj) { return senhas->ler(cnpj); }, registro,
                *cancelamento_, acompanhamento);
            inventario.gravar_ultimo_lote();
        } catch (const std::exception& e) {
            registro.linha(texto_empresas::erro(e.what()));
        }
        terminou_ = true;
        QMetaObject::invokeMethod(
            this, [this, resultado] { ao_terminar_lote(resultado); }, Qt::QueuedConnection);
    });
}

void DialogoEmpresas::ao_terminar_lote(const ResultadoLote& resultado) {
    if (trabalhador_.joinable()) trabalhador_.join();
    btn_executar_lote->setEnabled(true);
    btn_cancelar_lote->setEnabled(false);
    planilha_lote_ = resultado.planilha;
    btn_abrir_planilha_lote->setVisible(planilha_lote_.has_value());
    if (resultado.planilha) mostrar(texto(texto_empresas::planilha(texto_caminho(*resultado.planilha).toStdString())));
    reler_inventario();
    // A pessoa fechou (o diálogo ou a janela) durante o lote e disse sim: fecha agora que ele parou.
    if (fechar_ao_terminar_) {
        fechar_ao_terminar_ = false;
        if (auto fechar = std::exchange(ao_terminar_cancelado_, {})) fechar();
    }
}

void DialogoEmpresas::abrir_planilha_lote() {
    if (!planilha_lote_) return;
    if (!fs::exists(*planilha_lote_) || !abrir_(*planilha_lote_))
        mostrar(texto(texto_empresas::planilha_nao_abriu(texto_caminho(*planilha_lote_).toStdString())));
}

void DialogoEmpresas::cancelar_lote() {
    cancelamento_->cancelar();
    mostrar(texto(texto_empresas::cancelando()));
}

void DialogoEmpresas::agendar() {
    const Agendamento a{dia_agendamento->value(), hora_agendamento->time().hour(), hora_agendamento->time().minute()};
#ifdef _WIN32
    const fs::path programa = pasta_base_ / "quorvex-cli.exe";
#else
    const fs::path programa = pasta_base_ / "quorvex_cli";
#endif
    try {
        executar_plano(plano_para_agendar(a, programa, sistema_atual(), pasta_systemd_do_usuario()));
        mostrar(
            texto(texto_escritorio::lote_agendado(a.dia, hora_agendamento->time().toString("HH:mm").toStdString())));
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::erro(e.what())));
    }
}

void DialogoEmpresas::remover_agendamento() {
    try {
        executar_plano(plano_para_remover(sistema_atual(), pasta_systemd_do_usuario()), true);
        mostrar(texto(texto_escritorio::agendamento_removido()));
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::erro(e.what())));
    }
}

namespace {

// Fechar a janela durante um lote do diálogo: a mesma pergunta de uma execução só; com o sim, o lote é cancelado
// como no botão Cancelar e a janela fecha quando ele parar.
class GuardaDoFechamento : public QObject {
  public:
    GuardaDoFechamento(QuorvexApp& janela, QPointer<DialogoEmpresas>& dialogo)
        : QObject(&janela), janela_(janela), dialogo_(dialogo) {}

  protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (objeto != &janela_ || evento->type() != QEvent::Close || dialogo_.isNull()) return false;
        QPointer<QuorvexApp> janela(&janela_);
        if (dialogo_->pode_fechar([janela] {
                if (janela) janela->close();
            }))
            return false;
        evento->ignore();
        return true;
    }

  private:
    QuorvexApp& janela_;
    QPointer<DialogoEmpresas>& dialogo_;
};

}  // namespace

void instalar_escritorio(QuorvexApp& janela, const fs::path& pasta_base, OpcoesLote modelo, FuncaoCofre cofre) {
    auto* converter = janela.findChild<QPushButton*>("btn_converter_pasta");
    QPushButton* botao =
        criar_botao("btn_empresas", texto(texto_empresas::titulo()), 40, 14, cor::azul, cor::azul_escuro);
    botao->setMinimumWidth(botao->sizeHint().width() + 32);
    // Um diálogo por vez: o botão de novo traz o que já está aberto para a frente.
    auto* dialogo = new QPointer<DialogoEmpresas>;
    QObject::connect(&janela, &QObject::destroyed, [dialogo] { delete dialogo; });
    QObject::connect(botao, &QPushButton::clicked, &janela, [&janela, pasta_base, modelo, dialogo, cofre] {
        if (dialogo->isNull()) {
            *dialogo = new DialogoEmpresas(pasta_base, modelo, &janela);
            (*dialogo)->setAttribute(Qt::WA_DeleteOnClose);
            // Os tokens pela lista e pelo módulo da janela principal (o módulo lembrado em quorvex.ini).
            QPointer<GrupoFonte> fonte(janela.grupo_fonte);
            (*dialogo)->definir_tokens(
                [fonte](const std::string& modulo) {
                    if (fonte.isNull() || !fonte->lista_de_tokens())
                        throw std::runtime_error(texto_janela::api_indisponivel());
                    return fonte->lista_de_tokens()(modulo);
                },
                [fonte] { return fonte.isNull() ? std::string() : fonte->modulo_escolhido(); });
            if (cofre) {
                try {
                    (*dialogo)->definir_cofre(cofre());
                } catch (const std::exception& e) {
                    janela.adicionar_log(texto_empresas::erro(e.what()));
                }
            }
        }
        (*dialogo)->show();
        (*dialogo)->raise();
        (*dialogo)->activateWindow();
    });
    janela.installEventFilter(new GuardaDoFechamento(janela, *dialogo));
    QBoxLayout* layout = converter != nullptr && converter->parentWidget() != nullptr
                             ? layout_com(converter->parentWidget()->layout(), converter)
                             : nullptr;
    if (layout != nullptr)
        layout->insertWidget(layout->indexOf(converter) + 1, botao);
    else if (auto* central =
                 qobject_cast<QBoxLayout*>(janela.centralWidget() ? janela.centralWidget()->layout() : nullptr))
        central->addWidget(botao);
    // Os certificados que vencem logo, ao abrir a janela.
    try {
        const Inventario inventario(pasta_base / NOME_INVENTARIO);
        const auto agora = agora_em_segundos();
        for (const std::string& aviso : avisos_de_vencimento(inventario, agora)) janela.adicionar_log(aviso);
    } catch (const std::exception& e) {
        janela.adicionar_log(texto_empresas::aviso(e.what()));
    }
}

}  // namespace quorvex
