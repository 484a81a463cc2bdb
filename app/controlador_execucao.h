// O trabalhador da janela: um QObject que vive numa QThread própria, roda um trabalho por vez (a execução pelo portal
// ou pela API, a conversão de uma pasta) e devolve linhas, progresso, relatório e fim por sinais enfileirados, que a
// thread da interface recebe na ordem em que foram emitidos.
#pragma once

#include <QObject>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/anotacoes_tsan.h"
#include "workfolder/nao_copiavel.h"
#include "workfolder/registro.h"

namespace quorvex {

// O registro que um trabalho recebe: além de linhas e progresso, entrega o relatório à janela antes das últimas
// linhas (a planilha já está registrada quando a linha de sucesso aparece).
class RegistroTrabalho : public Registro {
  public:
    virtual void relatorio(const RelatorioExecucao& relatorio) = 0;
};

// Um trabalho roda na thread do controlador; nunca toca em widgets.
using Trabalho = std::function<void(RegistroTrabalho& registro, const Cancelamento& cancelamento)>;

class ControladorExecucao : public QObject {
    Q_OBJECT

  public:
    ControladorExecucao();

    // Na thread do controlador: roda o trabalho e emite terminou() no fim, qualquer que seja ele.
    void executar(const Trabalho& trabalho, const std::shared_ptr<const Cancelamento>& cancelamento);

    // Os valores dos sinais vão em Entrega (app/anotacoes_tsan.h): quem recebe chama receber() antes de ler. terminou()
    // marca o envio antes de ser emitido; quem o recebe chama receber_fim().
  signals:
    void linha(const quorvex::Entrega<std::string>& texto);
    void progresso(const quorvex::Entrega<quorvex::Progresso>& progresso);
    void relatorio(const quorvex::Entrega<quorvex::RelatorioExecucao>& relatorio);
    void terminou();

  public:
    void receber_fim() const { anotar_recebimento(this); }
};

// Dono, na thread da interface, da QThread e do controlador que vive nela; os sinais do controlador são ligados por
// quem usa (a janela) com Qt::QueuedConnection.
class ThreadExecucao : private NaoCopiavel {
  public:
    ThreadExecucao();
    // Pede o cancelamento e espera o fim do trabalho, sem limite: quem precisa de limite chama encerrar() antes.
    ~ThreadExecucao();

    const ControladorExecucao& controlador() const { return *controlador_; }

    // Enfileira o trabalho na thread do controlador com um cancelamento novo. Um por vez: a janela só chama de novo
    // depois de terminou().
    void iniciar(Trabalho trabalho);
    // Pede o cancelamento do trabalho em andamento (se houver).
    void cancelar();
    bool cancelamento_pedido() const { return cancelamento_ && cancelamento_->pedido(); }
    // Cancela, encerra o laço da thread e espera até o limite; true quando a thread terminou.
    bool encerrar(std::chrono::milliseconds limite);

  private:
    QThread thread_;
    std::unique_ptr<ControladorExecucao> controlador_;
    std::shared_ptr<Cancelamento> cancelamento_;
};

}  // namespace quorvex
