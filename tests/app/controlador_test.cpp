// O trabalhador da janela: o trabalho roda fora da thread da interface; linhas, progresso, relatório e fim chegam a ela
// em ordem; encerrar cancela o trabalho e espera por ele até o limite.
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/controlador_execucao.h"
#include "tests/app/qt_teste.h"

namespace quorvex {
namespace {

using namespace std::chrono_literals;
constexpr int kLimiteMs = 60000;

// Cada sinal recebido vira um evento "tipo:valor"; anota também se chegou fora da thread da interface.
class Recebidos {
  public:
    explicit Recebidos(const ControladorExecucao& controlador) {
        QObject::connect(
            &controlador, &ControladorExecucao::linha, &contexto_,
            [this](const Entrega<std::string>& t) { anotar("linha:" + t.receber()); }, Qt::QueuedConnection);
        QObject::connect(
            &controlador, &ControladorExecucao::progresso, &contexto_,
            [this](const Entrega<Progresso>& p) { anotar("progresso:" + std::to_string(p.receber().nota)); },
            Qt::QueuedConnection);
        QObject::connect(
            &controlador, &ControladorExecucao::relatorio, &contexto_,
            [this](const Entrega<RelatorioExecucao>& r) {
                anotar("relatorio:" + std::to_string(r.receber().arquivos_baixados));
            },
            Qt::QueuedConnection);
        QObject::connect(
            &controlador, &ControladorExecucao::terminou, &contexto_,
            [this, &controlador] {
                controlador.receber_fim();
                anotar("terminou");
            },
            Qt::QueuedConnection);
    }
    bool terminou() const { return !eventos.empty() && eventos.back() == "terminou"; }

    std::vector<std::string> eventos;
    bool fora_da_interface = false;

  private:
    void anotar(std::string evento) {
        fora_da_interface |= QThread::currentThread() != teste::aplicacao_qt().thread();
        eventos.push_back(std::move(evento));
    }
    QObject contexto_;  // vive na thread da interface: os slots rodam nela
};

class ControladorTest : public ::testing::Test, teste::ComAplicacaoQt {};

TEST_F(ControladorTest, SinaisChegamEmOrdemNaThreadDaInterface) {
    ThreadExecucao trabalhador;
    Recebidos recebidos(trabalhador.controlador());
    std::atomic<bool> rodou_fora{false};
    const QThread* interface = QThread::currentThread();
    trabalhador.iniciar([&](RegistroTrabalho& registro, const Cancelamento&) {
        rodou_fora = QThread::currentThread() != interface;
        for (int i = 1; i <= 50; ++i) {
            registro.linha("l" + std::to_string(i));
            Progresso p;
            p.nota = i;
            registro.progresso(p);
        }
        RelatorioExecucao r;
        r.arquivos_baixados = 50;
        registro.relatorio(r);
        registro.console("só no console");
        registro.linha("última");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return recebidos.terminou(); }, kLimiteMs));

    std::vector<std::string> esperados;
    for (int i = 1; i <= 50; ++i) {
        esperados.push_back("linha:l" + std::to_string(i));
        esperados.push_back("progresso:" + std::to_string(i));
    }
    for (const char* e : {"relatorio:50", "linha:última", "terminou"}) esperados.push_back(e);
    EXPECT_EQ(recebidos.eventos, esperados);
    EXPECT_TRUE(rodou_fora);
    EXPECT_FALSE(recebidos.fora_da_interface);
}

// Uma falha que escapa do trabalho vira uma linha, e o fim chega do mesmo jeito (o botão volta).
TEST_F(ControladorTest, FalhaQueEscapaDoTrabalhoViraLinhaETermina) {
    ThreadExecucao trabalhador;
    Recebidos recebidos(trabalhador.controlador());
    trabalhador.iniciar([](RegistroTrabalho&, const Cancelamento&) { throw std::runtime_error("disco cheio"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return recebidos.terminou(); }, kLimiteMs));
    EXPECT_EQ(recebidos.eventos,
              (std::vector<std::string>{"linha:❌ Falha inesperada na thread de trabalho: disco cheio", "terminou"}));
}

// Encerrar durante um trabalho: o cancelamento chega a ele, e a espera termina quando ele volta (não pelo limite).
TEST_F(ControladorTest, EncerrarCancelaOTrabalhoEEsperaPorEle) {
    auto trabalhador = std::make_unique<ThreadExecucao>();
    std::atomic<bool> comecou{false};
    std::atomic<bool> viu_cancelamento{false};
    trabalhador->iniciar([&](RegistroTrabalho&, const Cancelamento& cancelamento) {
        comecou = true;
        viu_cancelamento = cancelamento.esperar(std::chrono::minutes(10));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return comecou.load(); }, kLimiteMs));
    EXPECT_TRUE(trabalhador->encerrar(std::chrono::minutes(5)));
    EXPECT_TRUE(viu_cancelamento);
}

// Solta um trabalho preso ao sair do escopo, antes do destrutor do trabalhador (declarado antes) esperar por ele.
class Trava {
  public:
    ~Trava() { soltar(); }
    void esperar() {
        std::unique_lock trava(mutex_);
        condicao_.wait(trava, [this] { return solto_; });
    }
    void soltar() {
        {
            std::lock_guard trava(mutex_);
            solto_ = true;
        }
        condicao_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable condicao_;
    bool solto_ = false;
};

// Um trabalho que ignora o cancelamento: encerrar devolve false no limite; o destrutor ainda espera por ele.
TEST_F(ControladorTest, EncerrarComTrabalhoQueIgnoraOCancelamentoRespeitaOLimite) {
    std::atomic<bool> comecou{false};
    ThreadExecucao trabalhador;
    Trava trava;
    trabalhador.iniciar([&](RegistroTrabalho&, const Cancelamento&) {
        comecou = true;
        trava.esperar();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return comecou.load(); }, kLimiteMs));
    EXPECT_FALSE(trabalhador.encerrar(50ms));
    EXPECT_TRUE(trabalhador.cancelamento_pedido());
}

}  // namespace
}  // namespace quorvex
