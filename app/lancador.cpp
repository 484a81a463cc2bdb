// Disparo dos trabalhos (download e conversão de uma pasta): valida, registra o cabeçalho, entrega o trabalho à
// thread de trabalho e recebe de volta, pela fila da interface, linhas, progresso, relatório e fim.
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

#include "app/caminho_qt.h"
#include "app/componentes.h"
#include "app/detalhes_excecao.h"
#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"
#include "app/textos_janela.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace quorvex {

namespace tj = texto_janela;

namespace {

// As linhas próprias de um trabalho, por espécie: a primeira, as do fim e a da falha que escapou.
struct TextosTrabalho {
    std::string inicio;
    std::string sucesso;
    std::string com_erros;
    std::string (*erro)(const std::string&);
};

std::string em_maiusculas(std::string texto) {
    for (char& c : texto) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return texto;
}

// O corpo comum dos trabalhos, na thread de trabalho. Cada linha também vai para logs/execucao-*.txt, para quem não
// tem console (Windows). O relatório chega à janela antes da última linha.
void rodar_trabalho(const TextosTrabalho& textos, const std::function<RelatorioExecucao(Registro&)>& chamar,
                    const std::filesystem::path& pasta_base, RegistroTrabalho& janela) {
    RegistroEmArquivo registro(janela, pasta_base);
    try {
        registro.linha(textos.inicio);
        const RelatorioExecucao relatorio = chamar(registro);
        janela.relatorio(relatorio);
        // Só um trabalho limpo ganha a linha de sucesso; o cancelado já disse o que ficou na pasta.
        if (!relatorio.cancelada) registro.linha(relatorio.limpa() ? textos.sucesso : textos.com_erros);
    } catch (...) {
        // Qualquer falha que escape da execução (até sem std::exception) vira as duas linhas, com o diagnóstico.
        const DescricaoFalha falha = descrever_excecao_atual();
        registro.linha(textos.erro(falha.erro));
        registro.linha(tj::detalhes(falha.detalhes));
    }
}

}  // namespace

// O diálogo abre na última pasta convertida (ou na do programa).
std::optional<std::filesystem::path> QuorvexApp::escolher_pasta_com_dialogo() {
    const std::optional<std::filesystem::path> inicial = ultima_pasta_ ? ultima_pasta_ : pasta_base_;
    const QString pasta = QFileDialog::getExistingDirectory(this, qt(tj::titulo_escolha_pasta()),
                                                            inicial ? texto_caminho(*inicial) : QString());
    if (pasta.isEmpty()) return std::nullopt;
    return caminho_do_texto(pasta);
}

// Os sinais do controlador chegam pela fila da interface, na ordem em que foram emitidos.
void QuorvexApp::ligar_trabalhador() {
    const ControladorExecucao* controlador = &trabalhador_->controlador();
    connect(
        controlador, &ControladorExecucao::linha, this,
        [this](const Entrega<std::string>& texto) { adicionar_log(texto.receber()); }, Qt::QueuedConnection);
    connect(
        controlador, &ControladorExecucao::progresso, this,
        [this](const Entrega<Progresso>& p) { mostrar_progresso(p.receber()); }, Qt::QueuedConnection);
    connect(
        controlador, &ControladorExecucao::relatorio, this,
        [this](const Entrega<RelatorioExecucao>& r) { receber_relatorio(r.receber()); }, Qt::QueuedConnection);
    connect(
        controlador, &ControladorExecucao::terminou, this,
        [this, controlador] {
            controlador->receber_fim();
            restaurar_botao_download();
        },
        Qt::QueuedConnection);
}

std::optional<PedidoExecucao> QuorvexApp::montar_pedido(const std::string& inicio, const std::string& fim) {
    if (!pasta_base_) {
        adicionar_log(tj::sem_pasta_para_gravar());
        return std::nullopt;
    }
    // O critério só vale para a API; o portal aplica o próprio filtro.
    const CriterioPeriodo criterio = grupo_fonte->api_selecionada() ? criterio_var : CriterioPeriodo::emissao;
    const auto periodo = Periodo::ler(inicio, fim, criterio);
    if (!periodo) return std::nullopt;  // validar_inputs já recusou o período invertido; datas do QDateEdit existem
    return PedidoExecucao{*periodo, tipo_nota_var, apenas_xml_var, *pasta_base_, danfse_var};
}

void QuorvexApp::iniciar_download() {
    if (em_execucao_ || !validar_inputs()) return;
    FuncaoExecucao execucao = executar_;
    const bool api = grupo_fonte->api_selecionada();
    if (api) {
        auto pela_api = grupo_fonte->execucao_api();
        if (!pela_api) return;
        execucao = std::move(*pela_api);
    }
    const std::string inicio = data_inicio->date().toString("dd/MM/yyyy").toStdString();
    const std::string fim = data_fim->date().toString("dd/MM/yyyy").toStdString();
    const std::optional<PedidoExecucao> pedido = montar_pedido(inicio, fim);
    if (!pedido) return;

    adicionar_log(tj::separador_cabecalho());
    adicionar_log(tj::iniciando_download(em_maiusculas(nome_tipo_nota(pedido->tipo_nota))));
    adicionar_log(tj::periodo(inicio, fim));
    adicionar_log(tj::modo_da_execucao(pedido->apenas_xml));
    adicionar_log(tj::separador_cabecalho());

    disparar_execucao({std::move(execucao), *pedido, api});
}

void QuorvexApp::disparar_execucao(const Disparo& disparo) {
    ultima_execucao_ = disparo;
    comecar_trabalho([disparo](RegistroTrabalho& registro, const Cancelamento& cancelamento) {
        _executar_download(disparo.execucao, disparo.pedido, registro, cancelamento, disparo.pela_api);
    });
}

bool QuorvexApp::perguntar(const QString& titulo, const QString& pergunta) {
    if (perguntar_) return perguntar_(pergunta);
    return QMessageBox::question(this, titulo, pergunta) == QMessageBox::Yes;
}

// O acervo local estava danificado e nada foi apagado: com o sim da pessoa, ele vai para o lado e a mesma execução
// roda de novo, reconstruindo-o pela API.
void QuorvexApp::oferecer_reconstrucao_do_acervo() {
    oferecer_reconstrucao_ = false;
    if (!ultima_execucao_) return;
    if (!perguntar(qt(tj::titulo_acervo_danificado()), qt(tj::pergunta_reconstruir_acervo()))) return;
    Disparo de_novo = *ultima_execucao_;
    de_novo.pedido.reconstruir_acervo = true;
    adicionar_log(tj::reconstruindo_acervo());
    disparar_execucao(de_novo);
}

void QuorvexApp::_executar_download(const FuncaoExecucao& executar, const PedidoExecucao& pedido,
                                    RegistroTrabalho& registro, const Cancelamento& cancelamento, bool pela_api) {
    const bool emitidas = pedido.tipo_nota == TipoNota::emitidas;
    const TextosTrabalho textos{pela_api ? tj::executando_pela_api(emitidas) : tj::executando_pelo_portal(emitidas),
                                tj::download_concluido(), tj::download_com_erros(), tj::erro_no_download};
    rodar_trabalho(
        textos, [&](Registro& r) { return executar(pedido, r, cancelamento); }, pedido.pasta_base, registro);
}

void QuorvexApp::definir_conversao_pasta(FuncaoConverterPasta converter) {
    converter_pasta_ = std::move(converter);
    btn_converter_pasta->setVisible(static_cast<bool>(converter_pasta_));
}

// Converte os XMLs de uma pasta escolhida; a planilha fica nessa pasta.
void QuorvexApp::converter_pasta() {
    if (em_execucao_ || !converter_pasta_) return;
    const std::optional<std::filesystem::path> pasta =
        escolher_pasta_ ? escolher_pasta_() : escolher_pasta_com_dialogo();
    if (!pasta) return;
    ultima_pasta_ = *pasta;
    if (!pasta_base_) {
        adicionar_log(tj::sem_pasta_para_gravar());
        return;
    }
    adicionar_log(tj::separador_cabecalho());
    adicionar_log(tj::convertendo_pasta(texto_utf8(*pasta)));
    adicionar_log(tj::separador_cabecalho());
    comecar_trabalho([converter = converter_pasta_, pasta = *pasta, tipo = tipo_nota_var, base = *pasta_base_](
                         RegistroTrabalho& registro, const Cancelamento& cancelamento) {
        const TextosTrabalho textos{tj::lendo_pasta(), tj::conversao_concluida(), tj::conversao_com_erros(),
                                    tj::erro_na_conversao};
        rodar_trabalho(
            textos, [&](Registro& r) { return converter(pasta, tipo, r, cancelamento); }, base, registro);
    });
}

// Estado "em execução" da janela e a entrega do trabalho à thread de trabalho.
void QuorvexApp::comecar_trabalho(Trabalho trabalho) {
    btn_download->setEnabled(false);
    btn_converter_pasta->setEnabled(false);
    grupo_fonte->setEnabled(false);
    btn_download->setText(qt(tj::botao_processando()));
    em_execucao_ = true;
    // A planilha de um trabalho anterior não é a deste: o botão só abre a que este gravar.
    houve_trabalho_ = true;
    caminho_excel.reset();
    acompanhamento_ = AcompanhamentoProgresso{};
    barra_progresso->setRange(0, 0);  // indeterminada até a contagem do portal
    rotulo_progresso->setText(qt(tj::progresso_iniciando()));
    quadro_progresso->show();
    btn_cancelar->setEnabled(true);
    btn_cancelar->show();
    trabalhador_->iniciar(std::move(trabalho));
}

void QuorvexApp::cancelar_execucao() {
    if (!em_execucao_ || trabalhador_->cancelamento_pedido()) return;
    trabalhador_->cancelar();
    btn_cancelar->setEnabled(false);
    // O andamento para de contar: a execução só termina a nota em curso.
    rotulo_progresso->setText(qt(tj::progresso_cancelando()));
    adicionar_log(tj::cancelamento_pedido());
}

bool QuorvexApp::encerrar_trabalhador(std::chrono::milliseconds limite) {
    return trabalhador_->encerrar(limite);
}

void QuorvexApp::receber_relatorio(const RelatorioExecucao& relatorio) {
    if (relatorio.planilha) {
        caminho_excel = *relatorio.planilha;
        btn_abrir_excel->show();
    }
    if (relatorio.danfse) caminho_danfse = *relatorio.danfse;
    atualizar_botao_danfse();
    // Cancelada com arquivos mantidos: a pasta deles fica a um clique (a próxima execução começa limpando-a).
    if (relatorio.cancelada && relatorio.arquivos_baixados > 0) btn_abrir_pasta->show();
    oferecer_reconstrucao_ = relatorio.acervo_danificado;
}

void QuorvexApp::restaurar_botao_download() {
    btn_download->setEnabled(true);
    btn_converter_pasta->setEnabled(true);
    grupo_fonte->setEnabled(true);
    btn_download->setText(qt(tj::botao_download()));
    btn_cancelar->hide();
    quadro_progresso->hide();
    em_execucao_ = false;
    if (fechar_ao_terminar_) {
        // A pessoa fechou a janela durante a execução, que agora terminou.
        fechamento_liberado_ = true;
        close();
        return;
    }
    if (oferecer_reconstrucao_) oferecer_reconstrucao_do_acervo();
}

void QuorvexApp::mostrar_progresso(const Progresso& progresso) {
    if (!em_execucao_ || trabalhador_->cancelamento_pedido()) return;
    acompanhamento_.registrar(progresso);
    if (progresso.total > 0) {
        barra_progresso->setRange(0, progresso.total);
        barra_progresso->setValue(std::min(progresso.processadas, progresso.total));
    } else {
        barra_progresso->setRange(0, 0);
    }
    rotulo_progresso->setText(QString::fromStdString(acompanhamento_.texto()));
}

}  // namespace quorvex
