#include "conversion/leitor_nfse.h"

#include <array>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "conversion/codigos_nfse.h"
#include "conversion/formatos.h"
#include "conversion/xml_seguro.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

class ErroLeitura : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Papel de um elemento que dá origem a campos: a raiz, o primeiro infNFSe, o primeiro emit, o "valores" da nota etc.
// Cada papel é dado a um elemento só (o primeiro, em ordem de documento); os de endereço, uma vez por pessoa.
enum class Papel : unsigned char {
    nenhum,
    raiz,
    inf_nfse,
    emit,
    valores_nota,
    inf_dps,
    toma,
    serv,
    c_serv,
    v_serv_prest,
    valores_dps,
    desc_cond_incond,
    ded_red,
    ajuste_bc,
    trib_dps,
    trib_mun,
    trib_fed,
    piscofins,
    ibscbs_dps,
    valores_ibscbs_dps,
    trib_ibscbs,
    g_ibscbs,
    ibscbs_nfse,
    valores_ibscbs_nfse,
    uf,
    mun,
    fed,
    tot_cibs,
    g_ibs,
    g_ibs_uf_tot,
    g_ibs_mun_tot,
    g_cbs,
    prest,
    reg_trib,
    interm,
    dest,
    loc_prest,
    com_ext,
    exig_susp,
    bm,
    tot_trib,
    // Endereço da pessoa aberta: end (DPS) com endNac/endExt, ou enderNac (emit da NFS-e).
    end,
    end_nac,
    end_ext,
    ender_nac,
    total
};
constexpr std::size_t TOTAL_PAPEIS = static_cast<std::size_t>(Papel::total);

constexpr bool eh_pessoa(Papel p) {
    return p == Papel::emit || p == Papel::toma || p == Papel::prest || p == Papel::interm || p == Papel::dest;
}
constexpr bool eh_endereco(Papel p) {
    return p == Papel::end || p == Papel::end_nac || p == Papel::end_ext || p == Papel::ender_nac;
}

// Caminhos do leiaute (tiposComplexos_v1.00/v1.01.xsd, e o tiposComplexos_v1.01.xsd do pacote de 24/11/2026): o
// filho "nome" do elemento de papel "pai" recebe "papel".
struct Filho {
    Papel pai;
    std::string_view nome;
    Papel papel;
};
constexpr Filho FILHOS[] = {
    {Papel::inf_dps, "valores", Papel::valores_dps},
    {Papel::valores_dps, "vDescCondIncond", Papel::desc_cond_incond},
    {Papel::valores_dps, "vDedRed", Papel::ded_red},
    // Pacote de 24/11/2026: vDedRed vira vAjusteBC (TCInfoAjusteBC).
    {Papel::valores_dps, "vAjusteBC", Papel::ajuste_bc},
    {Papel::valores_dps, "trib", Papel::trib_dps},
    {Papel::trib_dps, "tribMun", Papel::trib_mun},
    {Papel::trib_dps, "tribFed", Papel::trib_fed},
    {Papel::trib_dps, "totTrib", Papel::tot_trib},
    {Papel::trib_fed, "piscofins", Papel::piscofins},
    {Papel::trib_mun, "exigSusp", Papel::exig_susp},
    {Papel::trib_mun, "BM", Papel::bm},
    {Papel::inf_dps, "prest", Papel::prest},
    {Papel::prest, "regTrib", Papel::reg_trib},
    {Papel::inf_dps, "interm", Papel::interm},
    {Papel::serv, "locPrest", Papel::loc_prest},
    {Papel::serv, "comExt", Papel::com_ext},
    {Papel::inf_dps, "IBSCBS", Papel::ibscbs_dps},
    // dest: no grupo IBSCBS da DPS (1.01) ou direto na DPS (pacote de 24/11/2026, TCInfDPS); vale o primeiro.
    {Papel::ibscbs_dps, "dest", Papel::dest},
    {Papel::inf_dps, "dest", Papel::dest},
    {Papel::ibscbs_dps, "valores", Papel::valores_ibscbs_dps},
    {Papel::valores_ibscbs_dps, "trib", Papel::trib_ibscbs},
    {Papel::trib_ibscbs, "gIBSCBS", Papel::g_ibscbs},
    {Papel::inf_nfse, "IBSCBS", Papel::ibscbs_nfse},
    {Papel::ibscbs_nfse, "valores", Papel::valores_ibscbs_nfse},
    {Papel::valores_ibscbs_nfse, "uf", Papel::uf},
    {Papel::valores_ibscbs_nfse, "mun", Papel::mun},
    {Papel::valores_ibscbs_nfse, "fed", Papel::fed},
    {Papel::ibscbs_nfse, "totCIBS", Papel::tot_cibs},
    {Papel::tot_cibs, "gIBS", Papel::g_ibs},
    {Papel::g_ibs, "gIBSUFTot", Papel::g_ibs_uf_tot},
    {Papel::g_ibs, "gIBSMunTot", Papel::g_ibs_mun_tot},
    {Papel::tot_cibs, "gCBS", Papel::g_cbs},
    {Papel::toma, "end", Papel::end},
    {Papel::prest, "end", Papel::end},
    {Papel::interm, "end", Papel::end},
    {Papel::dest, "end", Papel::end},
    {Papel::end, "endNac", Papel::end_nac},
    {Papel::end, "endExt", Papel::end_ext},
    {Papel::emit, "enderNac", Papel::ender_nac},
};
constexpr std::size_t TOTAL_FILHOS = std::size(FILHOS);

// Como o texto do elemento vira o campo. Todos guardam o texto como veio; numero exige um número (ponto decimal)
// quando o elemento existe e descricao exige texto: são os campos que a planilha lê como número ou descrição.
enum class Valor : unsigned char { texto, numero, descricao };

// Um campo da nota: o filho "nome" do elemento de papel "pai" (filho sem namespace quando o pai é a raiz, do
// namespace da NFS-e nos outros casos), ou, em "descendente", o primeiro elemento "nome" a qualquer profundidade
// abaixo dele. Vale o primeiro encontrado; "alternativa" só preenche o campo que outro caminho deixou vazio.
struct Regra {
    Papel pai;
    std::string_view nome;
    std::string NotaNfse::*campo;
    Valor valor = Valor::texto;
    bool descendente = false;
    bool alternativa = false;
    bool forma_nova = false;  // elemento que só o pacote de 24/11/2026 tem: a nota é da forma nova
};

constexpr Regra numero(Papel pai, std::string_view nome, std::string NotaNfse::*campo) {
    return {pai, nome, campo, Valor::numero};
}
constexpr Regra abaixo(Papel pai, std::string_view nome, std::string NotaNfse::*campo) {
    return {pai, nome, campo, Valor::texto, true};
}
constexpr Regra da_forma_nova(Regra r) {
    r.forma_nova = true;
    return r;
}

using N = NotaNfse;
constexpr Regra REGRAS[] = {
    {Papel::raiz, "Competencia", &N::competencia_anotada},
    {Papel::raiz, "Manifestacao", &N::manifestacao_anotada},
    {Papel::raiz, "AnaliseFiscal", &N::analise_fiscal_anotada},
    {Papel::raiz, "Bloqueio", &N::bloqueio_anotado},
    {Papel::inf_nfse, "nNFSe", &N::numero_nfse},
    {Papel::inf_nfse, "xLocEmi", &N::municipio_emissao},
    {Papel::inf_nfse, "xLocPrestacao", &N::local_prestacao},
    {Papel::inf_nfse, "xLocIncid", &N::local_incidencia},
    {Papel::inf_nfse, "cLocIncid", &N::codigo_local_incidencia},
    {Papel::inf_nfse, "xTribNac", &N::descricao_trib_nacional},
    {Papel::inf_nfse, "xTribMun", &N::descricao_trib_municipal},
    {Papel::inf_nfse, "cStat", &N::codigo_situacao},
    {Papel::inf_nfse, "dhProc", &N::dh_processamento},
    {Papel::inf_nfse, "ambGer", &N::ambiente_gerador},
    abaixo(Papel::inf_nfse, "xOutInf", &N::outras_informacoes),
    numero(Papel::valores_nota, "vBC", &N::base_calculo),
    numero(Papel::valores_nota, "pAliqAplic", &N::aliquota),
    numero(Papel::valores_nota, "vISSQN", &N::valor_issqn),
    numero(Papel::valores_nota, "vTotalRet", &N::total_retencoes),
    numero(Papel::valores_nota, "vLiq", &N::valor_liquido),
    numero(Papel::valores_nota, "vCalcDR", &N::calculo_deducoes),
    // Pacote de 24/11/2026 (TCValoresNFSe): vCalcDR vira vCalcAjusteBCISSQN, na mesma posição.
    da_forma_nova(numero(Papel::valores_nota, "vCalcAjusteBCISSQN", &N::calculo_deducoes)),
    da_forma_nova({Papel::inf_nfse, "verCalcIBSCBS", &N::versao_calculadora}),
    {Papel::valores_nota, "tpBM", &N::beneficio_municipal},
    {Papel::valores_nota, "vCalcBM", &N::calculo_bm},
    {Papel::inf_dps, "tpAmb", &N::tipo_ambiente},
    {Papel::inf_dps, "dhEmi", &N::dh_emissao_dps},
    {Papel::inf_dps, "serie", &N::serie_dps},
    {Papel::inf_dps, "nDPS", &N::numero_dps},
    {Papel::inf_dps, "dCompet", &N::competencia},
    {Papel::inf_dps, "tpEmit", &N::tipo_emitente},
    // finNFSe e indDest: no grupo IBSCBS da DPS (1.01, TCRTCInfoIBSCBS) ou direto na DPS (pacote de 24/11/2026,
    // TCInfDPS, onde são obrigatórios); vale o primeiro.
    da_forma_nova({Papel::inf_dps, "finNFSe", &N::finalidade, Valor::texto, false, true}),
    da_forma_nova({Papel::inf_dps, "indDest", &N::indicador_destinatario, Valor::texto, false, true}),
    abaixo(Papel::inf_dps, "xInfComp", &N::info_contribuinte),
    abaixo(Papel::inf_dps, "chSubstda", &N::chave_substituida),
    abaixo(Papel::inf_dps, "docRef", &N::documento_referencia),
    abaixo(Papel::inf_dps, "cObra", &N::codigo_obra),
    abaixo(Papel::inf_dps, "inscImobFisc", &N::inscricao_imobiliaria),
    abaixo(Papel::inf_dps, "idAtvEvt", &N::codigo_evento),
    abaixo(Papel::inf_dps, "idDocTec", &N::documento_tecnico),
    abaixo(Papel::inf_dps, "xPed", &N::numero_pedido),
    abaixo(Papel::inf_dps, "xItemPed", &N::item_pedido),
    {Papel::reg_trib, "opSimpNac", &N::opcao_simples},
    {Papel::reg_trib, "regApTribSN", &N::regime_apuracao_sn},
    {Papel::reg_trib, "regEspTrib", &N::regime_especial},
    {Papel::c_serv, "cTribNac", &N::codigo_trib_nacional},
    {Papel::c_serv, "cTribMun", &N::codigo_trib_municipal},
    {Papel::c_serv, "cNBS", &N::codigo_nbs},
    {Papel::c_serv, "xDescServ", &N::descricao_servico, Valor::descricao},
    {Papel::loc_prest, "cPaisPrestacao", &N::pais_prestacao},
    {Papel::loc_prest, "cLocPrestacao", &N::codigo_local_prestacao},
    numero(Papel::v_serv_prest, "vServ", &N::valor_servico),
    numero(Papel::desc_cond_incond, "vDescIncond", &N::desconto_incondicionado),
    numero(Papel::desc_cond_incond, "vDescCond", &N::desconto_condicionado),
    numero(Papel::ded_red, "vDR", &N::deducoes),
    numero(Papel::ded_red, "pDR", &N::percentual_deducao),
    // TCInfoAjusteBC: choice opcional de pAjusteBCISSQN (%) ou vAjusteBCISSQN (R$), depois documentos/docAjusteBC.
    numero(Papel::ajuste_bc, "vAjusteBCISSQN", &N::deducoes),
    numero(Papel::ajuste_bc, "pAjusteBCISSQN", &N::percentual_deducao),
    {Papel::com_ext, "mdPrestacao", &N::modo_prestacao},
    {Papel::trib_mun, "tribISSQN", &N::tributacao_issqn},
    {Papel::trib_mun, "cPaisResult", &N::pais_resultado},
    {Papel::trib_mun, "tpImunidade", &N::tipo_imunidade},
    {Papel::trib_mun, "tpRetISSQN", &N::retencao_issqn},
    {Papel::exig_susp, "tpSusp", &N::tipo_suspensao},
    {Papel::exig_susp, "nProcesso", &N::processo_suspensao},
    {Papel::bm, "vRedBCBM", &N::reducao_bc_bm},
    numero(Papel::piscofins, "vPis", &N::pis),
    numero(Papel::piscofins, "vCofins", &N::cofins),
    {Papel::piscofins, "tpRetPisCofins", &N::tipo_retencao_pis_cofins},
    {Papel::piscofins, "CST", &N::cst_pis_cofins},
    numero(Papel::trib_fed, "vRetCP", &N::contribuicao_previdenciaria),
    numero(Papel::trib_fed, "vRetIRRF", &N::irrf),
    numero(Papel::trib_fed, "vRetCSLL", &N::csll),
    abaixo(Papel::tot_trib, "vTotTribFed", &N::total_trib_federal),
    abaixo(Papel::tot_trib, "vTotTribEst", &N::total_trib_estadual),
    abaixo(Papel::tot_trib, "vTotTribMun", &N::total_trib_municipal),
    abaixo(Papel::tot_trib, "pTotTribFed", &N::percentual_trib_federal),
    abaixo(Papel::tot_trib, "pTotTribEst", &N::percentual_trib_estadual),
    abaixo(Papel::tot_trib, "pTotTribMun", &N::percentual_trib_municipal),
    abaixo(Papel::tot_trib, "pTotTribSN", &N::percentual_trib_simples),
    {Papel::ibscbs_dps, "finNFSe", &N::finalidade, Valor::texto, false, true},
    {Papel::ibscbs_dps, "indDest", &N::indicador_destinatario, Valor::texto, false, true},
    {Papel::ibscbs_dps, "cIndOp", &N::indicador_operacao},
    {Papel::g_ibscbs, "CST", &N::cst},
    {Papel::g_ibscbs, "cClassTrib", &N::classificacao_tributaria},
    // Pacote de 24/11/2026 (TCRTCInfoTribIBSCBS): CST e cClassTrib sobem para valores/trib; gIBSCBS fica com
    // cCredPres, gTribRegular e gDif.
    {Papel::trib_ibscbs, "CST", &N::cst},
    {Papel::trib_ibscbs, "cClassTrib", &N::classificacao_tributaria},
    {Papel::ibscbs_nfse, "cLocalidadeIncid", &N::codigo_localidade_incidencia},
    {Papel::ibscbs_nfse, "xLocalidadeIncid", &N::nome_localidade_incidencia},
    {Papel::valores_ibscbs_nfse, "vCalcReeRepRes", &N::reembolso_repasse},
    // Pacote de 24/11/2026 (TCRTCValoresIBSCBS): vCalcReeRepRes vira vCalcAjusteBCIBSCBS.
    da_forma_nova({Papel::valores_ibscbs_nfse, "vCalcAjusteBCIBSCBS", &N::reembolso_repasse}),
    numero(Papel::valores_ibscbs_nfse, "vBC", &N::base_ibscbs),
    {Papel::uf, "pRedAliqUF", &N::reducao_aliquota_uf},
    {Papel::uf, "pIBSUF", &N::aliquota_ibs_uf},
    numero(Papel::uf, "pAliqEfetUF", &N::aliquota_efetiva_uf),
    {Papel::mun, "pRedAliqMun", &N::reducao_aliquota_mun},
    {Papel::mun, "pIBSMun", &N::aliquota_ibs_mun},
    numero(Papel::mun, "pAliqEfetMun", &N::aliquota_efetiva_mun),
    {Papel::fed, "pRedAliqCBS", &N::reducao_aliquota_cbs},
    {Papel::fed, "pCBS", &N::aliquota_cbs},
    numero(Papel::fed, "pAliqEfetCBS", &N::aliquota_efetiva_cbs),
    {Papel::tot_cibs, "vTotNF", &N::valor_total_nf},
    numero(Papel::g_ibs, "vIBSTot", &N::valor_ibs_total),
    numero(Papel::g_ibs_uf_tot, "vIBSUF", &N::valor_ibs_uf),
    numero(Papel::g_ibs_mun_tot, "vIBSMun", &N::valor_ibs_mun),
    numero(Papel::g_cbs, "vCBS", &N::valor_cbs),
};
constexpr std::size_t TOTAL_REGRAS = std::size(REGRAS);

// Os campos de uma pessoa: filhos do grupo da pessoa (pai = nenhum aqui) ou do seu endereço.
struct RegraPessoa {
    Papel pai;
    std::string_view nome;
    std::string PessoaNfse::*campo;
};
using P = PessoaNfse;
constexpr RegraPessoa REGRAS_PESSOA[] = {
    {Papel::nenhum, "CNPJ", &P::cnpj},
    {Papel::nenhum, "CPF", &P::cpf},
    {Papel::nenhum, "NIF", &P::nif},
    {Papel::nenhum, "IM", &P::inscricao_municipal},
    {Papel::nenhum, "fone", &P::telefone},
    {Papel::nenhum, "xNome", &P::nome},
    {Papel::nenhum, "email", &P::email},
    {Papel::end, "xLgr", &P::logradouro},
    {Papel::end, "nro", &P::numero},
    {Papel::end, "xCpl", &P::complemento},
    {Papel::end, "xBairro", &P::bairro},
    {Papel::end_nac, "cMun", &P::codigo_municipio},
    {Papel::end_nac, "CEP", &P::cep},
    {Papel::end_ext, "cEndPost", &P::codigo_postal_exterior},
    {Papel::end_ext, "xCidade", &P::cidade_exterior},
    {Papel::ender_nac, "xLgr", &P::logradouro},
    {Papel::ender_nac, "nro", &P::numero},
    {Papel::ender_nac, "xCpl", &P::complemento},
    {Papel::ender_nac, "xBairro", &P::bairro},
    {Papel::ender_nac, "cMun", &P::codigo_municipio},
    {Papel::ender_nac, "UF", &P::uf},
    {Papel::ender_nac, "CEP", &P::cep},
};
constexpr std::size_t TOTAL_REGRAS_PESSOA = std::size(REGRAS_PESSOA);

// Índices de uma tabela agrupados pelo papel do pai, na ordem da tabela: cada elemento só compara o nome com as
// entradas do seu pai.
// O grupo de índice TOTAL_PAPEIS é o das entradas sem pai fixo.
template <std::size_t TOTAL>
struct Agrupamento {
    std::array<std::size_t, TOTAL> indices{};
    std::array<std::size_t, TOTAL_PAPEIS + 2> inicio{};
};
template <std::size_t TOTAL, typename Tabela, typename Pai>
constexpr Agrupamento<TOTAL> agrupar(const Tabela& tabela, Pai pai_de) {
    Agrupamento<TOTAL> g;
    std::size_t n = 0;
    for (std::size_t p = 0; p <= TOTAL_PAPEIS; ++p) {
        g.inicio[p] = n;
        for (std::size_t r = 0; r < TOTAL; ++r)
            if (static_cast<std::size_t>(pai_de(tabela[r])) == p) g.indices[n++] = r;
    }
    g.inicio[TOTAL_PAPEIS + 1] = n;
    return g;
}
constexpr auto REGRAS_POR_PAI = agrupar<TOTAL_REGRAS>(REGRAS, [](const Regra& r) {
    return r.descendente ? Papel::total : r.pai;  // as descendentes no último grupo: valem abaixo do papel aberto
});
constexpr auto FILHOS_POR_PAI = agrupar<TOTAL_FILHOS>(FILHOS, [](const Filho& f) { return f.pai; });
constexpr auto PESSOA_POR_PAI = agrupar<TOTAL_REGRAS_PESSOA>(REGRAS_PESSOA, [](const RegraPessoa& r) { return r.pai; });

// "NFS" + 50 dígitos (TSIdNFSe): a chave de acesso são os 50 dígitos.
std::string chave_do_id(std::string_view id) {
    if (id.size() == 53 && id.substr(0, 3) == "NFS") return std::string(id.substr(3));
    return std::string(id);
}

// Lê a nota em fluxo (SAX), com as mesmas regras de uma busca na árvore: "o primeiro X" é o primeiro em ordem
// de documento abaixo da raiz, "filho de" é o primeiro filho direto, e o texto de um elemento é o que vem antes do
// seu primeiro filho elemento.
class LeitorNfse : public ManipuladorXml {
  public:
    explicit LeitorNfse(NotaNfse& nota) : nota_(nota) {}

    void inicio_elemento(const char* nome_local, const char* uri) override {
        captura_aberta_ = false;  // um filho encerra o texto do elemento em captura
        const std::string_view nome(nome_local);
        const bool nfse = uri != nullptr && std::string_view(uri) == NAMESPACE_NFSE;
        const std::size_t profundidade = pilha_.size() + 1;  // raiz = 1
        const Quadro* pai = pilha_.empty() ? nullptr : &pilha_.back();

        Papel papel = profundidade == 1 ? Papel::raiz : Papel::nenhum;
        if (nfse && profundidade >= 2) papel = papel_de(nome, *pai, profundidade);
        if (profundidade == 1) raiz_nfse_ = nfse && nome == "NFSe";
        if (papel == Papel::inf_nfse) inf_nfse_na_raiz_ = raiz_nfse_ && profundidade == 2;

        if (captura_ == nullptr && pai != nullptr) procurar_campo(nome, uri, nfse, *pai, profundidade);
        if (eh_pessoa(papel)) abrir_pessoa(papel);
        ++abertos_[static_cast<std::size_t>(papel)];
        pilha_.push_back({nome, nfse, papel});
    }

    void atributo(const char* nome_local, const char* uri, std::string_view valor) override {
        if (uri != nullptr) return;
        const std::string_view nome(nome_local);
        const Papel papel = pilha_.back().papel;
        if (papel == Papel::raiz && nome == "versao") nota_.versao = std::string(valor);
        if (papel == Papel::inf_nfse && nome == "Id") nota_.chave = chave_do_id(valor);
    }

    void fim_elemento() override {
        const std::size_t profundidade = pilha_.size();
        if (captura_ != nullptr && profundidade == profundidade_captura_) {
            concluir();
            captura_ = nullptr;
        }
        const Papel papel = pilha_.back().papel;
        if (papel == Papel::serv) profundidade_serv_ = 0;
        if (eh_pessoa(papel)) pessoa_ = nullptr;
        --abertos_[static_cast<std::size_t>(papel)];
        pilha_.pop_back();
        captura_aberta_ = false;
    }

    void texto(const char* dados, std::size_t tamanho) override {
        if (!captura_aberta_) return;
        if (!texto_) texto_.emplace();
        texto_->append(dados, tamanho);
    }

    const std::string& erro() const { return erro_; }
    bool viu_inf_nfse() const { return visto_[static_cast<std::size_t>(Papel::inf_nfse)]; }
    bool nfse_na_raiz() const { return inf_nfse_na_raiz_; }
    bool viu(Papel papel) const { return visto_[static_cast<std::size_t>(papel)]; }
    bool forma_nova() const { return forma_nova_ || viu(Papel::ajuste_bc); }

  private:
    struct Quadro {
        std::string_view nome;  // do dicionário do libxml2, válido durante a leitura
        bool nfse;
        Papel papel;
    };

    bool primeiro(Papel papel) { return !std::exchange(visto_[static_cast<std::size_t>(papel)], true); }
    bool aberto(Papel papel) const { return abertos_[static_cast<std::size_t>(papel)] > 0; }

    Papel papel_de(std::string_view nome, const Quadro& pai, std::size_t profundidade) {
        if (nome == "infNFSe" && primeiro(Papel::inf_nfse)) return Papel::inf_nfse;
        if (nome == "emit" && primeiro(Papel::emit)) return Papel::emit;
        if (nome == "valores" && pai.nfse && pai.nome == "infNFSe" && primeiro(Papel::valores_nota))
            return Papel::valores_nota;
        if (nome == "infDPS" && primeiro(Papel::inf_dps)) return Papel::inf_dps;
        if (nome == "toma" && primeiro(Papel::toma)) return Papel::toma;
        if (nome == "serv" && primeiro(Papel::serv)) {
            profundidade_serv_ = profundidade;
            return Papel::serv;
        }
        // O elemento de código de serviço: o primeiro cServ a qualquer profundidade abaixo do primeiro serv.
        if (nome == "cServ" && profundidade_serv_ != 0 && profundidade > profundidade_serv_ && primeiro(Papel::c_serv))
            return Papel::c_serv;
        // vServ só vale no caminho infDPS/valores/vServPrest/vServ (qualquer vServPrest nesse caminho).
        if (nome == "vServPrest" && pilha_.size() >= 2) {
            const Quadro& valores = pilha_[pilha_.size() - 1];
            const Quadro& inf_dps = pilha_[pilha_.size() - 2];
            if (valores.nfse && valores.nome == "valores" && inf_dps.nfse && inf_dps.nome == "infDPS")
                return Papel::v_serv_prest;
        }
        const auto p = static_cast<std::size_t>(pai.papel);
        for (std::size_t k = FILHOS_POR_PAI.inicio[p]; k < FILHOS_POR_PAI.inicio[p + 1]; ++k) {
            const Filho& f = FILHOS[FILHOS_POR_PAI.indices[k]];
            if (f.nome == nome && primeiro(f.papel)) return f.papel;
        }
        return Papel::nenhum;
    }

    // Cada pessoa tem o seu endereço e os seus campos: vale o primeiro de cada um dentro do grupo dela.
    void abrir_pessoa(Papel papel) {
        PessoaNfse* pessoas[] = {&nota_.emitente, &nota_.tomador, &nota_.prestador, &nota_.intermediario,
                                 &nota_.destinatario};
        const Papel papeis[] = {Papel::emit, Papel::toma, Papel::prest, Papel::interm, Papel::dest};
        for (std::size_t i = 0; i < std::size(papeis); ++i)
            if (papeis[i] == papel) pessoa_ = pessoas[i];
        pessoa_->presente = true;
        tomado_pessoa_ = {};
        for (Papel e : {Papel::end, Papel::end_nac, Papel::end_ext, Papel::ender_nac})
            visto_[static_cast<std::size_t>(e)] = false;
    }

    void procurar_campo(std::string_view nome, const char* uri, bool nfse, const Quadro& pai,
                        std::size_t profundidade) {
        // A anotação: Situacao e Competencia, filhos sem namespace da raiz.
        if (pai.papel == Papel::raiz && uri == nullptr) {
            if (nome == "Situacao" && !situacao_tomada_) {
                situacao_tomada_ = true;
                return capturar(&nota_.situacao_anotada.emplace(), Valor::texto, nome, false, profundidade);
            }
        }
        if (pai.papel != Papel::nenhum && (pai.papel == Papel::raiz ? uri == nullptr : nfse)) {
            const auto p = static_cast<std::size_t>(pai.papel);
            for (std::size_t k = REGRAS_POR_PAI.inicio[p]; k < REGRAS_POR_PAI.inicio[p + 1]; ++k) {
                const std::size_t r = REGRAS_POR_PAI.indices[k];
                if (REGRAS[r].nome != nome) continue;
                if (tomado_[r]) return;
                tomado_[r] = true;
                forma_nova_ = forma_nova_ || REGRAS[r].forma_nova;
                return capturar(&(nota_.*REGRAS[r].campo), REGRAS[r].valor, nome, REGRAS[r].alternativa, profundidade);
            }
        }
        if (!nfse) return;
        if (pessoa_ != nullptr && (eh_pessoa(pai.papel) || eh_endereco(pai.papel))) {
            const auto p = static_cast<std::size_t>(eh_pessoa(pai.papel) ? Papel::nenhum : pai.papel);
            for (std::size_t k = PESSOA_POR_PAI.inicio[p]; k < PESSOA_POR_PAI.inicio[p + 1]; ++k) {
                const std::size_t r = PESSOA_POR_PAI.indices[k];
                if (REGRAS_PESSOA[r].nome != nome) continue;
                if (tomado_pessoa_[r]) return;
                tomado_pessoa_[r] = true;
                return capturar(&(pessoa_->*REGRAS_PESSOA[r].campo), Valor::texto, nome, true, profundidade);
            }
        }
        if (!aberto(Papel::inf_dps) && !aberto(Papel::inf_nfse)) return;
        for (std::size_t k = REGRAS_POR_PAI.inicio[TOTAL_PAPEIS]; k < REGRAS_POR_PAI.inicio[TOTAL_PAPEIS + 1]; ++k) {
            const std::size_t r = REGRAS_POR_PAI.indices[k];
            if (REGRAS[r].nome != nome || tomado_[r] || !aberto(REGRAS[r].pai)) continue;
            tomado_[r] = true;
            return capturar(&(nota_.*REGRAS[r].campo), Valor::texto, nome, false, profundidade);
        }
    }

    void capturar(std::string* destino, Valor valor, std::string_view nome, bool alternativa,
                  std::size_t profundidade) {
        captura_ = destino;
        valor_ = valor;
        nome_captura_ = nome;
        alternativa_ = alternativa;
        profundidade_captura_ = profundidade;
        captura_aberta_ = true;
        texto_.reset();
    }

    void falhar(std::string mensagem) {
        if (erro_.empty()) erro_ = std::move(mensagem);
    }

    void concluir() {
        const bool tem_texto = texto_ && !texto_->empty();
        if (valor_ == Valor::numero) {
            if (!tem_texto) return falhar("elemento " + std::string(nome_captura_) + " sem valor");
            if (!formato::ler_numero_estrito(*texto_))
                return falhar("valor numérico inválido em " + std::string(nome_captura_) + ": '" + *texto_ + "'");
        }
        if (valor_ == Valor::descricao && !tem_texto)
            return falhar("elemento " + std::string(nome_captura_) + " sem texto");
        if (tem_texto && !(alternativa_ && !captura_->empty())) *captura_ = std::move(*texto_);
    }

    NotaNfse& nota_;
    std::vector<Quadro> pilha_;
    std::array<bool, TOTAL_REGRAS> tomado_{};
    std::array<bool, TOTAL_REGRAS_PESSOA> tomado_pessoa_{};
    std::array<bool, TOTAL_PAPEIS> visto_{};
    std::array<unsigned, TOTAL_PAPEIS> abertos_{};
    bool situacao_tomada_ = false;
    bool forma_nova_ = false;
    bool raiz_nfse_ = false;
    bool inf_nfse_na_raiz_ = false;
    PessoaNfse* pessoa_ = nullptr;       // o grupo de pessoa aberto (nunca se aninham)
    std::size_t profundidade_serv_ = 0;  // profundidade do primeiro serv enquanto ele está aberto
    std::string* captura_ = nullptr;     // o campo cujo texto está sendo lido
    Valor valor_ = Valor::texto;
    std::string_view nome_captura_;
    bool alternativa_ = false;
    std::size_t profundidade_captura_ = 0;
    bool captura_aberta_ = false;
    std::optional<std::string> texto_;
    std::string erro_;
};

std::string motivo_da(const std::exception_ptr& excecao) {
    try {
        std::rethrow_exception(excecao);
    } catch (const std::exception& e) {
        return formato::utf8_seguro(e.what());
    } catch (...) {
        return "erro desconhecido";
    }
}

std::atomic<std::uint64_t> notas_lidas{0};

// Valor já conferido pela leitura (Valor::numero): vazio só quando o elemento falta.
double numero_ou_zero(const std::string& texto) {
    return texto.empty() ? 0.0 : formato::ler_numero_estrito(texto).value_or(0.0);
}
std::optional<double> numero_opcional(const std::string& texto) {
    return texto.empty() ? std::nullopt : formato::ler_numero_estrito(texto);
}

// iss_retido continua "Sim"/"Não"; a descrição oficial do tpRetISSQN vai na coluna ao lado.
std::string sim_ou_nao_do_iss(const std::string& codigo) {
    if (codigo == "1") return "Não";
    if (codigo == "2" || codigo == "3") return "Sim";
    return codigo;
}

}  // namespace

DadosNfse linha_da_nota(const NotaNfse& n, std::string arquivo) {
    const PacoteNfse v = pacote_da_nota(n.versao, n.forma_2026_11_24);
    DadosNfse d;
    d.arquivo = std::move(arquivo);
    d.numero_nfse = n.numero_nfse;
    d.situacao = n.situacao_anotada.value_or(std::string());
    d.competencia = n.competencia_anotada;
    d.data_emissao = n.dh_emissao_dps;
    d.data_processamento = n.dh_processamento;
    d.cnpj_emitente = n.emitente.cnpj;
    d.nome_emitente = n.emitente.nome;
    d.cnpj_tomador = n.tomador.cnpj;
    d.nome_tomador = n.tomador.nome;
    d.inscricao_municipal_tomador = n.tomador.inscricao_municipal;
    d.cidade_prestacao = n.local_prestacao;
    d.descricao_servico = formato::colapsar_espacos(n.descricao_servico);
    d.valor_servico = numero_ou_zero(n.valor_servico);
    d.base_calculo = numero_ou_zero(n.base_calculo);
    d.aliquota = numero_ou_zero(n.aliquota);
    d.valor_issqn = numero_ou_zero(n.valor_issqn);
    d.valor_total_retencao = numero_ou_zero(n.total_retencoes);
    d.valor_liquido = numero_ou_zero(n.valor_liquido);
    d.codigo_servico_nacional = n.codigo_trib_nacional;
    d.codigo_servico_municipal = n.codigo_trib_municipal;
    d.status = n.codigo_situacao;

    d.chave_acesso = n.chave;
    d.versao_leiaute = n.versao;
    d.serie_dps = n.serie_dps;
    d.numero_dps = n.numero_dps;
    d.tipo_emitente = descrever_codigo(CodigoNfse::tp_emit, v, n.tipo_emitente);
    d.finalidade_nfse = n.finalidade;
    d.cpf_emitente = n.emitente.cpf;
    d.cpf_tomador = n.tomador.cpf;
    d.iss_retido = sim_ou_nao_do_iss(n.retencao_issqn);
    d.desconto_incondicionado = numero_opcional(n.desconto_incondicionado);
    d.desconto_condicionado = numero_opcional(n.desconto_condicionado);
    d.valor_deducao_reducao = numero_opcional(n.deducoes);
    d.valor_calculado_deducao = numero_opcional(n.calculo_deducoes);
    d.percentual_deducao_reducao = numero_opcional(n.percentual_deducao);
    d.valor_pis = numero_opcional(n.pis);
    d.valor_cofins = numero_opcional(n.cofins);
    d.retencao_pis_cofins = descrever_codigo(CodigoNfse::tp_ret_pis_cofins, v, n.tipo_retencao_pis_cofins);
    d.valor_retido_irrf = numero_opcional(n.irrf);
    d.valor_retido_csll = numero_opcional(n.csll);
    d.valor_retido_cp = numero_opcional(n.contribuicao_previdenciaria);
    d.base_calculo_ibs_cbs = numero_opcional(n.base_ibscbs);
    d.aliquota_ibs_uf = numero_opcional(n.aliquota_efetiva_uf);
    d.aliquota_ibs_mun = numero_opcional(n.aliquota_efetiva_mun);
    d.aliquota_cbs = numero_opcional(n.aliquota_efetiva_cbs);
    d.valor_ibs_uf = numero_opcional(n.valor_ibs_uf);
    d.valor_ibs_mun = numero_opcional(n.valor_ibs_mun);
    d.valor_ibs = numero_opcional(n.valor_ibs_total);
    d.valor_cbs = numero_opcional(n.valor_cbs);
    d.cclasstrib = n.classificacao_tributaria;
    d.retencao_issqn = descrever_codigo(CodigoNfse::tp_ret_issqn, v, n.retencao_issqn);
    d.descricao_status = descrever_codigo(CodigoNfse::c_stat, v, n.codigo_situacao);
    d.manifestacao = n.manifestacao_anotada;
    d.analise_fiscal = n.analise_fiscal_anotada;
    d.bloqueio = n.bloqueio_anotado;
    return d;
}

std::uint64_t notas_lidas_no_processo() {
    return notas_lidas.load(std::memory_order_relaxed);
}

LeituraNfse ler_nfse(std::string_view xml, std::string nome) {
    notas_lidas.fetch_add(1, std::memory_order_relaxed);
    LeituraNfse leitura;
    leitura.arquivo = std::move(nome);
    try {
        NotaNfse nota;
        LeitorNfse leitor(nota);
        percorrer_xml_seguro(xml, leitor);
        if (!leitor.erro().empty()) throw ErroLeitura(leitor.erro());
        nota.tem_ibscbs = leitor.viu(Papel::ibscbs_nfse) || leitor.viu(Papel::ibscbs_dps);
        nota.forma_2026_11_24 = leitor.forma_nova();
        leitura.eh_nfse = leitor.viu_inf_nfse();
        leitura.nfse_na_raiz = leitor.nfse_na_raiz();
        leitura.nota = std::move(nota);
    } catch (...) {
        leitura.motivo = motivo_da(std::current_exception());
    }
    return leitura;
}

LeituraNfse ler_nfse_de_arquivo(const fs::path& arquivo_xml) {
    // Nome como texto UTF-8 válido para a planilha e o log (Latin-1 no Linux vira U+FFFD).
    std::string nome = formato::texto_de_caminho(arquivo_xml.filename());
    std::string conteudo;
    try {
        conteudo = ler_bytes_xml(arquivo_xml);
    } catch (...) {
        LeituraNfse falha;
        falha.arquivo = std::move(nome);
        falha.motivo = motivo_da(std::current_exception());
        return falha;
    }
    return ler_nfse(conteudo, std::move(nome));
}

std::optional<DadosNfse> LeituraNfse::dados() const {
    if (!nota) return std::nullopt;
    return linha_da_nota(*nota, arquivo);
}

std::optional<DadosNfse> ler_nfse_de_memoria(std::string_view xml, const std::string& nome, std::string situacao,
                                             std::string competencia, Registro& registro) {
    LeituraNfse leitura = ler_nfse(xml, formato::utf8_seguro(nome));
    if (!leitura.nota) {
        registro.console("Erro ao processar " + formato::utf8_seguro(nome) + ": " + leitura.motivo);
        return std::nullopt;
    }
    DadosNfse dados = linha_da_nota(*leitura.nota, std::move(leitura.arquivo));
    if (!situacao.empty()) dados.situacao = std::move(situacao);
    if (!competencia.empty()) dados.competencia = std::move(competencia);
    return dados;
}

}  // namespace quorvex
