#include "conversion/codigos_nfse.h"

#include <array>

namespace quorvex {

namespace {

// Pacotes em que uma linha vale, um bit por pacote (PacoteNfse).
using Pacotes = unsigned char;
constexpr Pacotes V100 = 1, V101 = 2, P20261124 = 4;
constexpr Pacotes TODOS = V100 | V101 | P20261124;
constexpr Pacotes DESDE_V101 = V101 | P20261124;
constexpr Pacotes ATE_V101 = V100 | V101;

struct Descricao {
    CodigoNfse tabela;
    Pacotes pacotes;
    std::string_view codigo;
    std::string_view texto;
};

using enum CodigoNfse;

// Texto de cada enumeração como no xs:documentation do pacote de esquemas da NFS-e nacional:
// tiposSimples_v1.00.xsd (pacote 1.00), tiposSimples_v1.01.xsd (pacote 1.01, NT SE/CGNFS-e nº 004) e o
// tiposSimples_v1.01.xsd do pacote de 24/11/2026 (Produção Restrita). Onde o texto é o mesmo, a linha vale para os
// pacotes que o têm. Conferidas com o pacote de 24/11/2026 as tabelas de sempre não mudam, salvo onde indicado.
constexpr Descricao DESCRICOES[] = {
    // TSAmbGeradorNFSe (1.00 e 1.01)
    {amb_ger, TODOS, "1", "Prefeitura"},
    {amb_ger, TODOS, "2", "Sistema Nacional da NFS-e"},
    // TSTipoAmbiente (1.00 e 1.01)
    {tp_amb, TODOS, "1", "Produção"},
    {tp_amb, TODOS, "2", "Homologação"},
    // TSEmitenteDPS (1.00 e 1.01)
    {tp_emit, TODOS, "1", "Prestador"},
    {tp_emit, TODOS, "2", "Tomador"},
    {tp_emit, TODOS, "3", "Intermediário"},
    // TSOpSimpNac (1.00 e 1.01)
    {op_simp_nac, TODOS, "1", "Não Optante"},
    {op_simp_nac, TODOS, "2", "Optante - Microempreendedor Individual (MEI)"},
    {op_simp_nac, TODOS, "3", "Optante - Microempresa ou Empresa de Pequeno Porte (ME/EPP)"},
    // TSRegimeApuracaoSimpNac (1.00 e 1.01)
    {reg_ap_trib_sn, TODOS, "1", "Regime de apuração dos tributos federais e municipal pelo SN"},
    {reg_ap_trib_sn, TODOS, "2",
     "Regime de apuração dos tributos federais pelo SN e ISSQN por fora do SN conforme respectiva legislação "
     "municipal do tributo"},
    {reg_ap_trib_sn, TODOS, "3",
     "Regime de apuração dos tributos federais e municipal por fora do SN conforme respectivas legislações federal "
     "e municipal de cada tributo"},
    // TSRegEspTrib (1.00: 0 a 6; a 1.01 acrescenta o 9)
    {reg_esp_trib, TODOS, "0", "Nenhum"},
    {reg_esp_trib, TODOS, "1", "Ato Cooperado (Cooperativa)"},
    {reg_esp_trib, TODOS, "2", "Estimativa"},
    {reg_esp_trib, TODOS, "3", "Microempresa Municipal"},
    {reg_esp_trib, TODOS, "4", "Notário ou Registrador"},
    {reg_esp_trib, TODOS, "5", "Profissional Autônomo"},
    {reg_esp_trib, TODOS, "6", "Sociedade de Profissionais"},
    {reg_esp_trib, DESDE_V101, "9", "Outros"},
    // TSTribISSQN: a ordem difere entre as versões. Vale o XSD da versão da nota:
    // 1.00: 1 tributável, 2 exportação, 3 não incidência, 4 imunidade;
    // 1.01: 1 tributável, 2 imunidade, 3 exportação, 4 não incidência.
    {trib_issqn, TODOS, "1", "Operação tributável"},
    {trib_issqn, V100, "2", "Exportação de serviço"},
    {trib_issqn, V100, "3", "Não Incidência"},
    {trib_issqn, V100, "4", "Imunidade"},
    {trib_issqn, DESDE_V101, "2", "Imunidade"},
    {trib_issqn, DESDE_V101, "3", "Exportação de serviço"},
    {trib_issqn, DESDE_V101, "4", "Não Incidência"},
    // TSTipoImunidadeISSQN (1.00 e 1.01)
    {tp_imunidade, TODOS, "0", "Imunidade (tipo não informado na nota de origem)"},
    {tp_imunidade, TODOS, "1", "Patrimônio, renda ou serviços, uns dos outros (CF88, Art 150, VI, a)"},
    {tp_imunidade, TODOS, "2", "Templos de qualquer culto (CF88, Art 150, VI, b)"},
    {tp_imunidade, TODOS, "3",
     "Patrimônio, renda ou serviços dos partidos políticos, inclusive suas fundações, das entidades sindicais dos "
     "trabalhadores, das instituições de educação e de assistência social, sem fins lucrativos, atendidos os "
     "requisitos da lei (CF88, Art 150, VI, c)"},
    {tp_imunidade, TODOS, "4",
     "Livros, jornais, periódicos e o papel destinado a sua impressão (CF88, Art 150, VI, d)"},
    {tp_imunidade, TODOS, "5",
     "Fonogramas e videofonogramas musicais produzidos no Brasil contendo obras musicais ou literomusicais de "
     "autores brasileiros e/ou obras em geral interpretadas por artistas brasileiros bem como os suportes "
     "materiais ou arquivos digitais que os contenham, salvo na etapa de replicação industrial de mídias ópticas "
     "de leitura a laser. (CF88, Art 150, VI, e)"},
    // TSOpExigSuspensa (1.00 e 1.01)
    {tp_susp, TODOS, "1", "Exigibilidade Suspensa por Decisão Judicial"},
    {tp_susp, TODOS, "2", "Exigibilidade Suspensa por Processo Administrativo"},
    // TSTipoRetISSQN (1.00 e 1.01)
    {tp_ret_issqn, TODOS, "1", "Não Retido"},
    {tp_ret_issqn, TODOS, "2", "Retido pelo Tomador"},
    {tp_ret_issqn, TODOS, "3", "Retido pelo Intermediario"},
    // TSTipoRetPISCofins (1.00 e 1.01: os dez códigos, PIS, COFINS e CSLL)
    {tp_ret_pis_cofins, TODOS, "0", "PIS/COFINS/CSLL Não Retidos"},
    {tp_ret_pis_cofins, TODOS, "1", "PIS/COFINS Retidos"},
    {tp_ret_pis_cofins, TODOS, "2", "PIS/COFINS Não Retidos"},
    {tp_ret_pis_cofins, TODOS, "3", "PIS/COFINS/CSLL Retidos"},
    {tp_ret_pis_cofins, TODOS, "4", "PIS/COFINS Retidos, CSLL Não Retido"},
    {tp_ret_pis_cofins, TODOS, "5", "PIS Retido, COFINS/CSLL Não Retido"},
    {tp_ret_pis_cofins, TODOS, "6", "COFINS Retido, PIS/CSLL Não Retido"},
    {tp_ret_pis_cofins, TODOS, "7", "PIS Não Retido, COFINS/CSLL Retidos"},
    {tp_ret_pis_cofins, TODOS, "8", "PIS/COFINS Não Retidos, CSLL Retido"},
    {tp_ret_pis_cofins, TODOS, "9", "COFINS Não Retido, PIS/CSLL Retidos"},
    // 1.00: TSOpTipoBM; 1.01: TBMISSQN (outra numeração, com o nome do campo de cada valor)
    {tp_bm, V100, "1", "Alíquota Diferenciada"},
    {tp_bm, V100, "2", "Redução da BC"},
    {tp_bm, V100, "3", "Isenção"},
    {tp_bm, DESDE_V101, "1", "Isenção"},
    {tp_bm, DESDE_V101, "2", "Redução da BC em 'ppBM' %"},
    {tp_bm, DESDE_V101, "3", "Redução da BC em R$ 'vInfoBM'"},
    {tp_bm, DESDE_V101, "4", "Alíquota Diferenciada de 'aliqDifBM' %"},
    // TStat: a 1.01 acrescenta o 107; o pacote de 24/11/2026 tira o 101 (100, 102, 103 e 107)
    {c_stat, TODOS, "100", "NFS-e Gerada"},
    {c_stat, ATE_V101, "101", "NFS-e de Substituição Gerada"},
    {c_stat, TODOS, "102", "NFS-e de Decisão Judicial"},
    {c_stat, TODOS, "103", "NFS-e Avulsa"},
    {c_stat, DESDE_V101, "107", "NFS-e MEI"},
    // TSRTCFinNFSe (só 1.01)
    {fin_nfse, DESDE_V101, "0", "NFS-e regular"},
    // TSRTCIndDest (só 1.01)
    {ind_dest, DESDE_V101, "0",
     "o destinatário é o próprio tomador/adquirente identificado na NFS-e (tomador = adquirente = destinatário)"},
    {ind_dest, DESDE_V101, "1",
     "o destinatário não é o próprio adquirente, podendo ser outra pessoa, física ou jurídica (ou equiparada), ou "
     "um estabelecimento diferente do indicado como tomador (tomador = adquirente ≠ destinatário)"},
    // TSModoPrestacao: renumerado no pacote de 24/11/2026 (sai "Presença Comercial no Exterior", entram "Consumo no
    // Exterior" e o 5). Na 1.01 vale a enumeração do tipo (a documentação do elemento mdPrestacao, no
    // tiposComplexos_v1.01.xsd, já trazia a numeração nova: o próprio pacote se contradiz). O texto da 1.00 não
    // pôde ser lido aqui: nela o código sai como veio.
    {md_prestacao, DESDE_V101, "0", "Desconhecido (tipo não informado na nota de origem)"},
    {md_prestacao, DESDE_V101, "1", "Transfronteiriço"},
    {md_prestacao, DESDE_V101, "2", "Consumo no Brasil"},
    {md_prestacao, V101, "3", "Presença Comercial no Exterior"},
    {md_prestacao, V101, "4", "Movimento Temporário de Pessoas Físicas"},
    {md_prestacao, P20261124, "3", "Movimento Temporário de Pessoas Físicas"},
    {md_prestacao, P20261124, "4", "Consumo no Exterior"},
    {md_prestacao, P20261124, "5", "Consumo concomitante no território nacional e exterior"},
    // TSTipoCST (CST do PIS/COFINS): a 1.01 tem 00 a 09; o pacote de 24/11/2026 corrige o 07 ("Tributável" →
    // "Isenta") e acrescenta 49 a 99. O texto da 1.00 não pôde ser lido aqui: nela o código sai como veio.
    {cst_pis_cofins, DESDE_V101, "00", "Nenhum"},
    {cst_pis_cofins, DESDE_V101, "01", "Operação Tributável com Alíquota Básica"},
    {cst_pis_cofins, DESDE_V101, "02", "Operação Tributável com Alíquota Diferenciada"},
    {cst_pis_cofins, DESDE_V101, "03", "Operação Tributável com Alíquota por Unidade de Medida de Produto"},
    {cst_pis_cofins, DESDE_V101, "04", "Operação Tributável monofásica - Revenda a Alíquota Zero"},
    {cst_pis_cofins, DESDE_V101, "05", "Operação Tributável por Substituição Tributária"},
    {cst_pis_cofins, DESDE_V101, "06", "Operação Tributável a Alíquota Zero"},
    {cst_pis_cofins, V101, "07", "Operação Tributável da Contribuição"},
    {cst_pis_cofins, P20261124, "07", "Operação Isenta da Contribuição"},
    {cst_pis_cofins, DESDE_V101, "08", "Operação sem Incidência da Contribuição"},
    {cst_pis_cofins, DESDE_V101, "09", "Operação com Suspensão da Contribuição"},
    {cst_pis_cofins, P20261124, "49", "Outras Operações de Saída"},
    {cst_pis_cofins, P20261124, "50",
     "Operação com Direito a Crédito – Vinculada Exclusivamente a Receita Tributada no Mercado Interno"},
    {cst_pis_cofins, P20261124, "51",
     "Operação com Direito a Crédito – Vinculada Exclusivamente a Receita Não-Tributada no Mercado Interno"},
    {cst_pis_cofins, P20261124, "52",
     "Operação com Direito a Crédito – Vinculada Exclusivamente a Receita de Exportação"},
    {cst_pis_cofins, P20261124, "53",
     "Operação com Direito a Crédito – Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno"},
    {cst_pis_cofins, P20261124, "54",
     "Operação com Direito a Crédito – Vinculada a Receitas Tributadas no Mercado Interno e de Exportação"},
    {cst_pis_cofins, P20261124, "55",
     "Operação com Direito a Crédito – Vinculada a Receitas Não Tributadas no Mercado Interno e de Exportação"},
    {cst_pis_cofins, P20261124, "56",
     "Operação com Direito a Crédito – Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno e de "
     "Exportação"},
    {cst_pis_cofins, P20261124, "60",
     "Crédito Presumido – Operação de Aquisição Vinculada Exclusivamente a Receita Tributada no Mercado Interno"},
    {cst_pis_cofins, P20261124, "61",
     "Crédito Presumido – Operação de Aquisição Vinculada Exclusivamente a Receita Não-Tributada no Mercado Interno"},
    {cst_pis_cofins, P20261124, "62",
     "Crédito Presumido – Operação de Aquisição Vinculada Exclusivamente a Receita de Exportação"},
    {cst_pis_cofins, P20261124, "63",
     "Crédito Presumido – Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno"},
    {cst_pis_cofins, P20261124, "64",
     "Crédito Presumido – Operação de Aquisição Vinculada a Receitas Tributadas no Mercado Interno e de Exportação"},
    {cst_pis_cofins, P20261124, "65",
     "Crédito Presumido – Operação de Aquisição Vinculada a Receitas Não-Tributadas no Mercado Interno e de "
     "Exportação"},
    {cst_pis_cofins, P20261124, "66",
     "Crédito Presumido – Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno e "
     "de Exportação"},
    {cst_pis_cofins, P20261124, "67", "Crédito Presumido – Outras Operações"},
    {cst_pis_cofins, P20261124, "70", "Operação de Aquisição sem Direito a Crédito"},
    {cst_pis_cofins, P20261124, "71", "Operação de Aquisição com Isenção"},
    {cst_pis_cofins, P20261124, "72", "Operação de Aquisição com Suspensão"},
    {cst_pis_cofins, P20261124, "73", "Operação de Aquisição a Alíquota Zero"},
    {cst_pis_cofins, P20261124, "74", "Operação de Aquisição sem Incidência da Contribuição"},
    {cst_pis_cofins, P20261124, "75", "Operação de Aquisição por Substituição Tributária"},
    {cst_pis_cofins, P20261124, "98", "Outras Operações de Entrada"},
    {cst_pis_cofins, P20261124, "99", "Outras Operações"},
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

PacoteNfse pacote_da_nota(std::string_view versao, bool forma_2026_11_24) {
    if (forma_2026_11_24) return PacoteNfse::de_2026_11_24;
    if (versao == "1.00") return PacoteNfse::v1_00;
    // "1.02" e seguintes: no formato N.NN do TVerNFSe a comparação de texto basta.
    if (versao.size() == 4 && versao > std::string_view("1.01")) return PacoteNfse::de_2026_11_24;
    return PacoteNfse::v1_01;
}

std::string descrever_codigo(CodigoNfse tabela, PacoteNfse pacote, std::string_view codigo) {
    if (codigo.empty()) return {};
    const auto bit = static_cast<Pacotes>(1u << static_cast<unsigned>(pacote));
    for (const Descricao& d : DESCRICOES)
        if (d.tabela == tabela && d.codigo == codigo && (d.pacotes & bit) != 0) return std::string(d.texto);
    return std::string(codigo);
}

std::string descrever_codigo(CodigoNfse tabela, std::string_view versao, std::string_view codigo) {
    return descrever_codigo(tabela, pacote_da_nota(versao, false), codigo);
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
