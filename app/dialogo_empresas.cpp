#include "app/dialogo_empresas.h"

#include <QBoxLayout>
#include <QDate>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <set>

#include "api/certificado.h"
#include "app/caminho_qt.h"
#include "app/paleta.h"
#include "app/pecas_formulario.h"
#include "app/quorvex_gui.h"
#include "app/textos_empresas.h"
#include "app/textos_janela.h"
#include "escritorio/agendamento.h"
#include "escritorio/textos_escritorio.h"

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

}  // namespace

DialogoEmpresas::DialogoEmpresas(fs::path pasta_base, OpcoesLote modelo, QWidget* parent)
    : QDialog(parent),
      pasta_base_(std::move(pasta_base)),
      modelo_(std::move(modelo)),
      inventario_(pasta_base_ / NOME_INVENTARIO) {
    setObjectName("dialogo_empresas");
    setWindowTitle(texto(texto_empresas::titulo()));
    resize(1100, 760);
    auto* raiz = new QVBoxLayout(this);

    std::string motivo;
    cofre_ = abrir_cofre_do_sistema(motivo);
    aviso_cofre = new QLabel(texto(motivo), this);
    aviso_cofre->setObjectName("aviso_cofre");
    aviso_cofre->setWordWrap(true);
    aviso_cofre->setVisible(!cofre_);
    if (!cofre_) cofre_ = std::make_unique<CofreNaMemoria>();
    raiz->addWidget(aviso_cofre);

    tabela_empresas = new QTableWidget(0, 6, this);
    tabela_empresas->setObjectName("tabela_empresas");
    tabela_empresas->setHorizontalHeaderLabels({"CNPJ", "Empresa", "Validade", "Filiais", "Lote", "Último lote"});
    tabela_empresas->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabela_empresas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabela_empresas->horizontalHeader()->setStretchLastSection(true);
    raiz->addWidget(tabela_empresas, 2);

    auto* botoes = new QHBoxLayout;
    auto botao = [&](const char* nome, const std::string& rotulo, const char* cor, const char* cor_hover, auto acao) {
        QPushButton* b = criar_botao(nome, texto(rotulo), 34, 13, cor, cor_hover);
        connect(b, &QPushButton::clicked, this, acao);
        botoes->addWidget(b);
        return b;
    };
    botao("btn_adicionar_empresas", texto_empresas::botao_adicionar_certificados(), cor::azul, cor::azul_escuro,
          &DialogoEmpresas::adicionar_certificados);
    botao("btn_remover_empresa", texto_empresas::botao_remover(), cor::vermelho, cor::vermelho_escuro,
          &DialogoEmpresas::remover_selecionada);
    botao("btn_filiais", texto_empresas::botao_filiais(), cor::ardosia, cor::ardosia_escura,
          &DialogoEmpresas::editar_filiais);
    botao("btn_entrar_sair_lote", texto_empresas::botao_entrar_sair_lote(), cor::ardosia, cor::ardosia_escura,
          &DialogoEmpresas::alternar_lote);
    raiz->addLayout(botoes);

    // O lote: período, quantas por vez, a tabela de estados e o progresso.
    auto* linha_lote = new QHBoxLayout;
    const QDate hoje = QDate::currentDate();
    const QDate inicio_mes_passado = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
    data_inicio = new QDateEdit(inicio_mes_passado, this);
    data_inicio->setObjectName("data_inicio_lote");
    data_fim = new QDateEdit(inicio_mes_passado.addMonths(1).addDays(-1), this);
    data_fim->setObjectName("data_fim_lote");
    for (QDateEdit* d : {data_inicio, data_fim}) {
        d->setDisplayFormat("dd/MM/yyyy");
        d->setCalendarPopup(true);
    }
    paralelas = new QSpinBox(this);
    paralelas->setObjectName("paralelas");
    paralelas->setRange(1, 8);
    paralelas->setValue(std::clamp(modelo_.paralelas, 1, 8));
    linha_lote->addWidget(new QLabel("Período:", this));
    linha_lote->addWidget(data_inicio);
    linha_lote->addWidget(new QLabel("a", this));
    linha_lote->addWidget(data_fim);
    linha_lote->addWidget(new QLabel("Empresas por vez:", this));
    linha_lote->addWidget(paralelas);
    btn_executar_lote = criar_botao("btn_executar_lote", texto(texto_empresas::botao_executar_lote()), 34, 13,
                                    cor::verde, cor::verde_escuro);
    connect(btn_executar_lote, &QPushButton::clicked, this, &DialogoEmpresas::executar_lote);
    btn_cancelar_lote = criar_botao("btn_cancelar_lote", texto(texto_janela::botao_cancelar()), 34, 13, cor::vermelho,
                                    cor::vermelho_escuro);
    connect(btn_cancelar_lote, &QPushButton::clicked, this, &DialogoEmpresas::cancelar_lote);
    btn_cancelar_lote->setEnabled(false);
    linha_lote->addWidget(btn_executar_lote);
    linha_lote->addWidget(btn_cancelar_lote);
    raiz->addLayout(linha_lote);

    tabela_lote = new QTableWidget(0, 2, this);
    tabela_lote->setObjectName("tabela_lote");
    tabela_lote->setHorizontalHeaderLabels({"Empresa", "Estado"});
    tabela_lote->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabela_lote->horizontalHeader()->setStretchLastSection(true);
    tabela_lote->setColumnWidth(0, 420);
    raiz->addWidget(tabela_lote, 2);
    auto* linha_progresso = new QHBoxLayout;
    barra_lote = new QProgressBar(this);
    barra_lote->setObjectName("barra_lote");
    barra_lote->setRange(0, 1);
    barra_lote->setValue(0);
    rotulo_lote = new QLabel(this);
    rotulo_lote->setObjectName("rotulo_lote");
    linha_progresso->addWidget(barra_lote, 1);
    linha_progresso->addWidget(rotulo_lote);
    raiz->addLayout(linha_progresso);
    log_lote = new QPlainTextEdit(this);
    log_lote->setObjectName("log_lote");
    log_lote->setReadOnly(true);
    log_lote->setMaximumBlockCount(20000);
    raiz->addWidget(log_lote, 1);

    // O agendamento mensal do lote do mês anterior.
    auto* linha_agenda = new QHBoxLayout;
    dia_agendamento = new QSpinBox(this);
    dia_agendamento->setObjectName("dia_agendamento");
    dia_agendamento->setRange(1, 28);
    dia_agendamento->setValue(5);
    hora_agendamento = new QTimeEdit(QTime(6, 0), this);
    hora_agendamento->setObjectName("hora_agendamento");
    hora_agendamento->setDisplayFormat("HH:mm");
    linha_agenda->addWidget(new QLabel("Todo dia", this));
    linha_agenda->addWidget(dia_agendamento);
    linha_agenda->addWidget(new QLabel("às", this));
    linha_agenda->addWidget(hora_agendamento);
    QPushButton* b_agendar =
        criar_botao("btn_agendar_lote", texto(texto_empresas::botao_agendar()), 34, 13, cor::ouro, cor::ouro_escuro);
    connect(b_agendar, &QPushButton::clicked, this, &DialogoEmpresas::agendar);
    QPushButton* b_desagendar =
        criar_botao("btn_remover_agendamento", texto(texto_empresas::botao_remover_agendamento()), 34, 13, cor::ardosia,
                    cor::ardosia_escura);
    connect(b_desagendar, &QPushButton::clicked, this, &DialogoEmpresas::remover_agendamento);
    linha_agenda->addWidget(b_agendar);
    linha_agenda->addWidget(b_desagendar);
    linha_agenda->addStretch(1);
    raiz->addLayout(linha_agenda);

    escolher_arquivos_ = [this] {
        return QFileDialog::getOpenFileNames(this, "Certificados A1 das empresas", QString(),
                                             "Certificados A1 (*.pfx *.p12)");
    };
    perguntar_senha_ = [this](const QString& pergunta) -> std::optional<std::string> {
        bool ok = false;
        const QString s = QInputDialog::getText(this, "Senha do certificado", pergunta, QLineEdit::Password, {}, &ok);
        if (!ok) return std::nullopt;
        return s.toStdString();
    };
    atualizar_tabela();
}

DialogoEmpresas::~DialogoEmpresas() {
    cancelamento_->cancelar();
    if (trabalhador_.joinable()) trabalhador_.join();
}

void DialogoEmpresas::mostrar(const QString& linha) {
    log_lote->appendPlainText(linha);
}

void DialogoEmpresas::atualizar_tabela() {
    const auto agora = agora_em_segundos();
    tabela_empresas->setRowCount(static_cast<int>(inventario_.empresas().size()));
    int l = 0;
    for (const Empresa& e : inventario_.empresas()) {
        QStringList filiais;
        for (const std::string& f : e.filiais) filiais << texto(api::formatar_cnpj(f));
        const QString colunas[] = {texto(api::formatar_cnpj(e.cnpj)),     texto(e.titular),
                                   texto(texto_do_certificado(e, agora)), filiais.join(", "),
                                   e.no_lote ? "no lote" : "fora",        texto(texto_do_ultimo_lote(e.ultimo_lote))};
        for (int c = 0; c < 6; ++c) tabela_empresas->setItem(l, c, new QTableWidgetItem(colunas[c]));
        ++l;
    }
    tabela_empresas->resizeColumnsToContents();
}

std::string DialogoEmpresas::cnpj_selecionado() const {
    const int linha = tabela_empresas->currentRow();
    if (linha < 0 || linha >= static_cast<int>(inventario_.empresas().size())) return {};
    return inventario_.empresas()[static_cast<std::size_t>(linha)].cnpj;
}

void DialogoEmpresas::adicionar_certificados() {
    for (const QString& arquivo : escolher_arquivos_()) {
        const fs::path caminho = caminho_do_texto(arquivo);
        auto senha = perguntar_senha_("Senha de " + texto_caminho(caminho.filename()) + ":");
        if (!senha) continue;
        std::string copia = *senha;
        try {
            Empresa empresa = empresa_do_certificado(caminho, *senha);
            cofre_->gravar(empresa.cnpj, copia);
            mostrar(texto(texto_empresas::empresa_adicionada(api::formatar_cnpj(empresa.cnpj), empresa.titular)));
            inventario_.colocar(std::move(empresa));
        } catch (const std::exception& e) {
            mostrar(texto(texto_empresas::certificado_recusado(arquivo.toStdString(), e.what())));
        }
        apagar_senha(copia);
        apagar_senha(*senha);
    }
    inventario_.gravar();
    atualizar_tabela();
}

void DialogoEmpresas::remover_selecionada() {
    const std::string cnpj = cnpj_selecionado();
    if (cnpj.empty() || !inventario_.remover(cnpj)) return;
    try {
        cofre_->apagar(cnpj);
    } catch (const std::exception& e) {
        mostrar(texto(texto_empresas::aviso(e.what())));
    }
    inventario_.gravar();
    atualizar_tabela();
}

void DialogoEmpresas::editar_filiais() {
    const std::string cnpj = cnpj_selecionado();
    if (cnpj.empty()) return;
    QStringList atuais;
    for (const std::string& f : inventario_.procurar(cnpj)->filiais) atuais << texto(api::formatar_cnpj(f));
    bool ok = false;
    const QString lista = QInputDialog::getText(
        this, "Filiais", "CNPJs das filiais (mesma raiz), separados por vírgula:", QLineEdit::Normal, atuais.join(", "),
        &ok);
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
    std::set<std::string> pedidas;
    for (const Empresa& e : empresas) {
        const std::string chave = e.por_procuracao() ? CHAVE_COFRE_ESCRITORIO : e.cnpj;
        if (!pedidas.insert(chave).second) continue;
        std::optional<std::string> senha;
        try {
            senha = cofre_->ler(chave);
        } catch (const std::exception& erro) {
            mostrar(texto(texto_empresas::aviso(erro.what())));
        }
        if (!senha)
            senha = perguntar_senha_(e.por_procuracao() ? QString("Senha do certificado do escritório:")
                                                        : "Senha do certificado de " + texto(e.titular) + ":");
        if (senha) {
            senhas->gravar(chave, *senha);
            apagar_senha(*senha);
        }
    }
    tabela_lote->setRowCount(static_cast<int>(empresas.size()));
    for (std::size_t i = 0; i < empresas.size(); ++i) {
        tabela_lote->setItem(static_cast<int>(i), 0,
                             new QTableWidgetItem(texto(nome_curto(empresas[i].titular) + " · " +
                                                        api::formatar_cnpj(empresas[i].cnpj))));
        tabela_lote->setItem(static_cast<int>(i), 1, new QTableWidgetItem("aguardando"));
    }
    barra_lote->setRange(0, static_cast<int>(empresas.size()));
    barra_lote->setValue(0);
    rotulo_lote->setText(texto(texto_progresso({0, static_cast<int>(empresas.size()), std::nullopt})));
    log_lote->clear();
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
                this, [this, e, estado] { tabela_lote->item(static_cast<int>(e.indice), 1)->setText(estado); },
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
    if (resultado.planilha) mostrar(texto(texto_empresas::planilha(texto_caminho(*resultado.planilha).toStdString())));
    inventario_ = Inventario(pasta_base_ / NOME_INVENTARIO);
    atualizar_tabela();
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

void instalar_escritorio(QuorvexApp& janela, const fs::path& pasta_base, OpcoesLote modelo) {
    auto* converter = janela.findChild<QPushButton*>("btn_converter_pasta");
    QPushButton* botao =
        criar_botao("btn_empresas", texto(texto_empresas::titulo()), 40, 14, cor::azul, cor::azul_escuro);
    QObject::connect(botao, &QPushButton::clicked, &janela, [&janela, pasta_base, modelo] {
        auto* dialogo = new DialogoEmpresas(pasta_base, modelo, &janela);
        dialogo->setAttribute(Qt::WA_DeleteOnClose);
        dialogo->show();
    });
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
