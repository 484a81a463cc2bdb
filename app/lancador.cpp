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
#include "app/detalhes_excecao.h"
#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace quorvex {

namespace {

const char* const kTextoBotaoDownload = "⬇️  Iniciar Download das NFS-e";

// As linhas próprias de um trabalho, por espécie: a primeira, as do fim e o prefixo da falha que escapou.
struct TextosTrabalho {
    std::string inicio;
    const char* sucesso;
    const char* com_erros;
    const char* erro;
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
        registro.linha(textos.erro + falha.erro);
        registro.linha("Detalhes: " + falha.detalhes);
    }
}

std::optional<std::filesystem::path> escolher_pasta_com_dialogo(QWidget* janela) {
    const QString pasta = QFileDialog::getExistingDirectory(janela, "Pasta com os XMLs das NFS-e");
    if (pasta.isEmpty()) return std::nullopt;
    return caminho_do_texto(pasta);
}

}  // namespace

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
        adicionar_log("❌ Pasta do programa não encontrada: não há onde gravar os arquivos.");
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
    if (grupo_fonte->api_selecionada()) {
        auto pela_api = grupo_fonte->execucao_api();
        if (!pela_api) return;
        execucao = std::move(*pela_api);
    }
    const std::string inicio = data_inicio->date().toString("dd/MM/yyyy").toStdString();
    const std::string fim = data_fim->date().toString("dd/MM/yyyy").toStdString();
    const std::optional<PedidoExecucao> pedido = montar_pedido(inicio, fim);
    if (!pedido) return;

    const std::string separador(50, '=');
    adicionar_log(separador);
    adicionar_log("🚀 Iniciando download de NFS-e " + em_maiusculas(nome_tipo_nota(pedido->tipo_nota)));
    adicionar_log("📅 Período: " + inicio + " até " + fim);
    adicionar_log(pedido->apenas_xml ? "📄 Modo: Apenas XMLs (sem conversão)"
                                     : "📊 Modo: Download + Conversão para Excel");
    adicionar_log(separador);

    disparar_execucao(std::move(execucao), *pedido);
}

void QuorvexApp::disparar_execucao(FuncaoExecucao execucao, const PedidoExecucao& pedido) {
    ultima_execucao_.emplace(execucao, pedido);
    comecar_trabalho(
        [execucao = std::move(execucao), pedido](RegistroTrabalho& registro, const Cancelamento& cancelamento) {
            _executar_download(execucao, pedido, registro, cancelamento);
        });
}

// O acervo local estava danificado e nada foi apagado: com o sim da pessoa, ele vai para o lado e a mesma execução
// roda de novo, reconstruindo-o pela API.
void QuorvexApp::oferecer_reconstrucao_do_acervo() {
    oferecer_reconstrucao_ = false;
    if (!ultima_execucao_) return;
    const QString pergunta = QString::fromUtf8(
        "O acervo local (quorvex.db) está danificado. Movê-lo para o lado (quorvex.db.danificado-…) e reconstruí-lo "
        "pela API agora?");
    const bool sim =
        perguntar_ ? perguntar_(pergunta)
                   : QMessageBox::question(this, QString::fromUtf8("Acervo danificado"), pergunta) == QMessageBox::Yes;
    if (!sim) return;
    auto [execucao, pedido] = *ultima_execucao_;
    pedido.reconstruir_acervo = true;
    adicionar_log("🧰 Reconstruindo o acervo local pela API...");
    disparar_execucao(std::move(execucao), pedido);
}

void QuorvexApp::_executar_download(const FuncaoExecucao& executar, const PedidoExecucao& pedido,
                                    RegistroTrabalho& registro, const Cancelamento& cancelamento) {
    const TextosTrabalho textos{pedido.tipo_nota == TipoNota::emitidas ? "📤 Executando script de notas emitidas..."
                                                                       : "📥 Executando script de notas recebidas...",
                                "✓ Download concluído com sucesso!",
                                "⚠️ Download finalizado com erros. Verifique as mensagens acima.",
                                "❌ Erro durante download: "};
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
        escolher_pasta_ ? escolher_pasta_() : escolher_pasta_com_dialogo(this);
    if (!pasta) return;
    if (!pasta_base_) {
        adicionar_log("❌ Pasta do programa não encontrada: não há onde gravar os arquivos.");
        return;
    }
    const std::string separador(50, '=');
    adicionar_log(separador);
    adicionar_log("📂 Convertendo XMLs da pasta: " + texto_utf8(*pasta));
    adicionar_log(separador);
    comecar_trabalho([converter = converter_pasta_, pasta = *pasta, tipo = tipo_nota_var, base = *pasta_base_](
                         RegistroTrabalho& registro, const Cancelamento& cancelamento) {
        const TextosTrabalho textos{"🔄 Lendo os XMLs da pasta...", "✓ Conversão concluída com sucesso!",
                                    "⚠️ Conversão finalizada com erros. Verifique as mensagens acima.",
                                    "❌ Erro durante a conversão: "};
        rodar_trabalho(
            textos, [&](Registro& r) { return converter(pasta, tipo, r, cancelamento); }, base, registro);
    });
}

// Estado "em execução" da janela e a entrega do trabalho à thread de trabalho.
void QuorvexApp::comecar_trabalho(Trabalho trabalho) {
    btn_download->setEnabled(false);
    btn_converter_pasta->setEnabled(false);
    grupo_fonte->setEnabled(false);
    btn_download->setText("⏳ Processando...");
    em_execucao_ = true;
    acompanhamento_ = AcompanhamentoProgresso{};
    barra_progresso->setRange(0, 0);  // indeterminada até a contagem do portal
    rotulo_progresso->setText(QString::fromUtf8("Iniciando…"));
    quadro_progresso->show();
    btn_cancelar->setEnabled(true);
    btn_cancelar->show();
    trabalhador_->iniciar(std::move(trabalho));
}

void QuorvexApp::cancelar_execucao() {
    if (!em_execucao_ || trabalhador_->cancelamento_pedido()) return;
    trabalhador_->cancelar();
    btn_cancelar->setEnabled(false);
    adicionar_log("⏹ Cancelamento pedido: a execução para no próximo ponto seguro...");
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
    oferecer_reconstrucao_ = relatorio.acervo_danificado;
}

void QuorvexApp::restaurar_botao_download() {
    btn_download->setEnabled(true);
    btn_converter_pasta->setEnabled(true);
    grupo_fonte->setEnabled(true);
    btn_download->setText(QString::fromUtf8(kTextoBotaoDownload));
    btn_cancelar->hide();
    quadro_progresso->hide();
    em_execucao_ = false;
    if (oferecer_reconstrucao_) oferecer_reconstrucao_do_acervo();
}

void QuorvexApp::mostrar_progresso(const Progresso& progresso) {
    if (!em_execucao_) return;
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
