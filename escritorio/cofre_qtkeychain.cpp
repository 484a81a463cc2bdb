// O cofre do sistema pelo QtKeychain: cada pedido é um job, esperado num laço de eventos local com limite de tempo
// (uma execução agendada nunca fica esperando um diálogo do cofre).
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "danfse/danfse.h"
#include "escritorio/cofre_senhas.h"

namespace quorvex::escritorio {

namespace {

constexpr int LIMITE_MS = 15000;

struct Fim {
    QKeychain::Error erro = QKeychain::OtherError;
    std::string texto = "o cofre do sistema não respondeu";
};

// Roda o job até o fim (ou até o limite) e devolve o erro dele.
Fim esperar_job(QKeychain::Job& job, bool& terminou) {
    QEventLoop laco;
    Fim fim;
    QObject::connect(&job, &QKeychain::Job::finished, &laco, [&](QKeychain::Job* j) {
        terminou = true;
        fim.erro = j->error();
        fim.texto = j->errorString().toStdString();
        laco.quit();
    });
    QTimer::singleShot(LIMITE_MS, &laco, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!terminou) laco.exec();
    return fim;
}

// O job no heap: apagado quando termina; um que passou do limite ainda tem a resposta do cofre a caminho (o pedido
// do chaveiro pode estar na tela, e a pessoa o cancela depois) e só se apaga sozinho quando ela chegar. Apagá-lo
// antes faria essa resposta cair num objeto destruído.
template <typename J>
class JobDoCofre {
  public:
    JobDoCofre() : job_(new J(QString::fromUtf8(SERVICO_COFRE))) {}
    ~JobDoCofre() {
        if (terminou_)
            delete job_;
        else
            job_->setAutoDelete(true);
    }
    JobDoCofre(const JobDoCofre&) = delete;
    JobDoCofre& operator=(const JobDoCofre&) = delete;
    J* operator->() const { return job_; }
    Fim esperar() { return esperar_job(*job_, terminou_); }

  private:
    J* job_;
    bool terminou_ = false;
};

class CofreDoSistema : public CofreSenhas {
  public:
    std::optional<std::string> ler(const std::string& cnpj) override {
        JobDoCofre<QKeychain::ReadPasswordJob> job;
        job->setKey(QString::fromStdString(cnpj));
        const Fim fim = job.esperar();
        if (fim.erro == QKeychain::EntryNotFound) return std::nullopt;
        if (fim.erro != QKeychain::NoError) throw ErroCofre("Cofre de credenciais do sistema: " + fim.texto);
        QByteArray utf8 = job->textData().toUtf8();
        std::string senha(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        utf8.fill('\0');
        return senha;
    }
    void gravar(const std::string& cnpj, const std::string& senha) override {
        JobDoCofre<QKeychain::WritePasswordJob> job;
        job->setKey(QString::fromStdString(cnpj));
        job->setTextData(QString::fromUtf8(senha.data(), static_cast<qsizetype>(senha.size())));
        const Fim fim = job.esperar();
        if (fim.erro != QKeychain::NoError) throw ErroCofre("Cofre de credenciais do sistema: " + fim.texto);
    }
    void apagar(const std::string& cnpj) override {
        JobDoCofre<QKeychain::DeletePasswordJob> job;
        job->setKey(QString::fromStdString(cnpj));
        const Fim fim = job.esperar();
        if (fim.erro != QKeychain::NoError && fim.erro != QKeychain::EntryNotFound)
            throw ErroCofre("Cofre de credenciais do sistema: " + fim.texto);
    }
};

}  // namespace

std::unique_ptr<CofreSenhas> abrir_cofre_do_sistema(std::string& motivo) {
    danfse::garantir_aplicacao_sem_tela();
    return cofre_que_responde(std::make_unique<CofreDoSistema>(), motivo);
}

}  // namespace quorvex::escritorio
