// Disparo da execução: valida o período, registra o cabeçalho e roda a execução numa thread de trabalho.
#include <QDateEdit>
#include <QMetaObject>
#include <QPushButton>
#include <utility>

#include "detalhes_excecao.h"
#include "quorvex_gui.h"

namespace quorvex {

namespace {

// Os dois tipos de nota: o que a thread registra antes de chamar a execução.
struct VarianteExecucao {
    const char* tipo_nota;
    const char* mensagem_inicio;
};
constexpr VarianteExecucao kVariantes[] = {
    {"emitidas", "📤 Executando script de notas emitidas..."},
    {"recebidas", "📥 Executando script de notas recebidas..."},
};

// Qualquer valor que não seja "emitidas" vira "recebidas".
const VarianteExecucao& variante_para(const std::string& tipo_nota) {
    return tipo_nota == kVariantes[0].tipo_nota ? kVariantes[0] : kVariantes[1];
}

std::string em_maiusculas(std::string texto) {
    for (char& c : texto) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return texto;
}

}  // namespace

void QuorvexApp::iniciar_download() {
    if (em_execucao_ || !validar_inputs()) return;

    const std::string inicio = data_inicio->date().toString("dd/MM/yyyy").toStdString();
    const std::string fim = data_fim->date().toString("dd/MM/yyyy").toStdString();
    const std::string tipo_nota = tipo_nota_var;
    const bool apenas_xml = apenas_xml_var;

    const std::string separador(50, '=');
    adicionar_log(separador);
    adicionar_log("🚀 Iniciando download de NFS-e " + em_maiusculas(tipo_nota));
    adicionar_log("📅 Período: " + inicio + " até " + fim);
    adicionar_log(apenas_xml ? "📄 Modo: Apenas XMLs (sem conversão)" : "📊 Modo: Download + Conversão para Excel");
    adicionar_log(separador);

    btn_download->setEnabled(false);
    btn_download->setText("⏳ Processando...");
    em_execucao_ = true;

    // A execução anterior já devolveu o botão; sua thread terminou ou está a instantes de terminar.
    if (trabalhador_.joinable()) trabalhador_.join();
    trabalhador_ = std::thread(&QuorvexApp::_executar_download, this, inicio, fim, tipo_nota, apenas_xml);
}

void QuorvexApp::_executar_download(const std::string& data_inicio, const std::string& data_fim,
                                    const std::string& tipo_nota, bool apenas_xml) {
    const RegistroLog log = [this](const std::string& mensagem) {
        postar([this, mensagem] { adicionar_log(mensagem); });
    };
    const ObservadorExcel observador = [this](const std::filesystem::path& caminho) {
        postar([this, caminho] {
            caminho_excel = caminho;
            btn_abrir_excel->show();
        });
    };

    try {
        const VarianteExecucao& variante = variante_para(tipo_nota);
        log(variante.mensagem_inicio);
        const bool sem_erros = executar_(variante.tipo_nota, data_inicio, data_fim, log, apenas_xml, observador);
        // A execução diz se registrou erros próprios; só uma execução limpa ganha a linha de sucesso.
        log(sem_erros ? "✓ Download concluído com sucesso!"
                      : "⚠️ Download finalizado com erros. Verifique as mensagens acima.");
    } catch (...) {
        const DescricaoFalha falha = descrever_excecao_atual();
        log("❌ Erro durante download: " + falha.erro);
        log("Detalhes: " + falha.detalhes);
    }
    postar([this] { restaurar_botao_download(); });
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
