// Disparo da execução: valida o período, registra o cabeçalho e roda a execução numa thread de trabalho.
#include <QDateEdit>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <iostream>
#include <utility>

#include "app/detalhes_excecao.h"
#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace quorvex {

namespace {

// O que a thread registra antes de chamar a execução, por tipo de nota.
const char* mensagem_inicio(TipoNota tipo) {
    return tipo == TipoNota::emitidas ? "📤 Executando script de notas emitidas..."
                                      : "📥 Executando script de notas recebidas...";
}

std::string em_maiusculas(std::string texto) {
    for (char& c : texto) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return texto;
}

// O registro da janela: cada linha vai à saída padrão e, pela fila da interface, ao painel; o progresso, à barra.
class RegistroJanela : public Registro {
  public:
    using Postar = std::function<void(std::function<void()>)>;
    RegistroJanela(QuorvexApp& janela, Postar postar, std::function<void(const Progresso&)> progresso)
        : janela_(janela), postar_(std::move(postar)), progresso_(std::move(progresso)) {}

    void linha(const std::string& texto) override {
        std::cout << texto << std::endl;
        postar_([janela = &janela_, texto] { janela->adicionar_log(texto); });
    }
    void console(const std::string& texto) override { std::cout << texto << std::endl; }
    void progresso(const Progresso& p) override { progresso_(p); }

  private:
    QuorvexApp& janela_;
    Postar postar_;
    std::function<void(const Progresso&)> progresso_;
};

}  // namespace

void QuorvexApp::iniciar_download() {
    if (em_execucao_ || !validar_inputs()) return;
    execucao_atual_ = executar_;
    if (grupo_fonte->api_selecionada()) {
        auto pela_api = grupo_fonte->execucao_api();
        if (!pela_api) return;
        execucao_atual_ = std::move(*pela_api);
    }

    const std::string inicio = data_inicio->date().toString("dd/MM/yyyy").toStdString();
    const std::string fim = data_fim->date().toString("dd/MM/yyyy").toStdString();
    const auto periodo = Periodo::ler(inicio, fim);
    if (!periodo) return;  // validar_inputs já recusou o período invertido; datas do QDateEdit sempre existem
    PedidoExecucao pedido{*periodo, tipo_nota_var, apenas_xml_var, pasta_base_ ? *pasta_base_ : get_base_dir()};
    const TipoNota tipo_nota = pedido.tipo_nota;
    const bool apenas_xml = pedido.apenas_xml;

    const std::string separador(50, '=');
    adicionar_log(separador);
    adicionar_log("🚀 Iniciando download de NFS-e " + em_maiusculas(nome_tipo_nota(tipo_nota)));
    adicionar_log("📅 Período: " + inicio + " até " + fim);
    adicionar_log(apenas_xml ? "📄 Modo: Apenas XMLs (sem conversão)" : "📊 Modo: Download + Conversão para Excel");
    adicionar_log(separador);

    btn_download->setEnabled(false);
    grupo_fonte->setEnabled(false);
    btn_download->setText("⏳ Processando...");
    em_execucao_ = true;
    cancelamento_ = std::make_shared<Cancelamento>();
    acompanhamento_ = AcompanhamentoProgresso{};
    barra_progresso->setRange(0, 0);  // indeterminada até a contagem do portal
    rotulo_progresso->setText(QString::fromUtf8("Iniciando…"));
    quadro_progresso->show();
    btn_cancelar->setEnabled(true);
    btn_cancelar->show();

    // A execução anterior já devolveu o botão; sua thread terminou ou está a instantes de terminar.
    if (trabalhador_.joinable()) trabalhador_.join();
    trabalhador_ = std::thread(&QuorvexApp::_executar_download, this, std::move(pedido));
}

void QuorvexApp::cancelar_execucao() {
    if (!em_execucao_ || !cancelamento_ || cancelamento_->pedido()) return;
    cancelamento_->cancelar();
    btn_cancelar->setEnabled(false);
    adicionar_log("⏹ Cancelamento pedido: a execução para no próximo ponto seguro...");
}

void QuorvexApp::_executar_download(const PedidoExecucao& pedido) {
    RegistroJanela janela(
        *this, [this](std::function<void()> acao) { postar(std::move(acao)); },
        [this](const Progresso& p) { postar([this, p] { mostrar_progresso(p); }); });
    const auto cancelamento = cancelamento_;
    try {
        // Cada linha da execução também vai para logs/execucao-*.txt, para quem não tem console (Windows).
        RegistroEmArquivo registro(janela, pedido.pasta_base);
        try {
            registro.linha(mensagem_inicio(pedido.tipo_nota));
            const RelatorioExecucao relatorio = execucao_atual_(pedido, registro, *cancelamento);
            if (relatorio.planilha) {
                const std::filesystem::path caminho = *relatorio.planilha;
                postar([this, caminho] {
                    caminho_excel = caminho;
                    btn_abrir_excel->show();
                });
            }
            // Só uma execução limpa ganha a linha de sucesso; a cancelada já disse o que ficou na pasta.
            if (!relatorio.cancelada)
                registro.linha(relatorio.limpa()
                                   ? "✓ Download concluído com sucesso!"
                                   : "⚠️ Download finalizado com erros. Verifique as mensagens acima.");
        } catch (...) {
            const DescricaoFalha falha = descrever_excecao_atual();
            registro.linha("❌ Erro durante download: " + falha.erro);
            registro.linha("Detalhes: " + falha.detalhes);
        }
    } catch (...) {
        janela.linha("❌ Erro durante download: " + descrever_excecao_atual().erro);
    }
    postar([this] { restaurar_botao_download(); });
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
    atualizar_rotulo_progresso();
}

void QuorvexApp::atualizar_rotulo_progresso() {
    rotulo_progresso->setText(QString::fromStdString(acompanhamento_.texto()));
}

void QuorvexApp::postar(std::function<void()> acao) {
    {
        std::lock_guard trava(mutex_pendentes_);
        pendentes_.push_back(std::move(acao));
    }
    // Chamada pelo nome: o evento é criado e destruído dentro do Qt, e os dados da janela só passam pela fila acima.
    QMetaObject::invokeMethod(this, "aplicar_pendentes", Qt::QueuedConnection);
}

void QuorvexApp::aplicar_pendentes() {
    std::deque<std::function<void()>> lote;
    {
        std::lock_guard trava(mutex_pendentes_);
        lote.swap(pendentes_);
    }
    for (auto& acao : lote) acao();
}

}  // namespace quorvex
