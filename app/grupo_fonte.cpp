#include "app/grupo_fonte.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/caminho_qt.h"
#include "app/componentes.h"
#include "app/paleta.h"
#include "workfolder/cnpj.h"

namespace quorvex {

namespace {

const char* const kChaveCertificado = "api/certificado";

}  // namespace

GrupoFonte::GrupoFonte(std::function<void(const std::string&)> log, QWidget* parent)
    : QFrame(parent), log_(std::move(log)) {
    setObjectName("quadro_fonte");
    setStyleSheet(QString("QFrame#quadro_fonte { background-color: %1; border-radius: 6px; }").arg(cor::fundo_secao));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 8, 20, 10);

    auto* titulo = new QLabel("🔌 Fonte das Notas");
    QFont fonte = titulo->font();
    fonte.setPixelSize(16);
    fonte.setBold(true);
    titulo->setFont(fonte);
    layout->addWidget(titulo, 0, Qt::AlignHCenter);

    radio_portal = criar_radio("🌐 Portal Emissor Nacional (login no navegador)", "radio_portal");
    radio_api = criar_radio("🔐 API Nacional (certificado digital A1)", "radio_api");
    agrupar_radios(this, {radio_portal, radio_api});
    for (QRadioButton* radio : {radio_portal, radio_api}) layout->addWidget(radio, 0, Qt::AlignLeft);

    layout->addWidget(montar_painel_api());
    painel_api->hide();

    connect(radio_api, &QRadioButton::toggled, painel_api, &QWidget::setVisible);
    connect(btn_escolher_certificado, &QPushButton::clicked, this, [this] { escolher_certificado(); });
    connect(btn_carregar_certificado, &QPushButton::clicked, this, [this] { carregar_certificado(); });
    connect(campo_senha, &QLineEdit::returnPressed, this, [this] { carregar_certificado(); });
}

// Certificado, senha, resumo do certificado carregado e CNPJ da filial; oculto enquanto o portal é a fonte.
QWidget* GrupoFonte::montar_painel_api() {
    painel_api = new QWidget;
    painel_api->setObjectName("painel_api");
    auto* grade = new QGridLayout(painel_api);
    grade->setContentsMargins(24, 6, 0, 0);
    campo_certificado = new QLineEdit;
    campo_certificado->setObjectName("campo_certificado");
    campo_certificado->setPlaceholderText("Arquivo .pfx ou .p12 da empresa");
    btn_escolher_certificado = new QPushButton("📂 Escolher...");
    btn_escolher_certificado->setObjectName("btn_escolher_certificado");
    campo_senha = new QLineEdit;
    campo_senha->setObjectName("campo_senha");
    campo_senha->setEchoMode(QLineEdit::Password);
    campo_senha->setPlaceholderText("Senha do certificado");
    btn_carregar_certificado = new QPushButton("🔓 Carregar Certificado");
    btn_carregar_certificado->setObjectName("btn_carregar_certificado");
    rotulo_certificado = new QLabel("Nenhum certificado carregado");
    rotulo_certificado->setObjectName("rotulo_certificado");
    rotulo_certificado->setWordWrap(true);
    campo_cnpj = new QLineEdit;
    campo_cnpj->setObjectName("campo_cnpj");
    campo_cnpj->setPlaceholderText("Opcional: CNPJ de uma filial (padrão: o do certificado)");
    grade->addWidget(new QLabel("Certificado:"), 0, 0);
    grade->addWidget(campo_certificado, 0, 1);
    grade->addWidget(btn_escolher_certificado, 0, 2);
    grade->addWidget(new QLabel("Senha:"), 1, 0);
    grade->addWidget(campo_senha, 1, 1);
    grade->addWidget(btn_carregar_certificado, 1, 2);
    grade->addWidget(rotulo_certificado, 2, 1, 1, 2);
    grade->addWidget(new QLabel("CNPJ:"), 3, 0);
    grade->addWidget(campo_cnpj, 3, 1, 1, 2);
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
    const QString arquivo = QFileDialog::getOpenFileName(this, "Certificado digital A1", campo_certificado->text(),
                                                         "Certificado A1 (*.pfx *.p12);;Todos os arquivos (*)");
    if (!arquivo.isEmpty()) campo_certificado->setText(arquivo);
}

void GrupoFonte::carregar_certificado() {
    // A senha sai do campo logo: o carregador a apaga depois de usar.
    std::string senha = campo_senha->text().toStdString();
    campo_senha->clear();
    certificado_.reset();
    const QString caminho = campo_certificado->text().trimmed();
    try {
        if (caminho.isEmpty()) throw std::runtime_error("Escolha o arquivo do certificado (.pfx ou .p12).");
        if (!carregador_) throw std::runtime_error("Fonte API indisponível nesta compilação.");
        certificado_ = carregador_(caminho_do_texto(caminho), senha);
    } catch (const std::exception& e) {
        std::fill(senha.begin(), senha.end(), '\0');
        rotulo_certificado->setText(QString::fromUtf8("❌ ") + QString::fromUtf8(e.what()));
        rotulo_certificado->setStyleSheet(QString("color: %1;").arg(cor::texto_erro));
        log_(std::string("❌ ") + e.what());
        return;
    }
    rotulo_certificado->setText(QString::fromStdString(certificado_->resumo));
    rotulo_certificado->setStyleSheet(QString("color: %1;").arg(cor::texto_sucesso));
    log_("🔐 " + certificado_->resumo);
    if (preferencias_) {
        QSettings preferencias(texto_caminho(*preferencias_), QSettings::IniFormat);
        preferencias.setValue(kChaveCertificado, caminho);
    }
}

std::optional<FuncaoExecucao> GrupoFonte::execucao_api() {
    if (!certificado_) {
        log_("❌ Carregue o certificado digital (arquivo e senha) antes de iniciar.");
        return std::nullopt;
    }
    const std::string texto = campo_cnpj->text().trimmed().toStdString();
    if (texto.empty()) return certificado_->execucao({});
    const auto cnpj = Cnpj::ler(texto);
    if (!cnpj) {
        log_("❌ CNPJ inválido: use os 14 dígitos (ou deixe em branco para o do certificado).");
        return std::nullopt;
    }
    return certificado_->execucao(cnpj->digitos());
}

}  // namespace quorvex
