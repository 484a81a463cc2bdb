// O registro de uma NFS-e lida: uma linha da planilha.
#pragma once

#include <optional>
#include <string>

namespace quorvex {

// A ordem dos campos é a ordem das colunas da aba "Notas Fiscais": os 22 de sempre e, depois deles, os que as
// notas do leiaute 1.01 (grupo IBS/CBS, retenções federais) trazem e, por último, os fatos dos eventos. Os valores
// novos são opcionais: nota sem o grupo fica com a célula vazia, não com um zero que parece valor.
struct DadosNfse {
    std::string arquivo;
    std::string numero_nfse;
    std::string situacao;
    std::string competencia;
    std::string data_emissao;
    std::string data_processamento;
    std::string cnpj_emitente;
    std::string nome_emitente;
    std::string cnpj_tomador;
    std::string nome_tomador;
    std::string inscricao_municipal_tomador;
    std::string cidade_prestacao;
    std::string descricao_servico;
    double valor_servico = 0.0;
    double base_calculo = 0.0;
    double aliquota = 0.0;
    double valor_issqn = 0.0;
    double valor_total_retencao = 0.0;
    double valor_liquido = 0.0;
    std::string codigo_servico_nacional;
    std::string codigo_servico_municipal;
    std::string status;

    std::string chave_acesso;
    std::string versao_leiaute;
    std::string serie_dps;
    std::string numero_dps;
    std::string tipo_emitente;
    std::string finalidade_nfse;
    std::string cpf_emitente;
    std::string cpf_tomador;
    std::string iss_retido;
    std::optional<double> desconto_incondicionado;
    std::optional<double> desconto_condicionado;
    std::optional<double> valor_deducao_reducao;
    std::optional<double> valor_calculado_deducao;
    std::optional<double> valor_pis;
    std::optional<double> valor_cofins;
    std::string retencao_pis_cofins;
    std::optional<double> valor_retido_irrf;
    std::optional<double> valor_retido_csll;
    std::optional<double> valor_retido_cp;
    std::optional<double> base_calculo_ibs_cbs;
    std::optional<double> aliquota_ibs_uf;
    std::optional<double> aliquota_ibs_mun;
    std::optional<double> aliquota_cbs;
    std::optional<double> valor_ibs_uf;
    std::optional<double> valor_ibs_mun;
    std::optional<double> valor_ibs;
    std::optional<double> valor_cbs;
    std::string cclasstrib;
    std::string retencao_issqn;    // tpRetISSQN por extenso (tabela oficial)
    std::string descricao_status;  // cStat por extenso, na versão da nota
    // pDR / pAjusteBCISSQN: a dedução informada em percentual, que não vai para a coluna em R$
    std::optional<double> percentual_deducao_reducao;
    // Os fatos dos eventos da nota (fonte API; vazios nas notas do portal): a última manifestação, a análise
    // fiscal de um pedido de cancelamento e o bloqueio por ofício.
    std::string manifestacao;
    std::string analise_fiscal;
    std::string bloqueio;
};

}  // namespace quorvex
