// Uma NFS-e lida do XML, uma vez, para tudo o que sai dela: a linha da planilha, o Resumo e o DANFSe. Cada campo
// guarda o texto do elemento como está no documento (vazio quando falta): códigos ficam como códigos e valores como
// o XML os escreve; quem mostra decide a descrição e o formato.
#pragma once

#include <optional>
#include <string>

namespace quorvex {

// Prestador, tomador, destinatário, intermediário ou o emitente da NFS-e.
struct PessoaNfse {
    bool presente = false;  // o grupo existe no XML
    std::string cnpj, cpf, nif, inscricao_municipal, telefone, nome, email;
    std::string logradouro, numero, complemento, bairro, codigo_municipio, uf, cep, codigo_postal_exterior,
        cidade_exterior;
};

struct NotaNfse {
    // Identificação
    std::string chave;   // Id do infNFSe sem o prefixo "NFS"
    std::string versao;  // versao da raiz (1.00, 1.01): escolhe as tabelas de códigos
    // A nota tem a forma do pacote de esquemas de 24/11/2026 (vAjusteBC, vCalcAjusteBCISSQN, finNFSe e indDest
    // direto na DPS...): com versao, escolhe as tabelas (pacote_da_nota).
    bool forma_2026_11_24 = false;
    std::string numero_nfse, competencia, dh_processamento, numero_dps, serie_dps, dh_emissao_dps;
    std::string tipo_emitente, codigo_situacao, finalidade;
    std::string municipio_emissao, ambiente_gerador, tipo_ambiente;
    std::string versao_calculadora;  // verCalcIBSCBS (só no pacote de 24/11/2026)
    // Anotação que a coleta grava na raiz, sem namespace: Situacao (ausente = nota não conferida) e Competencia.
    std::optional<std::string> situacao_anotada;
    std::string competencia_anotada;
    // E o que os outros eventos dizem da nota (fonte API): Manifestacao, AnaliseFiscal e Bloqueio.
    std::string manifestacao_anotada, analise_fiscal_anotada, bloqueio_anotado;

    PessoaNfse emitente, prestador, tomador, destinatario, intermediario;
    std::string indicador_destinatario;  // indDest: 0 = o destinatário é o próprio tomador
    std::string opcao_simples, regime_apuracao_sn, regime_especial;

    // Serviço
    std::string codigo_trib_nacional, codigo_trib_municipal, codigo_nbs, local_prestacao, codigo_local_prestacao,
        pais_prestacao;
    std::string descricao_trib_nacional, descricao_trib_municipal, descricao_servico;

    // Tributação municipal
    std::string tributacao_issqn, local_incidencia, codigo_local_incidencia, pais_resultado, tipo_imunidade,
        tipo_suspensao, processo_suspensao, beneficio_municipal, calculo_bm, reducao_bc_bm, deducoes, calculo_deducoes,
        desconto_incondicionado, base_calculo, aliquota, retencao_issqn, valor_issqn;
    // Dedução/redução (ajuste) da BC em percentual, quando a DPS a informa assim (pDR, pAjusteBCISSQN): o valor em
    // R$ que o sistema calculou fica em calculo_deducoes.
    std::string percentual_deducao;
    std::string modo_prestacao;  // serv/comExt/mdPrestacao

    // Tributação federal
    std::string irrf, contribuicao_previdenciaria, csll, pis, cofins, tipo_retencao_pis_cofins, cst_pis_cofins;

    // IBS/CBS
    bool tem_ibscbs = false;
    std::string cst, classificacao_tributaria, indicador_operacao, codigo_localidade_incidencia,
        nome_localidade_incidencia, reembolso_repasse, base_ibscbs, reducao_aliquota_uf, reducao_aliquota_mun,
        reducao_aliquota_cbs, aliquota_ibs_uf, aliquota_ibs_mun, aliquota_efetiva_mun, valor_ibs_mun,
        aliquota_efetiva_uf, valor_ibs_uf, valor_ibs_total, aliquota_cbs, aliquota_efetiva_cbs, valor_cbs,
        valor_total_nf;

    // Totais
    std::string valor_servico, desconto_condicionado, total_retencoes, valor_liquido;

    // Informações complementares
    std::string info_contribuinte, chave_substituida, documento_referencia, codigo_obra, inscricao_imobiliaria,
        codigo_evento, documento_tecnico, numero_pedido, item_pedido, outras_informacoes;
    std::string total_trib_federal, total_trib_estadual, total_trib_municipal;                 // R$
    std::string percentual_trib_federal, percentual_trib_estadual, percentual_trib_municipal;  // %
    std::string percentual_trib_simples;
};

}  // namespace quorvex
