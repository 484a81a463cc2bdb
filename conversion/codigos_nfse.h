// Descrições dos códigos do leiaute nacional da NFS-e, por versão do leiaute (1.00 e 1.01 diferem em alguns).
// As tabelas vêm do xs:documentation de cada enumeração do pacote de esquemas (tiposSimples_v1.00.xsd e
// tiposSimples_v1.01.xsd); a origem de cada uma está ao lado dela, em codigos_nfse.cpp.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

enum class CodigoNfse {
    amb_ger,            // TSAmbGeradorNFSe
    tp_amb,             // TSTipoAmbiente
    tp_emit,            // TSEmitenteDPS
    op_simp_nac,        // TSOpSimpNac
    reg_ap_trib_sn,     // TSRegimeApuracaoSimpNac
    reg_esp_trib,       // TSRegEspTrib
    trib_issqn,         // TSTribISSQN
    tp_imunidade,       // TSTipoImunidadeISSQN
    tp_susp,            // TSOpExigSuspensa
    tp_ret_issqn,       // TSTipoRetISSQN
    tp_ret_pis_cofins,  // TSTipoRetPISCofins
    tp_bm,              // TSOpTipoBM (1.00) / TBMISSQN (1.01)
    c_stat,             // TStat
    fin_nfse,           // TSRTCFinNFSe (só 1.01)
    ind_dest,           // TSRTCIndDest (só 1.01)
};

// A descrição oficial do código na versão do leiaute da nota ("1.00"; qualquer outra versão usa as tabelas da
// 1.01). Código fora da tabela (ou de uma versão que não o tem) volta como veio; vazio volta vazio.
std::string descrever_codigo(CodigoNfse tabela, std::string_view versao, std::string_view codigo);

// Quem retém o quê, pelo tpRetPisCofins (TSTipoRetPISCofins, 0 a 9). Código desconhecido: nada se sabe.
struct RetencaoPisCofins {
    bool conhecido = false;
    bool pis_retido = false;
    bool cofins_retido = false;
    bool csll_retida = false;
};
RetencaoPisCofins retencao_pis_cofins(std::string_view codigo);

// Sigla da UF pelos dois primeiros dígitos do código IBGE do município (tabela de UFs do IBGE); vazio se não há.
std::string uf_do_codigo_ibge(std::string_view codigo_municipio);

}  // namespace quorvex
