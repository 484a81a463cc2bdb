// Leitura dos campos do DANFSe: uma tabela de caminhos XPath a partir do primeiro infNFSe, no namespace da NFS-e.
// Os caminhos seguem a coluna "caminho no XML" do item 2.4.5 da NT SE/CGNFS-e nº 008.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>
#include <utility>

#include "conversion/xml_seguro.h"
#include "danfse/danfse.h"
#include "danfse/textos_danfse.h"

namespace quorvex::danfse {

namespace fs = std::filesystem;

namespace {

constexpr const char* NAMESPACE_NFSE = "http://www.sped.fazenda.gov.br/nfse";

struct LiberaContexto {
    void operator()(xmlXPathContext* c) const noexcept { xmlXPathFreeContext(c); }
};
struct LiberaObjeto {
    void operator()(xmlXPathObject* o) const noexcept { xmlXPathFreeObject(o); }
};
struct LiberaTexto {
    void operator()(xmlChar* t) const noexcept { xmlFree(t); }
};
// Texto de um nó (todo o conteúdo de texto dele), vazio quando não há.
std::string conteudo_de(xmlNode* no) {
    std::unique_ptr<xmlChar, LiberaTexto> conteudo(xmlNodeGetContent(no));
    return conteudo ? std::string(reinterpret_cast<const char*>(conteudo.get())) : std::string();
}
using ContextoXPath = std::unique_ptr<xmlXPathContext, LiberaContexto>;
using ObjetoXPath = std::unique_ptr<xmlXPathObject, LiberaObjeto>;

struct Regra {
    std::string DadosDanfse::*campo;
    const char* caminho;  // relativo ao infNFSe; "D/" abrevia n:DPS/n:infDPS/
};

// "D/" (no início ou depois de "(") vira o caminho da DPS dentro da NFS-e.
std::string expandir(std::string_view caminho) {
    std::string texto;
    for (std::size_t i = 0; i < caminho.size(); ++i) {
        const bool inicio = i == 0 || caminho[i - 1] == '(';
        if (inicio && caminho.substr(i, 2) == "D/") {
            texto += "n:DPS/n:infDPS/";
            ++i;
        } else {
            texto += caminho[i];
        }
    }
    return texto;
}

const Regra REGRAS[] = {
    {&DadosDanfse::numero_nfse, "n:nNFSe"},
    {&DadosDanfse::dh_processamento, "n:dhProc"},
    {&DadosDanfse::codigo_situacao, "n:cStat"},
    {&DadosDanfse::municipio_emissao, "n:xLocEmi"},
    {&DadosDanfse::uf_emissao, "n:emit/n:enderNac/n:UF"},
    {&DadosDanfse::ambiente_gerador, "n:ambGer"},
    {&DadosDanfse::local_prestacao, "n:xLocPrestacao"},
    {&DadosDanfse::local_incidencia, "n:xLocIncid"},
    {&DadosDanfse::codigo_local_incidencia, "n:cLocIncid"},
    {&DadosDanfse::descricao_trib_nacional, "n:xTribNac"},
    {&DadosDanfse::descricao_trib_municipal, "n:xTribMun"},
    {&DadosDanfse::beneficio_municipal, "n:valores/n:tpBM"},
    {&DadosDanfse::calculo_bm, "n:valores/n:vCalcBM"},
    {&DadosDanfse::calculo_deducoes, "n:valores/n:vCalcDR"},
    {&DadosDanfse::base_calculo, "n:valores/n:vBC"},
    {&DadosDanfse::aliquota, "n:valores/n:pAliqAplic"},
    {&DadosDanfse::valor_issqn, "n:valores/n:vISSQN"},
    {&DadosDanfse::total_retencoes, "n:valores/n:vTotalRet"},
    {&DadosDanfse::valor_liquido, "n:valores/n:vLiq"},
    {&DadosDanfse::outras_informacoes, "(.//n:xOutInf)[1]"},
    {&DadosDanfse::tipo_ambiente, "D/n:tpAmb"},
    {&DadosDanfse::dh_emissao_dps, "D/n:dhEmi"},
    {&DadosDanfse::serie_dps, "D/n:serie"},
    {&DadosDanfse::numero_dps, "D/n:nDPS"},
    {&DadosDanfse::competencia, "D/n:dCompet"},
    {&DadosDanfse::tipo_emitente, "D/n:tpEmit"},
    // finNFSe: no grupo IBSCBS da DPS (leiaute 1.01) ou direto na DPS, onde versões seguintes o põem.
    {&DadosDanfse::finalidade, "(n:DPS/n:infDPS/n:IBSCBS/n:finNFSe | n:DPS/n:infDPS/n:finNFSe)[1]"},
    {&DadosDanfse::opcao_simples, "D/n:prest/n:regTrib/n:opSimpNac"},
    {&DadosDanfse::regime_apuracao_sn, "D/n:prest/n:regTrib/n:regApTribSN"},
    {&DadosDanfse::regime_especial, "D/n:prest/n:regTrib/n:regEspTrib"},
    {&DadosDanfse::codigo_trib_nacional, "D/n:serv/n:cServ/n:cTribNac"},
    {&DadosDanfse::codigo_trib_municipal, "D/n:serv/n:cServ/n:cTribMun"},
    {&DadosDanfse::codigo_nbs, "D/n:serv/n:cServ/n:cNBS"},
    {&DadosDanfse::descricao_servico, "D/n:serv/n:cServ/n:xDescServ"},
    {&DadosDanfse::pais_prestacao, "D/n:serv/n:locPrest/n:cPaisPrestacao"},
    {&DadosDanfse::codigo_local_prestacao, "D/n:serv/n:locPrest/n:cLocPrestacao"},
    // indDest: no grupo IBSCBS da DPS (leiaute 1.01) ou direto na DPS, como o finNFSe.
    {&DadosDanfse::indicador_destinatario, "(n:DPS/n:infDPS/n:IBSCBS/n:indDest | n:DPS/n:infDPS/n:indDest)[1]"},
    {&DadosDanfse::tributacao_issqn, "D/n:valores/n:trib/n:tribMun/n:tribISSQN"},
    {&DadosDanfse::pais_resultado, "D/n:valores/n:trib/n:tribMun/n:cPaisResult"},
    {&DadosDanfse::tipo_imunidade, "D/n:valores/n:trib/n:tribMun/n:tpImunidade"},
    {&DadosDanfse::tipo_suspensao, "D/n:valores/n:trib/n:tribMun/n:exigSusp/n:tpSusp"},
    {&DadosDanfse::processo_suspensao, "D/n:valores/n:trib/n:tribMun/n:exigSusp/n:nProcesso"},
    {&DadosDanfse::retencao_issqn, "D/n:valores/n:trib/n:tribMun/n:tpRetISSQN"},
    {&DadosDanfse::reducao_bc_bm, "D/n:valores/n:trib/n:tribMun/n:BM/n:vRedBCBM"},
    {&DadosDanfse::deducoes, "D/n:valores/n:vDedRed/n:vDR"},
    {&DadosDanfse::desconto_incondicionado, "D/n:valores/n:vDescCondIncond/n:vDescIncond"},
    {&DadosDanfse::desconto_condicionado, "D/n:valores/n:vDescCondIncond/n:vDescCond"},
    {&DadosDanfse::valor_servico, "D/n:valores/n:vServPrest/n:vServ"},
    {&DadosDanfse::irrf, "D/n:valores/n:trib/n:tribFed/n:vRetIRRF"},
    {&DadosDanfse::contribuicao_previdenciaria, "D/n:valores/n:trib/n:tribFed/n:vRetCP"},
    {&DadosDanfse::csll, "D/n:valores/n:trib/n:tribFed/n:vRetCSLL"},
    {&DadosDanfse::pis, "D/n:valores/n:trib/n:tribFed/n:piscofins/n:vPis"},
    {&DadosDanfse::cofins, "D/n:valores/n:trib/n:tribFed/n:piscofins/n:vCofins"},
    {&DadosDanfse::tipo_retencao_pis_cofins, "D/n:valores/n:trib/n:tribFed/n:piscofins/n:tpRetPisCofins"},
    {&DadosDanfse::indicador_operacao, "D/n:IBSCBS/n:cIndOp"},
    {&DadosDanfse::cst, "D/n:IBSCBS/n:valores/n:trib/n:gIBSCBS/n:CST"},
    {&DadosDanfse::classificacao_tributaria, "D/n:IBSCBS/n:valores/n:trib/n:gIBSCBS/n:cClassTrib"},
    {&DadosDanfse::codigo_localidade_incidencia, "n:IBSCBS/n:cLocalidadeIncid"},
    {&DadosDanfse::nome_localidade_incidencia, "n:IBSCBS/n:xLocalidadeIncid"},
    {&DadosDanfse::reembolso_repasse, "n:IBSCBS/n:valores/n:vCalcReeRepRes"},
    {&DadosDanfse::base_ibscbs, "n:IBSCBS/n:valores/n:vBC"},
    {&DadosDanfse::reducao_aliquota_uf, "n:IBSCBS/n:valores/n:uf/n:pRedAliqUF"},
    {&DadosDanfse::reducao_aliquota_mun, "n:IBSCBS/n:valores/n:mun/n:pRedAliqMun"},
    {&DadosDanfse::reducao_aliquota_cbs, "n:IBSCBS/n:valores/n:fed/n:pRedAliqCBS"},
    {&DadosDanfse::aliquota_ibs_uf, "n:IBSCBS/n:valores/n:uf/n:pIBSUF"},
    {&DadosDanfse::aliquota_ibs_mun, "n:IBSCBS/n:valores/n:mun/n:pIBSMun"},
    {&DadosDanfse::aliquota_efetiva_mun, "n:IBSCBS/n:valores/n:mun/n:pAliqEfetMun"},
    {&DadosDanfse::aliquota_efetiva_uf, "n:IBSCBS/n:valores/n:uf/n:pAliqEfetUF"},
    {&DadosDanfse::aliquota_cbs, "n:IBSCBS/n:valores/n:fed/n:pCBS"},
    {&DadosDanfse::aliquota_efetiva_cbs, "n:IBSCBS/n:valores/n:fed/n:pAliqEfetCBS"},
    {&DadosDanfse::valor_ibs_mun, "n:IBSCBS/n:totCIBS/n:gIBS/n:gIBSMunTot/n:vIBSMun"},
    {&DadosDanfse::valor_ibs_uf, "n:IBSCBS/n:totCIBS/n:gIBS/n:gIBSUFTot/n:vIBSUF"},
    {&DadosDanfse::valor_ibs_total, "n:IBSCBS/n:totCIBS/n:gIBS/n:vIBSTot"},
    {&DadosDanfse::valor_cbs, "n:IBSCBS/n:totCIBS/n:gCBS/n:vCBS"},
    {&DadosDanfse::valor_total_nf, "n:IBSCBS/n:totCIBS/n:vTotNF"},
    // Informações complementares: a NT dá as tags (grupos infoCompl, subst, obra, imovel, atvEvento, gItemPed).
    {&DadosDanfse::info_contribuinte, "(D/descendant::n:xInfComp)[1]"},
    {&DadosDanfse::chave_substituida, "(D/descendant::n:chSubstda)[1]"},
    {&DadosDanfse::documento_referencia, "(D/descendant::n:docRef)[1]"},
    {&DadosDanfse::codigo_obra, "(D/descendant::n:cObra)[1]"},
    {&DadosDanfse::inscricao_imobiliaria, "(D/descendant::n:inscImobFisc)[1]"},
    {&DadosDanfse::codigo_evento, "(D/descendant::n:idAtvEvt)[1]"},
    {&DadosDanfse::documento_tecnico, "(D/descendant::n:idDocTec)[1]"},
    {&DadosDanfse::numero_pedido, "(D/descendant::n:xPed)[1]"},
    {&DadosDanfse::item_pedido, "(D/descendant::n:xItemPed)[1]"},
    {&DadosDanfse::total_trib_federal, "(D/n:valores/n:trib/n:totTrib/descendant::n:vTotTribFed)[1]"},
    {&DadosDanfse::total_trib_estadual, "(D/n:valores/n:trib/n:totTrib/descendant::n:vTotTribEst)[1]"},
    {&DadosDanfse::total_trib_municipal, "(D/n:valores/n:trib/n:totTrib/descendant::n:vTotTribMun)[1]"},
    {&DadosDanfse::percentual_trib_federal, "(D/n:valores/n:trib/n:totTrib/descendant::n:pTotTribFed)[1]"},
    {&DadosDanfse::percentual_trib_estadual, "(D/n:valores/n:trib/n:totTrib/descendant::n:pTotTribEst)[1]"},
    {&DadosDanfse::percentual_trib_municipal, "(D/n:valores/n:trib/n:totTrib/descendant::n:pTotTribMun)[1]"},
    {&DadosDanfse::percentual_trib_simples, "(D/n:valores/n:trib/n:totTrib/descendant::n:pTotTribSN)[1]"},
};

struct RegraPessoa {
    std::string PessoaDanfse::*campo;
    const char* caminho;  // relativo ao grupo da pessoa
};

const RegraPessoa REGRAS_PESSOA[] = {
    {&PessoaDanfse::cnpj, "n:CNPJ"},
    {&PessoaDanfse::cpf, "n:CPF"},
    {&PessoaDanfse::nif, "n:NIF"},
    {&PessoaDanfse::inscricao_municipal, "n:IM"},
    {&PessoaDanfse::telefone, "n:fone"},
    {&PessoaDanfse::nome, "n:xNome"},
    {&PessoaDanfse::email, "n:email"},
    // end (DPS) ou enderNac (emit do infNFSe)
    {&PessoaDanfse::logradouro, "(n:end/n:xLgr | n:enderNac/n:xLgr)[1]"},
    {&PessoaDanfse::numero, "(n:end/n:nro | n:enderNac/n:nro)[1]"},
    {&PessoaDanfse::complemento, "(n:end/n:xCpl | n:enderNac/n:xCpl)[1]"},
    {&PessoaDanfse::bairro, "(n:end/n:xBairro | n:enderNac/n:xBairro)[1]"},
    {&PessoaDanfse::codigo_municipio, "(n:end/n:endNac/n:cMun | n:enderNac/n:cMun)[1]"},
    {&PessoaDanfse::uf, "n:enderNac/n:UF"},
    {&PessoaDanfse::cep, "(n:end/n:endNac/n:CEP | n:enderNac/n:CEP)[1]"},
    {&PessoaDanfse::codigo_postal_exterior, "n:end/n:endExt/n:cEndPost"},
    {&PessoaDanfse::cidade_exterior, "n:end/n:endExt/n:xCidade"},
};

class Consulta {
  public:
    Consulta(xmlDoc* doc, xmlNode* inf_nfse) : contexto_(xmlXPathNewContext(doc)), inf_nfse_(inf_nfse) {
        if (!contexto_ || xmlXPathRegisterNs(contexto_.get(), BAD_CAST "n", BAD_CAST NAMESPACE_NFSE) != 0)
            throw ErroDanfse(texto::ERRO_XPATH);
    }

    // Nós do caminho a partir do nó dado (o infNFSe quando nulo).
    ObjetoXPath avaliar(const std::string& caminho, xmlNode* no = nullptr) {
        contexto_->node = no ? no : inf_nfse_;
        ObjetoXPath objeto(xmlXPathEvalExpression(BAD_CAST caminho.c_str(), contexto_.get()));
        if (!objeto) throw ErroDanfse(texto::ERRO_XPATH);
        return objeto;
    }

    xmlNode* primeiro(const std::string& caminho, xmlNode* no = nullptr) {
        auto objeto = avaliar(caminho, no);
        const xmlNodeSet* nos = objeto->nodesetval;
        return nos && nos->nodeNr > 0 ? nos->nodeTab[0] : nullptr;
    }

    std::string texto(const std::string& caminho, xmlNode* no = nullptr) {
        xmlNode* achado = primeiro(caminho, no);
        return achado ? conteudo_de(achado) : std::string();
    }

  private:
    ContextoXPath contexto_;
    xmlNode* inf_nfse_;
};

bool eh_elemento_nfse(const xmlNode* no, std::string_view nome) {
    return no && no->type == XML_ELEMENT_NODE && no->ns && no->ns->href &&
           std::string_view(reinterpret_cast<const char*>(no->ns->href)) == NAMESPACE_NFSE &&
           std::string_view(reinterpret_cast<const char*>(no->name)) == nome;
}

PessoaDanfse ler_pessoa(Consulta& consulta, const std::string& caminho) {
    PessoaDanfse pessoa;
    xmlNode* grupo = consulta.primeiro(caminho);
    if (!grupo) return pessoa;
    pessoa.presente = true;
    for (const auto& regra : REGRAS_PESSOA) pessoa.*regra.campo = consulta.texto(regra.caminho, grupo);
    return pessoa;
}

// Quando o prestador é o emitente (tpEmit 1 ou ausente), o que falta no grupo prest da DPS vem do emit da NFS-e.
void completar_com_emitente(DadosDanfse& dados, const PessoaDanfse& emitente) {
    if (!emitente.presente || !(dados.tipo_emitente.empty() || dados.tipo_emitente == "1")) return;
    dados.prestador.presente = true;
    for (const auto& regra : REGRAS_PESSOA)
        if ((dados.prestador.*regra.campo).empty()) dados.prestador.*regra.campo = emitente.*regra.campo;
}

std::optional<std::string> situacao_anotada(xmlNode* raiz) {
    for (xmlNode* filho = raiz->children; filho; filho = filho->next) {
        if (filho->type != XML_ELEMENT_NODE || filho->ns) continue;
        if (std::string_view(reinterpret_cast<const char*>(filho->name)) != "Situacao") continue;
        return conteudo_de(filho);
    }
    return std::nullopt;
}

xmlNode* primeiro_inf_nfse(xmlNode* raiz) {
    for (xmlNode* filho = raiz->children; filho; filho = filho->next)
        if (eh_elemento_nfse(filho, "infNFSe")) return filho;
    return nullptr;
}

DadosDanfse ler_documento(xmlDoc* doc) {
    xmlNode* raiz = xmlDocGetRootElement(doc);
    xmlNode* inf_nfse = eh_elemento_nfse(raiz, "NFSe") ? primeiro_inf_nfse(raiz) : nullptr;
    if (!inf_nfse) throw ErroDanfse(texto::NAO_E_NFSE);

    DadosDanfse dados;
    Consulta consulta(doc, inf_nfse);
    for (const auto& regra : REGRAS) dados.*regra.campo = consulta.texto(expandir(regra.caminho));
    std::string id = consulta.texto("@Id");
    dados.chave = id.rfind("NFS", 0) == 0 ? id.substr(3) : id;
    dados.situacao_anotada = situacao_anotada(raiz);
    std::unique_ptr<xmlChar, LiberaTexto> versao(xmlGetNoNsProp(raiz, BAD_CAST "versao"));
    if (versao) dados.versao = reinterpret_cast<const char*>(versao.get());

    dados.prestador = ler_pessoa(consulta, "n:DPS/n:infDPS/n:prest");
    dados.tomador = ler_pessoa(consulta, "n:DPS/n:infDPS/n:toma");
    dados.intermediario = ler_pessoa(consulta, "n:DPS/n:infDPS/n:interm");
    dados.destinatario = ler_pessoa(consulta, "(n:DPS/n:infDPS/n:IBSCBS/n:dest | n:DPS/n:infDPS/n:dest)[1]");
    completar_com_emitente(dados, ler_pessoa(consulta, "n:emit"));
    dados.tem_ibscbs = consulta.primeiro("n:IBSCBS | n:DPS/n:infDPS/n:IBSCBS") != nullptr;
    return dados;
}

}  // namespace

DadosDanfse ler_dados_danfse(std::string_view conteudo_xml) {
    try {
        auto doc = analisar_xml_seguro(conteudo_xml);
        return ler_documento(doc.get());
    } catch (const ErroXml& e) {
        throw ErroDanfse(std::string(texto::XML_ILEGIVEL) + e.what());
    }
}

DadosDanfse ler_dados_danfse(const fs::path& arquivo_xml) {
    try {
        return ler_dados_danfse(std::string_view(ler_bytes_xml(arquivo_xml)));
    } catch (const ErroXml& e) {
        throw ErroDanfse(std::string(texto::XML_ILEGIVEL) + e.what());
    }
}

}  // namespace quorvex::danfse
