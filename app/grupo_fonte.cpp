#include "app/grupo_fonte.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
const char* const kChaveModulo = "api/modulo_pkcs11";

}  // namespace

GrupoFonte::GrupoFonte(std::function<void(const std::string&)> log, QWidget* parent)
    : QFrame(parent), log_(std::move(log)) {
    setObjectName("quadro_fonte");
    setStyleSheet(QString("QFrame#quadro_fonte { background-color: %1; border-radius: 6px; }").arg(cor::fundo_secao));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 6, 20, 6);
    layout->setSpacing(4);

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
    // "activated" também vem quando a pessoa escolhe de novo o item atual ("Procurar…" sozinho na lista).
    connect(combo_modulo, &QComboBox::activated, this, [this](int i) { ao_escolher_modulo(i); });
    escolher_modulo_ = [this] {
        const QString atual = combo_modulo->currentData().toString();
        return QFileDialog::getOpenFileName(this, qt(tj::titulo_escolha_modulo()), atual, qt(tj::filtro_modulo()));
    };
    preencher_modulos();
    connect(campo_senha, &QLineEdit::returnPressed, this, [this] { carregar_certificado(); });
}

// Certificado, senha, resumo do certificado carregado e CNPJ da filial; oculto enquanto o portal é a fonte.
QWidget* GrupoFonte::montar_painel_api() {
    painel_api = new QWidget;
    painel_api->setObjectName("painel_api");
    auto* grade = new QGridLayout(painel_api);
    grade->setContentsMargins(0, 2, 0, 0);
    campo_certificado = new QLineEdit;
    campo_certificado->setObjectName("campo_certificado");
    campo_certificado->setPlaceholderText(qt(tj::dica_certificado()));
    btn_escolher_certificado = new QPushButton(qt(tj::botao_escolher_certificado()));
    btn_escolher_certificado->setObjectName("btn_escolher_certificado");
    btn_token = new QPushButton(qt(tj::botao_token()));
    btn_token->setObjectName("btn_token");
    btn_token->setToolTip(qt(tj::dica_token()));
    combo_modulo = new QComboBox;
    combo_modulo->setObjectName("combo_modulo");
    combo_modulo->setToolTip(qt(tj::dica_modulo()));
    // Nomes de produto compridos não alargam a linha: o caminho inteiro fica na dica de cada item.
    combo_modulo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_modulo->setMinimumContentsLength(16);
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
    // Duas linhas, na ordem do trabalho: o certificado (arquivo ou token, com o módulo do token ao lado do botão);
    // a senha, o carregar, o resultado e o CNPJ. O resultado fica com o espaço que sobra na segunda linha, largo o
    // bastante para o resumo de um certificado caber em uma ou duas linhas (numa célula estreita ele quebraria em
    // várias e empurraria o resto da janela para baixo da dobra nas telas pequenas).
    auto* linha_certificado = new QHBoxLayout;
    linha_certificado->setSpacing(6);
    linha_certificado->addWidget(campo_certificado, 3);
    linha_certificado->addWidget(btn_escolher_certificado);
    linha_certificado->addWidget(btn_token);
    linha_certificado->addSpacing(6);
    linha_certificado->addWidget(new QLabel(qt(tj::rotulo_modulo())));
    linha_certificado->addWidget(combo_modulo, 1);
    auto* linha_senha = new QHBoxLayout;
    linha_senha->setSpacing(6);
    campo_senha->setMinimumWidth(150);
    linha_senha->addWidget(campo_senha, 1);
    linha_senha->addWidget(btn_carregar_certificado);
    linha_senha->addSpacing(6);
    linha_senha->addWidget(rotulo_certificado, 3);
    linha_senha->addSpacing(6);
    linha_senha->addWidget(new QLabel(qt(tj::rotulo_cnpj())));
    campo_cnpj->setMinimumWidth(170);
    linha_senha->addWidget(campo_cnpj, 1);
    grade->setVerticalSpacing(4);
    grade->addWidget(new QLabel(qt(tj::rotulo_certificado())), 0, 0);
    grade->addLayout(linha_certificado, 0, 1);
    grade->addWidget(new QLabel(qt(tj::rotulo_senha())), 1, 0);
    grade->addLayout(linha_senha, 1, 1);
    grade->setColumnStretch(1, 1);
    return painel_api;
}

void GrupoFonte::definir_arquivo_preferencias(const std::filesystem::path& arquivo) {
    preferencias_ = arquivo;
    QSettings preferencias(texto_caminho(arquivo), QSettings::IniFormat);
    const QString guardado = preferencias.value(kChaveCertificado).toString();
    if (!guardado.isEmpty()) campo_certificado->setText(guardado);
    modulo_lembrado_ = preferencias.value(kChaveModulo).toString();
    preencher_modulos();
}

void GrupoFonte::definir_modulos(FuncaoModulosPkcs11 modulos) {
    modulos_ = std::move(modulos);
    preencher_modulos();
}

void GrupoFonte::preencher_modulos() {
    combo_modulo->clear();
    std::vector<ModuloPkcs11> achados;
    if (modulos_) achados = modulos_();
    bool lembrado_na_lista = false;
    for (const auto& m : achados) {
        const QString caminho = QString::fromStdString(m.caminho);
        const QString arquivo = QFileInfo(caminho).fileName();
        combo_modulo->addItem(qt(tj::item_modulo(m.produto, arquivo.toStdString())), caminho);
        combo_modulo->setItemData(combo_modulo->count() - 1, QDir::toNativeSeparators(caminho), Qt::ToolTipRole);
        lembrado_na_lista = lembrado_na_lista || caminho == modulo_lembrado_;
    }
    // O indicado pelo "Procurar…" numa sessão anterior, mesmo fora das pastas usuais.
    if (!modulo_lembrado_.isEmpty() && !lembrado_na_lista) {
        combo_modulo->addItem(QFileInfo(modulo_lembrado_).fileName(), modulo_lembrado_);
        combo_modulo->setItemData(combo_modulo->count() - 1, QDir::toNativeSeparators(modulo_lembrado_),
                                  Qt::ToolTipRole);
    }
    if (combo_modulo->count() == 0) {
        combo_modulo->addItem(qt(tj::item_nenhum_modulo()), QString());
        combo_modulo->setItemData(0, qt(tj::nenhum_modulo_pkcs11()), Qt::ToolTipRole);
    }
    combo_modulo->addItem(qt(tj::item_procurar_modulo()), QString());
    const int lembrado = modulo_lembrado_.isEmpty() ? -1 : combo_modulo->findData(modulo_lembrado_);
    indice_modulo_ = lembrado >= 0 ? lembrado : 0;
    combo_modulo->setCurrentIndex(indice_modulo_);
    // A lista aberta mostra os textos inteiros, mesmo quando a caixa fechada os corta.
    combo_modulo->view()->setMinimumWidth(combo_modulo->view()->sizeHintForColumn(0) + 24);
}

void GrupoFonte::ao_escolher_modulo(int indice) {
    const bool procurar = indice == combo_modulo->count() - 1;
    QString caminho = combo_modulo->itemData(indice).toString();
    if (procurar) {
        caminho = escolher_modulo_ ? escolher_modulo_() : QString();
        if (caminho.isEmpty()) {  // desistiu: volta ao que estava
            combo_modulo->setCurrentIndex(indice_modulo_);
            return;
        }
    }
    if (caminho.isEmpty()) {  // "Nenhum módulo encontrado"
        indice_modulo_ = indice;
        return;
    }
    modulo_lembrado_ = caminho;
    if (preferencias_) {
        QSettings preferencias(texto_caminho(*preferencias_), QSettings::IniFormat);
        preferencias.setValue(kChaveModulo, caminho);
    }
    if (procurar) {
        preencher_modulos();
    } else {
        indice_modulo_ = indice;
    }
}

std::string GrupoFonte::modulo_escolhido() const {
    // Com as barras do sistema (o diálogo de arquivo do Qt devolve "/" também no Windows).
    return QDir::toNativeSeparators(combo_modulo->currentData().toString()).toStdString();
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
        const std::string modulo = modulo_escolhido();
        if (modulo.empty()) {
            log_(tj::nenhum_modulo_pkcs11());
            return;
        }
        lista = lista_tokens_(modulo);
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
        certificado_ = carregador_(caminho_do_texto(caminho), senha, modulo_escolhido());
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
