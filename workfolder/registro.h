// Como uma execução se comunica com quem a disparou (janela, linha de comando, testes): linhas de log, linhas só de
// console, progresso e pedido de cancelamento. O código de biblioteca nunca escreve em std::cout por conta própria.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quorvex {

// Etapa em andamento, para a barra de progresso e o rótulo ao lado dela.
enum class Fase { login, filtro, pagina, nota, conversao };

struct Progresso {
    Fase fase = Fase::login;
    int pagina = 0;       // página em andamento (1, 2, ...); 0 fora da coleta
    int nota = 0;         // nota em andamento, contada na execução inteira (1, 2, ...)
    int processadas = 0;  // notas tratadas até agora (baixadas ou com falha)
    int falhas = 0;       // das processadas, as que falharam
    int total = 0;        // total informado pela fonte; 0 enquanto não se sabe
};

class Registro {
  public:
    virtual ~Registro() = default;
    // Linha do log: painel da janela e saída padrão.
    virtual void linha(const std::string& texto) = 0;
    // Linha só da saída padrão (detalhes que o painel não mostra).
    virtual void console(const std::string& texto) = 0;
    virtual void progresso(const Progresso& /*progresso*/) {}
};

// Registro montado com funções (testes, medições, adaptadores); uma função vazia descarta aquele tipo de linha.
class RegistroPorFuncoes : public Registro {
  public:
    using Funcao = std::function<void(const std::string&)>;
    explicit RegistroPorFuncoes(Funcao linha, Funcao console = {}, std::function<void(const Progresso&)> progresso = {})
        : linha_(std::move(linha)), console_(std::move(console)), progresso_(std::move(progresso)) {}
    void linha(const std::string& texto) override {
        if (linha_) linha_(texto);
    }
    void console(const std::string& texto) override {
        if (console_) console_(texto);
    }
    void progresso(const Progresso& p) override {
        if (progresso_) progresso_(p);
    }

  private:
    Funcao linha_;
    Funcao console_;
    std::function<void(const Progresso&)> progresso_;
};

// Pedido de cancelamento, feito por outra thread (botão, Ctrl+C) e atendido pela execução no próximo ponto seguro.
class Cancelamento {
  public:
    void cancelar() {
        {
            std::lock_guard trava(mutex_);
            pedido_ = true;
        }
        acordar_.notify_all();
    }
    bool pedido() const { return pedido_.load(); }
    // Dorme pela duração dada ou até o cancelamento; true quando foi cancelado.
    bool esperar(std::chrono::milliseconds duracao) const {
        std::unique_lock trava(mutex_);
        return acordar_.wait_for(trava, duracao, [this] { return pedido_.load(); });
    }

  private:
    std::atomic<bool> pedido_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable acordar_;
};

// Por que a coleta de uma execução terminou antes do fim: o tipo (para quem decide o que fazer ou mostrar), o código
// que o serviço mandou ("E2245") e o motivo em pt-BR, sem símbolo na frente.
enum class TipoFalha { certificado, sem_procuracao, api, acervo, outra };
struct FalhaExecucao {
    TipoFalha tipo = TipoFalha::outra;
    std::string codigo;
    std::string motivo;
};

// As notas entregues, pela situação que os eventos lhes deram.
struct ContagemSituacoes {
    int geradas = 0, canceladas = 0, substituidas = 0, outras = 0;
};

// As somas da planilha da execução (as da aba Resumo): notas, valor dos serviços válidos, ISS, retenções, IBS, CBS.
struct TotaisNotas {
    int notas = 0;
    // Pelos eventos: a última manifestação é uma rejeição; o cancelamento está em análise fiscal.
    int rejeitadas = 0, em_analise_fiscal = 0;
    double valor_valido = 0, iss = 0, retencoes = 0, ibs = 0, cbs = 0;
};

// O que uma execução fez; limpa() é o antigo resultado "sem erro próprio".
struct RelatorioExecucao {
    int notas_na_fonte = 0;  // total informado pelo portal (ou selecionado da API); 0 = desconhecido
    int arquivos_baixados = 0;
    int linhas_com_falha = 0;
    int paginas = 0;
    std::optional<std::filesystem::path> planilha;  // quando a planilha foi gravada
    std::optional<std::filesystem::path> danfse;    // pasta dos PDFs, quando algum foi desenhado
    bool cancelada = false;
    bool com_erro = false;  // algum erro próprio registrado (linha, automação, conversão)
    // O acervo local está danificado e nada foi feito com ele: quem disparou pode oferecer a reconstrução.
    bool acervo_danificado = false;
    std::optional<FalhaExecucao> falha;  // o erro que encerrou a coleta (ou a impediu)
    ContagemSituacoes situacoes;
    TotaisNotas totais;  // da planilha gravada (zeros sem planilha)
    // Pendências que ficam no armazenamento local da fonte ao fim: NSUs que faltam ou vieram ilegíveis, NSUs com dois
    // documentos diferentes e notas guardadas que não se leem mais (todas pedidas de novo nas próximas execuções).
    int pendentes = 0, conflitos = 0, notas_danificadas = 0;
    // A fonte não foi consultada agora (regra da uma hora): o resultado saiu só do armazenamento local.
    bool sem_consulta = false;
    // O nome da inscrição consultada, como a primeira nota que a nomeia o escreve (vazio: nenhuma a nomeia).
    std::string nome_da_inscricao;
    bool limpa() const { return !com_erro && !cancelada; }
};

}  // namespace quorvex
