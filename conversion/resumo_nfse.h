// As contas do resumo: por situação, o total válido, por competência e por contraparte. Valores prontos, para a
// aba "Resumo" (sem fórmulas) e para o log.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/dados_nfse.h"
#include "workfolder/tipo_nota.h"

namespace quorvex {

// Cancelada e substituída não entram nos valores válidos; qualquer outra situação entra.
bool situacao_valida(std::string_view situacao);

struct LinhaSituacao {
    std::string situacao;
    std::size_t notas = 0;
    double valor_servico = 0.0, valor_issqn = 0.0, valor_liquido = 0.0;
};

struct LinhaCompetencia {
    std::string competencia;
    std::size_t notas = 0, validas = 0;
    double valor_servico = 0.0, valor_issqn = 0.0, retencoes = 0.0, ibs = 0.0, cbs = 0.0;  // só as válidas
};

// O tomador nas emitidas, o prestador nas recebidas.
struct LinhaContraparte {
    std::string documento, nome;
    std::size_t notas = 0;
    double valor_valido = 0.0;
};

struct ResumoNotas {
    std::vector<LinhaSituacao> situacoes;        // NFS-e Gerada, Cancelada, Substituída e as outras, nessa ordem
    LinhaSituacao todas;                         // todas as notas (as somas do log)
    LinhaSituacao valido;                        // sem canceladas e substituídas
    std::vector<LinhaCompetencia> competencias;  // em ordem de mês; sem competência por último
    std::vector<LinhaContraparte> contrapartes;  // maior valor válido primeiro
    // Pelos fatos dos eventos (colunas manifestacao, analise_fiscal, bloqueio): a última manifestação é uma
    // rejeição; o cancelamento está em análise fiscal; a nota está bloqueada por ofício.
    std::size_t rejeitadas = 0, em_analise_fiscal = 0, bloqueadas = 0;
    bool tem_eventos = false;  // alguma nota trouxe um desses fatos
};

// O que o resumo lê de uma nota (os textos apontam para a nota, que deve durar até a soma).
struct NotaDoResumo {
    std::string_view situacao, competencia;
    std::string_view cnpj_tomador, cpf_tomador, nome_tomador, cnpj_emitente, cpf_emitente, nome_emitente;
    double valor_servico = 0.0, valor_issqn = 0.0, valor_liquido = 0.0, valor_total_retencao = 0.0;
    std::optional<double> valor_ibs, valor_cbs;
    std::string_view manifestacao, analise_fiscal, bloqueio;
};
NotaDoResumo nota_do_resumo(const DadosNfse& nota);

// As contas feitas nota a nota, na ordem em que as notas chegam (a mesma ordem dá as mesmas somas).
class Resumidor {
  public:
    explicit Resumidor(TipoNota tipo);
    ~Resumidor();
    Resumidor(const Resumidor&) = delete;
    Resumidor& operator=(const Resumidor&) = delete;
    void somar(const NotaDoResumo& nota);
    ResumoNotas concluir();

  private:
    struct Contas;
    std::unique_ptr<Contas> contas_;
};

ResumoNotas resumir_notas(const std::vector<DadosNfse>& notas, TipoNota tipo);

}  // namespace quorvex
