#include "app/controlador_execucao.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMetaType>
#include <iostream>

#include "app/anotacoes_tsan.h"
#include "app/detalhes_excecao.h"
#include "app/textos_janela.h"

namespace quorvex {

namespace {

// Cada linha vai à saída padrão e, pelo sinal, ao terminal da janela; o progresso e o relatório, só pelo sinal.
class RegistroControlador : public RegistroTrabalho {
  public:
    explicit RegistroControlador(ControladorExecucao& controlador) : controlador_(controlador) {}

    void linha(const std::string& texto) override {
        std::cout << texto << std::endl;
        emit controlador_.linha(Entrega(texto));
    }
    void console(const std::string& texto) override { std::cout << texto << std::endl; }
    void progresso(const Progresso& p) override { emit controlador_.progresso(Entrega(p)); }
    void relatorio(const RelatorioExecucao& r) override { emit controlador_.relatorio(Entrega(r)); }

  private:
    ControladorExecucao& controlador_;
};

}  // namespace

ControladorExecucao::ControladorExecucao() {
    setObjectName("controlador_execucao");
    // Tipos que atravessam a fila entre as threads.
    qRegisterMetaType<Entrega<std::string>>();
    qRegisterMetaType<Entrega<Progresso>>();
    qRegisterMetaType<Entrega<RelatorioExecucao>>();
}

void ControladorExecucao::executar(const Trabalho& trabalho, const std::shared_ptr<const Cancelamento>& cancelamento) {
    RegistroControlador registro(*this);
    try {
        trabalho(registro, *cancelamento);
    } catch (...) {
        // O trabalho trata as falhas da execução; o que escapar dele ainda vira uma linha, e o botão volta.
        registro.linha(texto_janela::falha_inesperada(descrever_excecao_atual().erro));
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

namespace {

// O que vai da thread da interface à do controlador, numa Entrega só.
struct Pedido {
    ControladorExecucao* controlador = nullptr;
    Trabalho trabalho;
    std::shared_ptr<const Cancelamento> cancelamento;
};

}  // namespace

void ThreadExecucao::iniciar(Trabalho trabalho) {
    cancelamento_ = std::make_shared<Cancelamento>();
    ControladorExecucao* controlador = controlador_.get();
    QMetaObject::invokeMethod(
        controlador,
        [pedido = Entrega(Pedido{controlador, std::move(trabalho), cancelamento_})] {
            const Pedido& p = pedido.receber();
            p.controlador->executar(p.trabalho, p.cancelamento);
            pedido.devolver();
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
