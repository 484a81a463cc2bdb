// Descrições dos códigos do leiaute nacional da NFS-e, por pacote de esquemas (1.00, 1.01 e o de 24/11/2026 diferem
// em alguns). As tabelas vêm do xs:documentation de cada enumeração dos tiposSimples de cada pacote; a origem de cada
// uma está ao lado dela, em codigos_nfse.cpp.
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
    md_prestacao,       // TSModoPrestacao (serv/comExt/mdPrestacao)
    cst_pis_cofins,     // TSTipoCST (tribFed/piscofins/CST)
};

// O pacote de esquemas cujas tabelas valem para a nota. O atributo versao não basta: o pacote de 24/11/2026 aceita
// "1.00" e "1.01" (TVerNFSe) com outro leiaute, e é a forma da nota (os elementos que só ele tem) que o revela.
enum class PacoteNfse : unsigned char { v1_00, v1_01, de_2026_11_24 };

// versao "1.00" é o pacote 1.00; "1.01" é o 1.01, ou o de 24/11/2026 quando a nota tem a forma nova; uma versão
// posterior (o pacote 1.02 de produção, de 08/12/2026, cujo texto não pôde ser lido aqui) usa o mais novo conhecido.
PacoteNfse pacote_da_nota(std::string_view versao, bool forma_2026_11_24);

// A descrição oficial do código no pacote da nota. Código fora da tabela (ou de um pacote que não o tem) volta como
// veio; vazio volta vazio.
std::string descrever_codigo(CodigoNfse tabela, PacoteNfse pacote, std::string_view codigo);
// O mesmo, para uma nota na forma antiga da versão dada.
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
