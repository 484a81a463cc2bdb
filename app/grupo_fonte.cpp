#include "app/grupo_fonte.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/caminho_qt.h"
#include "app/componentes.h"
#include "app/paleta.h"
#include "app/textos_janela.h"
#include "workfolder/cnpj.h"

namespace quorvex {

namespace tj = texto_janela;

namespace {

const char* const kChaveCertificado = "api/certificado";

}  // namespace

GrupoFonte::GrupoFonte(std::function<void(const std::string&)> log, QWidget* parent)
    : QFrame(parent), log_(std::move(log)) {
    setObjectName("quadro_fonte");
    setStyleSheet(QString("QFrame#quadro_fonte { background-color: %1; border-radius: 6px; }").arg(cor::fundo_secao));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 6, 20, 6);

    // O título e as duas opções numa linha só, centrada.
    auto* titulo = new QLabel(qt(tj::secao_fonte()));
    QFont fonte = titulo->font();
    fonte.setPixelSize(16);
    fonte.setBold(true);
    titulo->setFont(fonte);
    radio_portal = criar_radio(qt(tj::opcao_portal()), "radio_portal");
    radio_api = criar_radio(qt(tj::opcao_api()), "radio_api");
    agrupar_radios(this, {radio_portal, radio_api});
    auto* linha = new QHBoxLayout;
    linha->setSpacing(24);
    linha->addStretch(1);
    for (QWidget* peca : std::initializer_list<QWidget*>{titulo, radio_portal, radio_api}) linha->addWidget(peca);
    linha->addStretch(1);
    layout->addLayout(linha);

    layout->addWidget(montar_painel_api());
    painel_api->hide();

    connect(radio_api, &QRadioButton::toggled, painel_api, &QWidget::setVisible);
    connect(btn_escolher_certificado, &QPushButton::clicked, this, [this] { escolher_certificado(); });
    connect(btn_token, &QPushButton::clicked, this, [this] { escolher_token(); });
    connect(btn_carregar_certificado, &QPushButton::clicked, this, [this] { carregar_certificado(); });
    connect(campo_senha, &QLineEdit::returnPressed, this, [this] { carregar_certificado(); });
}

// Certificado, senha, resumo do certificado carregado e CNPJ da filial; oculto enquanto o portal é a fonte.
QWidget* GrupoFonte::montar_painel_api() {
    painel_api = new QWidget;
    painel_api->setObjectName("painel_api");
    auto* grade = new QGridLayout(painel_api);
    grade->setContentsMargins(0, 4, 0, 0);
    campo_certificado = new QLineEdit;
    campo_certificado->setObjectName("campo_certificado");
    campo_certificado->setPlaceholderText(qt(tj::dica_certificado()));
    btn_escolher_certificado = new QPushButton(qt(tj::botao_escolher_certificado()));
    btn_escolher_certificado->setObjectName("btn_escolher_certificado");
    btn_token = new QPushButton(qt(tj::botao_token()));
    btn_token->setObjectName("btn_token");
    btn_token->setToolTip(qt(tj::dica_token()));
    campo_senha = new QLineEdit;
    campo_senha->setObjectName("campo_senha");
    campo_senha->setEchoMode(QLineEdit::Password);
    campo_senha->setPlaceholderText(qt(tj::dica_senha()));
    btn_carregar_certificado = new QPushButton(qt(tj::botao_carregar_certificado()));
    btn_carregar_certificado->setObjectName("btn_carregar_certificado");
    rotulo_certificado = new QLabel(qt(tj::nenhum_certificado()));
    rotulo_certificado->setObjectName("rotulo_certificado");
    rotulo_certificado->setWordWrap(true);
    campo_cnpj = new QLineEdit;
    campo_cnpj->setObjectName("campo_cnpj");
    campo_cnpj->setPlaceholderText(qt(tj::dica_cnpj()));
    // Duas linhas: certificado e senha; o certificado carregado e o CNPJ.
    grade->addWidget(new QLabel(qt(tj::rotulo_certificado())), 0, 0);
    grade->addWidget(campo_certificado, 0, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btn_escolher_certificado);
    botoes->addWidget(btn_token);
    grade->addLayout(botoes, 0, 2);
    grade->addWidget(new QLabel(qt(tj::rotulo_senha())), 0, 3);
    grade->addWidget(campo_senha, 0, 4);
    grade->addWidget(btn_carregar_certificado, 0, 5);
    grade->addWidget(rotulo_certificado, 1, 1, 1, 2);
    grade->addWidget(new QLabel(qt(tj::rotulo_cnpj())), 1, 3);
    grade->addWidget(campo_cnpj, 1, 4, 1, 2);
    grade->setColumnStretch(1, 3);
    grade->setColumnStretch(4, 2);
    return painel_api;
}

void GrupoFonte::definir_arquivo_preferencias(const std::filesystem::path& arquivo) {
    preferencias_ = arquivo;
    QSettings preferencias(texto_caminho(arquivo), QSettings::IniFormat);
    const QString guardado = preferencias.value(kChaveCertificado).toString();
    if (!guardado.isEmpty()) campo_certificado->setText(guardado);
}

bool GrupoFonte::api_selecionada() const {
    return radio_api->isChecked();
}

void GrupoFonte::escolher_certificado() {
    const QString arquivo = QFileDialog::getOpenFileName(this, qt(tj::titulo_escolha_certificado()),
                                                         campo_certificado->text(), qt(tj::filtro_certificado()));
    if (!arquivo.isEmpty()) campo_certificado->setText(arquivo);
}

void GrupoFonte::escolher_token() {
    std::vector<CertificadoConectado> lista;
    try {
        if (!lista_tokens_) throw std::runtime_error(tj::api_indisponivel());
        lista = lista_tokens_();
    } catch (const std::exception& e) {
        log_(tj::certificado_recusado(e.what()));
        return;
    }
    if (lista.empty()) {
        log_(tj::nenhum_token());
        return;
    }
    QMenu menu(this);
    menu.setObjectName("menu_tokens");
    for (const auto& c : lista) {
        QAction* acao = menu.addAction(QString::fromStdString(c.resumo));
        const QString endereco = QString::fromStdString(c.endereco);
        connect(acao, &QAction::triggered, this, [this, endereco] {
            campo_certificado->setText(endereco);
            campo_senha->setPlaceholderText(qt(tj::dica_pin()));
            campo_senha->setFocus();
        });
    }
    menu.exec(btn_token->mapToGlobal(QPoint(0, btn_token->height())));
}

void GrupoFonte::carregar_certificado() {
    // A senha sai do campo logo: o carregador a apaga depois de usar.
    std::string senha = campo_senha->text().toStdString();
    campo_senha->clear();
    certificado_.reset();
    const QString caminho = campo_certificado->text().trimmed();
    try {
        if (caminho.isEmpty()) throw std::runtime_error(tj::escolha_o_certificado());
        if (!carregador_) throw std::runtime_error(tj::api_indisponivel());
        certificado_ = carregador_(caminho_do_texto(caminho), senha);
    } catch (const std::exception& e) {
        std::fill(senha.begin(), senha.end(), '\0');
        rotulo_certificado->setText(qt(tj::certificado_recusado(e.what())));
        rotulo_certificado->setStyleSheet(QString("color: %1;").arg(cor::texto_erro));
        log_(tj::certificado_recusado(e.what()));
        return;
    }
    rotulo_certificado->setText(QString::fromStdString(certificado_->resumo));
    rotulo_certificado->setStyleSheet(QString("color: %1;").arg(cor::texto_sucesso));
    log_(tj::certificado_carregado(certificado_->resumo));
    if (preferencias_) {
        QSettings preferencias(texto_caminho(*preferencias_), QSettings::IniFormat);
        preferencias.setValue(kChaveCertificado, caminho);
    }
}

std::optional<FuncaoExecucao> GrupoFonte::execucao_api() {
    if (!certificado_) {
        log_(tj::carregue_o_certificado());
        return std::nullopt;
    }
    const std::string texto = campo_cnpj->text().trimmed().toStdString();
    if (texto.empty()) return certificado_->execucao({});
    const auto cnpj = Cnpj::ler(texto);
    if (!cnpj) {
        log_(tj::cnpj_invalido(Cnpj::problema(texto)));
        return std::nullopt;
    }
    return certificado_->execucao(cnpj->valor());
}

}  // namespace quorvex
