#include "conversion/codigos_nfse.h"

#include <array>

namespace quorvex {

namespace {

// Versão a que uma linha vale: as duas, só a 1.00 ou só a 1.01 (e as seguintes).
enum class Versao { ambas, v100, v101 };

struct Descricao {
    CodigoNfse tabela;
    Versao versao;
    std::string_view codigo;
    std::string_view texto;
};

using enum CodigoNfse;

// Texto de cada enumeração como no xs:documentation do pacote de esquemas da NFS-e nacional:
// tiposSimples_v1.00.xsd (pacote 1.00) e tiposSimples_v1.01.xsd (pacote 1.01, NT SE/CGNFS-e nº 004). Onde o texto
// é o mesmo nas duas versões, a linha vale para ambas.
constexpr Descricao DESCRICOES[] = {
    // TSAmbGeradorNFSe (1.00 e 1.01)
    {amb_ger, Versao::ambas, "1", "Prefeitura"},
    {amb_ger, Versao::ambas, "2", "Sistema Nacional da NFS-e"},
    // TSTipoAmbiente (1.00 e 1.01)
    {tp_amb, Versao::ambas, "1", "Produção"},
    {tp_amb, Versao::ambas, "2", "Homologação"},
    // TSEmitenteDPS (1.00 e 1.01)
    {tp_emit, Versao::ambas, "1", "Prestador"},
    {tp_emit, Versao::ambas, "2", "Tomador"},
    {tp_emit, Versao::ambas, "3", "Intermediário"},
    // TSOpSimpNac (1.00 e 1.01)
    {op_simp_nac, Versao::ambas, "1", "Não Optante"},
    {op_simp_nac, Versao::ambas, "2", "Optante - Microempreendedor Individual (MEI)"},
    {op_simp_nac, Versao::ambas, "3", "Optante - Microempresa ou Empresa de Pequeno Porte (ME/EPP)"},
    // TSRegimeApuracaoSimpNac (1.00 e 1.01)
    {reg_ap_trib_sn, Versao::ambas, "1", "Regime de apuração dos tributos federais e municipal pelo SN"},
    {reg_ap_trib_sn, Versao::ambas, "2",
     "Regime de apuração dos tributos federais pelo SN e ISSQN por fora do SN conforme respectiva legislação "
     "municipal do tributo"},
    {reg_ap_trib_sn, Versao::ambas, "3",
     "Regime de apuração dos tributos federais e municipal por fora do SN conforme respectivas legislações federal "
     "e municipal de cada tributo"},
    // TSRegEspTrib (1.00: 0 a 6; a 1.01 acrescenta o 9)
    {reg_esp_trib, Versao::ambas, "0", "Nenhum"},
    {reg_esp_trib, Versao::ambas, "1", "Ato Cooperado (Cooperativa)"},
    {reg_esp_trib, Versao::ambas, "2", "Estimativa"},
    {reg_esp_trib, Versao::ambas, "3", "Microempresa Municipal"},
    {reg_esp_trib, Versao::ambas, "4", "Notário ou Registrador"},
    {reg_esp_trib, Versao::ambas, "5", "Profissional Autônomo"},
    {reg_esp_trib, Versao::ambas, "6", "Sociedade de Profissionais"},
    {reg_esp_trib, Versao::v101, "9", "Outros"},
    // TSTribISSQN: a ordem difere entre as versões. Vale o XSD da versão da nota:
    // 1.00: 1 tributável, 2 exportação, 3 não incidência, 4 imunidade;
    // 1.01: 1 tributável, 2 imunidade, 3 exportação, 4 não incidência.
    {trib_issqn, Versao::ambas, "1", "Operação tributável"},
    {trib_issqn, Versao::v100, "2", "Exportação de serviço"},
    {trib_issqn, Versao::v100, "3", "Não Incidência"},
    {trib_issqn, Versao::v100, "4", "Imunidade"},
    {trib_issqn, Versao::v101, "2", "Imunidade"},
    {trib_issqn, Versao::v101, "3", "Exportação de serviço"},
    {trib_issqn, Versao::v101, "4", "Não Incidência"},
    // TSTipoImunidadeISSQN (1.00 e 1.01)
    {tp_imunidade, Versao::ambas, "0", "Imunidade (tipo não informado na nota de origem)"},
    {tp_imunidade, Versao::ambas, "1", "Patrimônio, renda ou serviços, uns dos outros (CF88, Art 150, VI, a)"},
    {tp_imunidade, Versao::ambas, "2", "Templos de qualquer culto (CF88, Art 150, VI, b)"},
    {tp_imunidade, Versao::ambas, "3",
     "Patrimônio, renda ou serviços dos partidos políticos, inclusive suas fundações, das entidades sindicais dos "
     "trabalhadores, das instituições de educação e de assistência social, sem fins lucrativos, atendidos os "
     "requisitos da lei (CF88, Art 150, VI, c)"},
    {tp_imunidade, Versao::ambas, "4",
     "Livros, jornais, periódicos e o papel destinado a sua impressão (CF88, Art 150, VI, d)"},
    {tp_imunidade, Versao::ambas, "5",
     "Fonogramas e videofonogramas musicais produzidos no Brasil contendo obras musicais ou literomusicais de "
     "autores brasileiros e/ou obras em geral interpretadas por artistas brasileiros bem como os suportes "
     "materiais ou arquivos digitais que os contenham, salvo na etapa de replicação industrial de mídias ópticas "
     "de leitura a laser. (CF88, Art 150, VI, e)"},
    // TSOpExigSuspensa (1.00 e 1.01)
    {tp_susp, Versao::ambas, "1", "Exigibilidade Suspensa por Decisão Judicial"},
    {tp_susp, Versao::ambas, "2", "Exigibilidade Suspensa por Processo Administrativo"},
    // TSTipoRetISSQN (1.00 e 1.01)
    {tp_ret_issqn, Versao::ambas, "1", "Não Retido"},
    {tp_ret_issqn, Versao::ambas, "2", "Retido pelo Tomador"},
    {tp_ret_issqn, Versao::ambas, "3", "Retido pelo Intermediario"},
    // TSTipoRetPISCofins (1.00 e 1.01: os dez códigos, PIS, COFINS e CSLL)
    {tp_ret_pis_cofins, Versao::ambas, "0", "PIS/COFINS/CSLL Não Retidos"},
    {tp_ret_pis_cofins, Versao::ambas, "1", "PIS/COFINS Retidos"},
    {tp_ret_pis_cofins, Versao::ambas, "2", "PIS/COFINS Não Retidos"},
    {tp_ret_pis_cofins, Versao::ambas, "3", "PIS/COFINS/CSLL Retidos"},
    {tp_ret_pis_cofins, Versao::ambas, "4", "PIS/COFINS Retidos, CSLL Não Retido"},
    {tp_ret_pis_cofins, Versao::ambas, "5", "PIS Retido, COFINS/CSLL Não Retido"},
    {tp_ret_pis_cofins, Versao::ambas, "6", "COFINS Retido, PIS/CSLL Não Retido"},
    {tp_ret_pis_cofins, Versao::ambas, "7", "PIS Não Retido, COFINS/CSLL Retidos"},
    {tp_ret_pis_cofins, Versao::ambas, "8", "PIS/COFINS Não Retidos, CSLL Retido"},
    {tp_ret_pis_cofins, Versao::ambas, "9", "COFINS Não Retido, PIS/CSLL Retidos"},
    // 1.00: TSOpTipoBM; 1.01: TBMISSQN (outra numeração, com o nome do campo de cada valor)
    {tp_bm, Versao::v100, "1", "Alíquota Diferenciada"},
    {tp_bm, Versao::v100, "2", "Redução da BC"},
    {tp_bm, Versao::v100, "3", "Isenção"},
    {tp_bm, Versao::v101, "1", "Isenção"},
    {tp_bm, Versao::v101, "2", "Redução da BC em 'ppBM' %"},
    {tp_bm, Versao::v101, "3", "Redução da BC em R$ 'vInfoBM'"},
    {tp_bm, Versao::v101, "4", "Alíquota Diferenciada de 'aliqDifBM' %"},
    // TStat: 1.00 tem o 101; a 1.01 tira o 101 e acrescenta o 107
    {c_stat, Versao::ambas, "100", "NFS-e Gerada"},
    {c_stat, Versao::v100, "101", "NFS-e de Substituição Gerada"},
    {c_stat, Versao::ambas, "102", "NFS-e de Decisão Judicial"},
    {c_stat, Versao::ambas, "103", "NFS-e Avulsa"},
    {c_stat, Versao::v101, "107", "NFS-e MEI"},
    // TSRTCFinNFSe (só 1.01)
    {fin_nfse, Versao::v101, "0", "NFS-e regular"},
    // TSRTCIndDest (só 1.01)
    {ind_dest, Versao::v101, "0",
     "o destinatário é o próprio tomador/adquirente identificado na NFS-e (tomador = adquirente = destinatário)"},
    {ind_dest, Versao::v101, "1",
     "o destinatário não é o próprio adquirente, podendo ser outra pessoa, física ou jurídica (ou equiparada), ou "
     "um estabelecimento diferente do indicado como tomador (tomador = adquirente ≠ destinatário)"},
};

// Códigos das UFs do IBGE (os dois primeiros dígitos do código de município).
struct Uf {
    std::string_view codigo, sigla;
};
constexpr std::array<Uf, 27> UFS = {{
    {"11", "RO"}, {"12", "AC"}, {"13", "AM"}, {"14", "RR"}, {"15", "PA"}, {"16", "AP"}, {"17", "TO"},
    {"21", "MA"}, {"22", "PI"}, {"23", "CE"}, {"24", "RN"}, {"25", "PB"}, {"26", "PE"}, {"27", "AL"},
    {"28", "SE"}, {"29", "BA"}, {"31", "MG"}, {"32", "ES"}, {"33", "RJ"}, {"35", "SP"}, {"41", "PR"},
    {"42", "SC"}, {"43", "RS"}, {"50", "MS"}, {"51", "MT"}, {"52", "GO"}, {"53", "DF"},
}};

}  // namespace

std::string descrever_codigo(CodigoNfse tabela, std::string_view versao, std::string_view codigo) {
    if (codigo.empty()) return {};
    const Versao da_nota = versao == "1.00" ? Versao::v100 : Versao::v101;
    for (const Descricao& d : DESCRICOES)
        if (d.tabela == tabela && d.codigo == codigo && (d.versao == Versao::ambas || d.versao == da_nota))
            return std::string(d.texto);
    return std::string(codigo);
}

RetencaoPisCofins retencao_pis_cofins(std::string_view codigo) {
    // Mesma leitura da tabela TSTipoRetPISCofins acima: {PIS, COFINS, CSLL} retidos em cada código.
    struct Linha {
        std::string_view codigo;
        bool pis, cofins, csll;
    };
    constexpr Linha LINHAS[] = {
        {"0", false, false, false}, {"1", true, true, false},  {"2", false, false, false}, {"3", true, true, true},
        {"4", true, true, false},   {"5", true, false, false}, {"6", false, true, false},  {"7", false, true, true},
        {"8", false, false, true},  {"9", true, false, true},
    };
    for (const Linha& l : LINHAS)
        if (l.codigo == codigo) return {true, l.pis, l.cofins, l.csll};
    return {};
}

std::string uf_do_codigo_ibge(std::string_view codigo_municipio) {
    if (codigo_municipio.size() != 7) return {};
    for (const Uf& uf : UFS)
        if (codigo_municipio.substr(0, 2) == uf.codigo) return std::string(uf.sigla);
    return {};
}

}  // namespace quorvex
