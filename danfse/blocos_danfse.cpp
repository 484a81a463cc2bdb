#include "danfse/blocos_danfse.h"

#include <QString>
#include <optional>

#include "conversion/codigos_nfse.h"
#include "conversion/eventos_da_nota.h"
#include "conversion/formatos.h"
#include "danfse/formato_danfse.h"
#include "danfse/textos_danfse.h"

namespace quorvex::danfse::interno {

namespace fmt = quorvex::danfse::formato;
using std::string;

namespace {

// Nome do lugar (quando o XML o traz), a UF pelos dois primeiros dígitos do código IBGE e o país.
string lugar(std::string_view nome, const string& codigo_ibge, std::string_view pais) {
    return fmt::ou_traco(fmt::juntar({nome, uf_do_codigo_ibge(codigo_ibge), pais}, " / "));
}

// Soma dos valores presentes; vazio quando nenhum está presente ou algum não é número.
string soma(std::initializer_list<const string*> valores) {
    double total = 0;
    bool algum = false;
    for (const string* v : valores) {
        if (v->empty()) continue;
        const auto numero = quorvex::formato::ler_numero_estrito(*v);
        if (!numero) return {};
        total += *numero;
        algum = true;
    }
    return algum ? fmt::moeda(quorvex::formato::texto_do_double(total)) : fmt::TRACO;
}

PessoaNfse const& pessoa(const NotaNfse& d, Papel papel) {
    switch (papel) {
        case Papel::prestador:
            return d.prestador;
        case Papel::tomador:
            return d.tomador;
        case Papel::destinatario:
            return d.destinatario;
        case Papel::intermediario:
            return d.intermediario;
    }
    return d.prestador;
}

string municipio(const NotaNfse& d, Papel papel, const PessoaNfse& p) {
    if (!p.cidade_exterior.empty()) return p.cidade_exterior;
    // O nome do município só está no XML para o emitente (xLocEmi); para os demais, a UF do código IBGE (que sai
    // também na célula ao lado): não há aqui uma tabela oficial de nomes de municípios.
    if (papel == Papel::prestador && (d.tipo_emitente.empty() || d.tipo_emitente == "1"))
        return fmt::ou_traco(fmt::juntar({d.municipio_emissao, d.emitente.uf}, " / "));
    return fmt::ou_traco(p.uf.empty() ? uf_do_codigo_ibge(p.codigo_municipio) : p.uf);
}

}  // namespace

// A descrição oficial do código na versão da nota; código desconhecido sai como veio, ausente como "-".
string descrever(const NotaNfse& d, CodigoNfse tabela, const string& codigo) {
    return fmt::ou_traco(descrever_codigo(tabela, pacote_da_nota(d.versao, d.forma_2026_11_24),
                                          quorvex::formato::colapsar_espacos(codigo)));
}

namespace {

string situacao_sem_eventos(const NotaNfse& d, std::string_view situacao) {
    const string anotada = quorvex::formato::colapsar_espacos(situacao);
    const QString minusculas = QString::fromStdString(anotada).toLower();
    if (minusculas.contains(QStringLiteral("cancelad"))) return texto::SITUACAO_CANCELADA;
    if (minusculas.contains(QStringLiteral("substituíd"))) return texto::SITUACAO_SUBSTITUIDA;
    const string status = quorvex::formato::colapsar_espacos(d.codigo_situacao);
    const string do_status =
        status.empty() ? string()
                       : descrever_codigo(CodigoNfse::c_stat, pacote_da_nota(d.versao, d.forma_2026_11_24), status);
    if (anotada.empty())
        return do_status.empty() ? texto::SITUACAO_NAO_CONFERIDA
                                 : string(texto::SITUACAO_NAO_CONFERIDA) + " – " + do_status;
    // cStat fora da tabela da versão: vale a anotação, com o código ao lado.
    if (do_status.empty() || do_status == status) return status.empty() ? anotada : anotada + " (" + status + ")";
    return do_status;
}

}  // namespace

// A nota ainda vale enquanto o pedido de cancelamento está em análise fiscal; a linha diz isso.
string situacao_exibida(const NotaNfse& d, std::string_view situacao) {
    string exibida = situacao_sem_eventos(d, situacao);
    const bool encerrada = exibida == texto::SITUACAO_CANCELADA || exibida == texto::SITUACAO_SUBSTITUIDA;
    if (!encerrada && quorvex::eventos_da_nota::em_analise(d.analise_fiscal_anotada)) return texto::EM_ANALISE_FISCAL;
    return exibida;
}

std::vector<Linha> linhas_identificacao(const NotaNfse& d, const string& situacao) {
    return {
        {{0, 3, texto::CHAVE, fmt::ou_traco(d.chave)}},
        {{0, 1, texto::NUMERO, fmt::ou_traco(d.numero_nfse)},
         {1, 1, texto::COMPETENCIA, fmt::data(d.competencia)},
         {2, 1, texto::DH_NFSE, fmt::data_hora(d.dh_processamento)}},
        {{0, 1, texto::NUMERO_DPS, fmt::ou_traco(d.numero_dps)},
         {1, 1, texto::SERIE_DPS, fmt::ou_traco(d.serie_dps)},
         {2, 1, texto::DH_DPS, fmt::data_hora(d.dh_emissao_dps)}},
        {{0, 1, texto::EMITENTE, descrever(d, CodigoNfse::tp_emit, d.tipo_emitente), true},
         {1, 1, texto::SITUACAO, situacao_exibida(d, situacao)},
         {2, 1, texto::FINALIDADE, descrever(d, CodigoNfse::fin_nfse, d.finalidade)}},
    };
}

NotaNfse com_prestador_completo(const NotaNfse& d) {
    NotaNfse nota = d;
    const PessoaNfse& emitente = d.emitente;
    if (!emitente.presente || !(d.tipo_emitente.empty() || d.tipo_emitente == "1")) return nota;
    PessoaNfse& p = nota.prestador;
    p.presente = true;
    for (auto campo :
         {&PessoaNfse::cnpj, &PessoaNfse::cpf, &PessoaNfse::nif, &PessoaNfse::inscricao_municipal,
          &PessoaNfse::telefone, &PessoaNfse::nome, &PessoaNfse::email, &PessoaNfse::logradouro, &PessoaNfse::numero,
          &PessoaNfse::complemento, &PessoaNfse::bairro, &PessoaNfse::codigo_municipio, &PessoaNfse::uf,
          &PessoaNfse::cep, &PessoaNfse::codigo_postal_exterior, &PessoaNfse::cidade_exterior})
        if ((p.*campo).empty()) p.*campo = emitente.*campo;
    return nota;
}

std::vector<Linha> linhas_pessoa(const NotaNfse& d, Papel papel) {
    const PessoaNfse& p = pessoa(d, papel);
    const bool com_inscricao = papel != Papel::destinatario;
    std::vector<Linha> linhas = {
        {{1, 1, texto::DOCUMENTO, fmt::documento(p.cnpj, p.cpf, p.nif)},
         com_inscricao ? Celula{2, 1, texto::INSCRICAO, fmt::ou_traco(p.inscricao_municipal)} : Celula{2, 1, "", ""},
         {3, 1, texto::TELEFONE, fmt::telefone(p.telefone)}},
        {{0, 2, texto::NOME, fmt::ou_traco(p.nome)},
         {2, 1, texto::MUNICIPIO_UF, municipio(d, papel, p)},
         {3, 1, texto::IBGE_CEP,
          fmt::ou_traco(
              fmt::juntar({p.codigo_municipio, p.cep.empty() ? p.codigo_postal_exterior : fmt::cep(p.cep)}, " / "))}},
        {{0, 2, texto::ENDERECO, fmt::ou_traco(fmt::juntar({p.logradouro, p.numero, p.complemento, p.bairro}, ", "))},
         {2, 2, texto::EMAIL, fmt::ou_traco(p.email)}},
    };
    if (papel == Papel::prestador)
        // Duas colunas cada: as descrições do esquema são longas.
        linhas.push_back({{0, 2, texto::SIMPLES, descrever(d, CodigoNfse::op_simp_nac, d.opcao_simples)},
                          {2, 2, texto::REGIME_SN, descrever(d, CodigoNfse::reg_ap_trib_sn, d.regime_apuracao_sn)}});
    return linhas;
}

std::vector<Linha> linhas_servico(const NotaNfse& d) {
    const string codigo = fmt::juntar({fmt::codigo_tributacao(d.codigo_trib_nacional), d.codigo_trib_municipal}, " / ");
    return {{{1, 1, texto::CODIGO_TRIB, codigo},
             {2, 1, texto::NBS, fmt::codigo_nbs(d.codigo_nbs)},
             {3, 1, texto::LOCAL_PRESTACAO, lugar(d.local_prestacao, d.codigo_local_prestacao, d.pais_prestacao)}}};
}

string descricao_tributacao(const NotaNfse& d) {
    return fmt::ou_traco(d.descricao_trib_municipal.empty() ? d.descricao_trib_nacional : d.descricao_trib_municipal);
}

std::vector<Linha> linhas_issqn(const NotaNfse& d) {
    std::vector<Linha> linhas = {
        {{1, 1, texto::TRIB_ISSQN, descrever(d, CodigoNfse::trib_issqn, d.tributacao_issqn)},
         {2, 2, texto::LOCAL_INCIDENCIA, lugar(d.local_incidencia, d.codigo_local_incidencia, d.pais_resultado)}}};
    // Linhas opcionais (regimes e benefício): só quando algum campo delas está no XML.
    if (!(d.regime_especial.empty() && d.tipo_imunidade.empty() && d.tipo_suspensao.empty() &&
          d.processo_suspensao.empty()))
        linhas.push_back({{0, 1, texto::REGIME_ESPECIAL, descrever(d, CodigoNfse::reg_esp_trib, d.regime_especial)},
                          {1, 1, texto::IMUNIDADE, descrever(d, CodigoNfse::tp_imunidade, d.tipo_imunidade)},
                          {2, 1, texto::SUSPENSAO, descrever(d, CodigoNfse::tp_susp, d.tipo_suspensao)},
                          {3, 1, texto::PROCESSO, fmt::ou_traco(d.processo_suspensao)}});
    const string& bm = d.calculo_bm.empty() ? d.reducao_bc_bm : d.calculo_bm;
    const string& deducoes = d.deducoes.empty() ? d.calculo_deducoes : d.deducoes;
    if (!(d.beneficio_municipal.empty() && bm.empty() && deducoes.empty() && d.desconto_incondicionado.empty()))
        linhas.push_back({{0, 1, texto::BENEFICIO, descrever(d, CodigoNfse::tp_bm, d.beneficio_municipal)},
                          {1, 1, texto::CALCULO_BM, fmt::moeda(bm)},
                          {2, 1, texto::DEDUCOES, fmt::moeda(deducoes)},
                          {3, 1, texto::DESCONTO_INCOND, fmt::moeda(d.desconto_incondicionado)}});
    linhas.push_back({{0, 1, texto::BC_ISSQN, fmt::moeda(d.base_calculo)},
                      {1, 1, texto::ALIQUOTA, fmt::percentual(d.aliquota)},
                      {2, 1, texto::RETENCAO_ISSQN, descrever(d, CodigoNfse::tp_ret_issqn, d.retencao_issqn)},
                      {3, 1, texto::ISSQN_APURADO, fmt::moeda(d.valor_issqn)}});
    return linhas;
}

std::vector<Linha> linhas_federal(const NotaNfse& d) {
    // tpRetPisCofins (TSTipoRetPISCofins, 0 a 9): o PIS e a COFINS retidos somam às contribuições retidas; os não
    // retidos são débito de apuração própria. vRetCSLL já é, pelo nome, a CSLL retida. Código desconhecido: PIS e
    // COFINS ficam nas linhas próprias, como vieram, sem somar nada em dobro.
    const RetencaoPisCofins ret = retencao_pis_cofins(quorvex::formato::colapsar_espacos(d.tipo_retencao_pis_cofins));
    static const string vazio;
    const string& pis_retido = ret.pis_retido ? d.pis : vazio;
    const string& cofins_retido = ret.cofins_retido ? d.cofins : vazio;
    std::vector<Linha> linhas = {{{1, 1, texto::IRRF, fmt::moeda(d.irrf)},
                                  {2, 1, texto::CP, fmt::moeda(d.contribuicao_previdenciaria)},
                                  {3, 1, texto::CONTRIB_RETIDAS, soma({&d.csll, &pis_retido, &cofins_retido})}}};
    // PIS e COFINS próprios: só para competência até o fim de 2026.
    const bool ate_2026 = d.competencia.size() < 4 || d.competencia.substr(0, 4) <= "2026";
    if (ate_2026)
        linhas.push_back({{0, 1, texto::PIS, ret.pis_retido ? fmt::moeda("0") : fmt::moeda(d.pis)},
                          {1, 1, texto::COFINS, ret.cofins_retido ? fmt::moeda("0") : fmt::moeda(d.cofins)},
                          {2, 2, texto::DESCRICAO_CONTRIB,
                           descrever(d, CodigoNfse::tp_ret_pis_cofins, d.tipo_retencao_pis_cofins)}});
    return linhas;
}

std::vector<Linha> linhas_ibscbs(const NotaNfse& d) {
    const string exclusoes =
        d.tem_ibscbs ? soma({&d.desconto_incondicionado, &d.reembolso_repasse, &d.valor_issqn, &d.pis, &d.cofins})
                     : fmt::TRACO;
    auto pct = [](const string& v) { return v.empty() ? string() : fmt::percentual(v); };
    return {
        {{1, 1, texto::CST, fmt::ou_traco(fmt::juntar({d.cst, d.classificacao_tributaria}, " / "))},
         {2, 2, texto::INDICADOR_OPERACAO,
          fmt::ou_traco(fmt::juntar({d.indicador_operacao, d.codigo_localidade_incidencia, d.nome_localidade_incidencia,
                                     uf_do_codigo_ibge(d.codigo_localidade_incidencia)},
                                    " / "))}},
        {{0, 1, texto::EXCLUSOES, exclusoes},
         {1, 1, texto::BC_APOS, fmt::moeda(d.base_ibscbs)},
         {2, 1, texto::RED_ALIQUOTA,
          fmt::ou_traco(fmt::juntar(
              {pct(d.reducao_aliquota_uf), pct(d.reducao_aliquota_mun), pct(d.reducao_aliquota_cbs)}, " / "))},
         {3, 1, texto::ALIQ_IBS, fmt::ou_traco(fmt::juntar({pct(d.aliquota_ibs_uf), pct(d.aliquota_ibs_mun)}, " / "))}},
        {{0, 1, texto::EFETIVA_MUN, fmt::percentual(d.aliquota_efetiva_mun)},
         {1, 1, texto::VALOR_MUN, fmt::moeda(d.valor_ibs_mun)},
         {2, 1, texto::EFETIVA_UF, fmt::percentual(d.aliquota_efetiva_uf)},
         {3, 1, texto::VALOR_UF, fmt::moeda(d.valor_ibs_uf)}},
        {{0, 1, texto::VALOR_IBS, fmt::moeda(d.valor_ibs_total)},
         {1, 1, texto::ALIQ_CBS, fmt::percentual(d.aliquota_cbs)},
         {2, 1, texto::EFETIVA_CBS, fmt::percentual(d.aliquota_efetiva_cbs)},
         {3, 1, texto::VALOR_CBS, fmt::moeda(d.valor_cbs)}},
    };
}

std::vector<Linha> linhas_totais(const NotaNfse& d) {
    return {
        {{1, 1, texto::VALOR_SERVICO, fmt::moeda(d.valor_servico)},
         {2, 1, texto::DESCONTO_INCOND, fmt::moeda(d.desconto_incondicionado)},
         {3, 1, texto::DESCONTO_COND, fmt::moeda(d.desconto_condicionado)}},
        {{0, 1, texto::TOTAL_RETENCOES, fmt::moeda(d.total_retencoes)},
         {1, 1, texto::VALOR_LIQUIDO, fmt::moeda(d.valor_liquido)},
         {2, 1, texto::TOTAL_IBSCBS, soma({&d.valor_ibs_total, &d.valor_cbs})},
         {3, 1, texto::LIQUIDO_IBSCBS, fmt::moeda(d.valor_total_nf), true}},
    };
}

string informacoes_complementares(const NotaNfse& d) {
    const std::pair<const char*, const string*> partes[] = {
        {texto::INF_CONT, &d.info_contribuinte},
        {texto::NFSE_SUBST, &d.chave_substituida},
        {texto::DOC_REF, &d.documento_referencia},
        {texto::COD_OBRA, &d.codigo_obra},
        {texto::INSC_IMOB, &d.inscricao_imobiliaria},
        {texto::COD_EVT, &d.codigo_evento},
        {texto::DOC_TEC, &d.documento_tecnico},
        {texto::NUM_PED, &d.numero_pedido},
        {texto::ITEM_PED, &d.item_pedido},
        {texto::INF_MUN, &d.outras_informacoes},
    };
    string saida;
    for (const auto& [rotulo, valor] : partes) {
        const string limpo = quorvex::formato::colapsar_espacos(*valor);
        if (limpo.empty()) continue;
        saida += (saida.empty() ? "" : " | ") + string(rotulo) + limpo;
    }
    // Totais aproximados (obrigatórios): em valores quando o XML os traz; senão, em percentuais.
    const bool em_valores =
        !(d.total_trib_federal.empty() && d.total_trib_estadual.empty() && d.total_trib_municipal.empty());
    auto valor = [&](const string& reais, const string& pct) {
        return em_valores ? fmt::moeda(reais) : fmt::percentual(pct);
    };
    const string totais = string(texto::TOTAIS_APROXIMADOS) +
                          "Federais: " + valor(d.total_trib_federal, d.percentual_trib_federal) +
                          " ; Estaduais: " + valor(d.total_trib_estadual, d.percentual_trib_estadual) +
                          " ; Municipais: " + valor(d.total_trib_municipal, d.percentual_trib_municipal);
    return saida.empty() ? totais : saida + " | " + totais;
}

}  // namespace quorvex::danfse::interno
