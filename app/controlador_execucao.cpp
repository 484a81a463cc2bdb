#include "app/controlador_execucao.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMetaType>
#include <iostream>

#include "app/anotacoes_tsan.h"
#include "app/detalhes_excecao.h"

namespace quorvex {

namespace {

// Cada linha vai à saída padrão e, pelo sinal, ao terminal da janela; o progresso e o relatório, só pelo sinal.
class RegistroControlador : public RegistroTrabalho {
  public:
    explicit RegistroControlador(ControladorExecucao& controlador) : controlador_(controlador) {}

    void linha(const std::string& texto) override {
        std::cout << texto << std::endl;
        anotar_envio(&controlador_);
        emit controlador_.linha(texto);
    }
    void console(const std::string& texto) override { std::cout << texto << std::endl; }
    void progresso(const Progresso& p) override {
        anotar_envio(&controlador_);
        emit controlador_.progresso(p);
    }
    void relatorio(const RelatorioExecucao& r) override {
        anotar_envio(&controlador_);
        emit controlador_.relatorio(r);
    }

  private:
    ControladorExecucao& controlador_;
};

}  // namespace

ControladorExecucao::ControladorExecucao() {
    setObjectName("controlador_execucao");
    // Tipos que atravessam a fila entre as threads.
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<Progresso>("quorvex::Progresso");
    qRegisterMetaType<RelatorioExecucao>("quorvex::RelatorioExecucao");
}

void ControladorExecucao::executar(const Trabalho& trabalho, const std::shared_ptr<const Cancelamento>& cancelamento) {
    RegistroControlador registro(*this);
    try {
        trabalho(registro, *cancelamento);
    } catch (...) {
        // O trabalho trata as falhas da execução; o que escapar dele ainda vira uma linha, e o botão volta.
        registro.linha("❌ Falha inesperada na thread de trabalho: " + descrever_excecao_atual().detalhes);
    }
    anotar_envio(this);
    emit terminou();
}

ThreadExecucao::ThreadExecucao() : controlador_(std::make_unique<ControladorExecucao>()) {
    thread_.setObjectName("thread_execucao");
    controlador_->moveToThread(&thread_);
    thread_.start();
}

ThreadExecucao::~ThreadExecucao() {
    cancelar();
    thread_.quit();
    thread_.wait();
    // A thread acabou: o controlador pode ser destruído daqui.
    anotar_recebimento(controlador_.get());
}

void ThreadExecucao::iniciar(Trabalho trabalho) {
    cancelamento_ = std::make_shared<Cancelamento>();
    std::shared_ptr<const Cancelamento> cancelamento = cancelamento_;
    ControladorExecucao* controlador = controlador_.get();
    anotar_envio(this);
    QMetaObject::invokeMethod(
        controlador,
        [this, controlador, trabalho = std::move(trabalho), cancelamento] {
            anotar_recebimento(this);
            controlador->executar(trabalho, cancelamento);
        },
        Qt::QueuedConnection);
}

void ThreadExecucao::cancelar() {
    if (cancelamento_) cancelamento_->cancelar();
}

bool ThreadExecucao::encerrar(std::chrono::milliseconds limite) {
    cancelar();
    thread_.quit();
    const bool terminou = thread_.wait(QDeadlineTimer(limite));
    if (terminou) anotar_recebimento(controlador_.get());
    return terminou;
}

}  // namespace quorvex
