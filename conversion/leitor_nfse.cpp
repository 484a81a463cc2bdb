#include "conversion/leitor_nfse.h"

#include <array>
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
    // Grupos dos campos novos: cada um é o primeiro filho de tal nome do elemento de tal papel.
    valores_dps,
    desc_cond_incond,
    ded_red,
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
    total
};

// Caminhos do leiaute 1.01 (tiposComplexos_v1.01.xsd): o filho "nome" do elemento de papel "pai" recebe "papel".
struct Filho {
    Papel pai;
    std::string_view nome;
    Papel papel;
};
constexpr Filho FILHOS[] = {
    {Papel::inf_dps, "valores", Papel::valores_dps},
    {Papel::valores_dps, "vDescCondIncond", Papel::desc_cond_incond},
    {Papel::valores_dps, "vDedRed", Papel::ded_red},
    {Papel::valores_dps, "trib", Papel::trib_dps},
    {Papel::trib_dps, "tribMun", Papel::trib_mun},
    {Papel::trib_dps, "tribFed", Papel::trib_fed},
    {Papel::trib_fed, "piscofins", Papel::piscofins},
    {Papel::inf_dps, "IBSCBS", Papel::ibscbs_dps},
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
};

// Como o texto do elemento vira o campo: texto como veio, número estrito (0.0 quando falta), número opcional
// (vazio quando falta), ou descrição (obrigatória, espaços colapsados).
enum class Valor : unsigned char { texto, numero, opcional, descricao };

// Um campo do registro: o filho "nome" do elemento de papel "pai" (filho sem namespace quando o pai é a raiz, do
// namespace da NFS-e nos outros casos) e o membro de DadosNfse que recebe o valor. Vale o primeiro encontrado.
struct Regra {
    Papel pai;
    std::string_view nome;
    Valor valor;
    std::string DadosNfse::*texto = nullptr;
    double DadosNfse::*numero = nullptr;
    std::optional<double> DadosNfse::*opcional = nullptr;
};

constexpr Regra texto(Papel pai, std::string_view nome, std::string DadosNfse::*membro) {
    return {pai, nome, Valor::texto, membro, nullptr, nullptr};
}
constexpr Regra numero(Papel pai, std::string_view nome, double DadosNfse::*membro) {
    return {pai, nome, Valor::numero, nullptr, membro, nullptr};
}
constexpr Regra opcional(Papel pai, std::string_view nome, std::optional<double> DadosNfse::*membro) {
    return {pai, nome, Valor::opcional, nullptr, nullptr, membro};
}

constexpr Regra REGRAS[] = {
    texto(Papel::raiz, "Situacao", &DadosNfse::situacao),
    texto(Papel::raiz, "Competencia", &DadosNfse::competencia),
    texto(Papel::inf_nfse, "nNFSe", &DadosNfse::numero_nfse),
    texto(Papel::inf_nfse, "xLocPrestacao", &DadosNfse::cidade_prestacao),
    texto(Papel::inf_nfse, "cStat", &DadosNfse::status),
    texto(Papel::inf_nfse, "dhProc", &DadosNfse::data_processamento),
    texto(Papel::emit, "CNPJ", &DadosNfse::cnpj_emitente),
    texto(Papel::emit, "CPF", &DadosNfse::cpf_emitente),
    texto(Papel::emit, "xNome", &DadosNfse::nome_emitente),
    numero(Papel::valores_nota, "vBC", &DadosNfse::base_calculo),
    numero(Papel::valores_nota, "pAliqAplic", &DadosNfse::aliquota),
    numero(Papel::valores_nota, "vISSQN", &DadosNfse::valor_issqn),
    numero(Papel::valores_nota, "vTotalRet", &DadosNfse::valor_total_retencao),
    numero(Papel::valores_nota, "vLiq", &DadosNfse::valor_liquido),
    opcional(Papel::valores_nota, "vCalcDR", &DadosNfse::valor_calculado_deducao),
    texto(Papel::inf_dps, "dhEmi", &DadosNfse::data_emissao),
    texto(Papel::inf_dps, "serie", &DadosNfse::serie_dps),
    texto(Papel::inf_dps, "nDPS", &DadosNfse::numero_dps),
    texto(Papel::inf_dps, "tpEmit", &DadosNfse::tipo_emitente),
    texto(Papel::toma, "CNPJ", &DadosNfse::cnpj_tomador),
    texto(Papel::toma, "CPF", &DadosNfse::cpf_tomador),
    texto(Papel::toma, "xNome", &DadosNfse::nome_tomador),
    texto(Papel::toma, "IM", &DadosNfse::inscricao_municipal_tomador),
    texto(Papel::c_serv, "cTribNac", &DadosNfse::codigo_servico_nacional),
    texto(Papel::c_serv, "cTribMun", &DadosNfse::codigo_servico_municipal),
    {Papel::c_serv, "xDescServ", Valor::descricao, &DadosNfse::descricao_servico},
    numero(Papel::v_serv_prest, "vServ", &DadosNfse::valor_servico),
    opcional(Papel::desc_cond_incond, "vDescIncond", &DadosNfse::desconto_incondicionado),
    opcional(Papel::desc_cond_incond, "vDescCond", &DadosNfse::desconto_condicionado),
    opcional(Papel::ded_red, "vDR", &DadosNfse::valor_deducao_reducao),
    texto(Papel::trib_mun, "tpRetISSQN", &DadosNfse::iss_retido),
    opcional(Papel::piscofins, "vPis", &DadosNfse::valor_pis),
    opcional(Papel::piscofins, "vCofins", &DadosNfse::valor_cofins),
    texto(Papel::piscofins, "tpRetPisCofins", &DadosNfse::retencao_pis_cofins),
    opcional(Papel::trib_fed, "vRetCP", &DadosNfse::valor_retido_cp),
    opcional(Papel::trib_fed, "vRetIRRF", &DadosNfse::valor_retido_irrf),
    opcional(Papel::trib_fed, "vRetCSLL", &DadosNfse::valor_retido_csll),
    texto(Papel::ibscbs_dps, "finNFSe", &DadosNfse::finalidade_nfse),
    texto(Papel::g_ibscbs, "cClassTrib", &DadosNfse::cclasstrib),
    opcional(Papel::valores_ibscbs_nfse, "vBC", &DadosNfse::base_calculo_ibs_cbs),
    opcional(Papel::uf, "pAliqEfetUF", &DadosNfse::aliquota_ibs_uf),
    opcional(Papel::mun, "pAliqEfetMun", &DadosNfse::aliquota_ibs_mun),
    opcional(Papel::fed, "pAliqEfetCBS", &DadosNfse::aliquota_cbs),
    opcional(Papel::g_ibs, "vIBSTot", &DadosNfse::valor_ibs),
    opcional(Papel::g_ibs_uf_tot, "vIBSUF", &DadosNfse::valor_ibs_uf),
    opcional(Papel::g_ibs_mun_tot, "vIBSMun", &DadosNfse::valor_ibs_mun),
    opcional(Papel::g_cbs, "vCBS", &DadosNfse::valor_cbs),
};
constexpr std::size_t TOTAL_REGRAS = std::size(REGRAS);
constexpr std::size_t NENHUMA = TOTAL_REGRAS;
constexpr std::size_t TOTAL_PAPEIS = static_cast<std::size_t>(Papel::total);

// As regras agrupadas pelo papel do pai, na ordem da tabela: cada elemento só compara o nome com as do seu pai.
struct RegrasPorPapel {
    std::array<std::size_t, TOTAL_REGRAS> regras{};
    std::array<std::size_t, TOTAL_PAPEIS + 1> inicio{};
};
constexpr RegrasPorPapel agrupar_regras() {
    RegrasPorPapel g;
    std::size_t n = 0;
    for (std::size_t p = 0; p < TOTAL_PAPEIS; ++p) {
        g.inicio[p] = n;
        for (std::size_t r = 0; r < TOTAL_REGRAS; ++r)
            if (static_cast<std::size_t>(REGRAS[r].pai) == p) g.regras[n++] = r;
    }
    g.inicio[TOTAL_PAPEIS] = n;
    return g;
}
constexpr RegrasPorPapel POR_PAPEL = agrupar_regras();

// Códigos do leiaute mostrados por extenso, pelas tabelas oficiais (codigos_nfse.h) na versão da nota; um código
// fora da tabela fica como veio. iss_retido continua "Sim"/"Não" e ganha ao lado a descrição oficial; o status (uma
// das 22 colunas de sempre) fica como código e ganha a descrição numa coluna nova.
struct SimNao {
    std::string_view codigo, texto;
};
constexpr SimNao ISS_RETIDO[] = {{"1", "Não"}, {"2", "Sim"}, {"3", "Sim"}};

void traduzir_codigos(DadosNfse& dados) {
    const std::string& versao = dados.versao_leiaute;
    dados.retencao_issqn = descrever_codigo(CodigoNfse::tp_ret_issqn, versao, dados.iss_retido);
    dados.descricao_status = descrever_codigo(CodigoNfse::c_stat, versao, dados.status);
    dados.tipo_emitente = descrever_codigo(CodigoNfse::tp_emit, versao, dados.tipo_emitente);
    dados.retencao_pis_cofins = descrever_codigo(CodigoNfse::tp_ret_pis_cofins, versao, dados.retencao_pis_cofins);
    for (const SimNao& t : ISS_RETIDO)
        if (dados.iss_retido == t.codigo) {
            dados.iss_retido = std::string(t.texto);
            break;
        }
}

// "NFS" + 50 dígitos (TSIdNFSe): a chave de acesso são os 50 dígitos.
std::string chave_do_id(std::string_view id) {
    if (id.size() == 53 && id.substr(0, 3) == "NFS") return std::string(id.substr(3));
    return std::string(id);
}

// Lê o registro em fluxo (SAX), com as mesmas regras de uma busca na árvore: "o primeiro X" é o primeiro em ordem
// de documento abaixo da raiz, "filho de" é o primeiro filho direto, e o texto de um elemento é o que vem antes do
// seu primeiro filho elemento.
class LeitorNfse : public ManipuladorXml {
  public:
    explicit LeitorNfse(DadosNfse& dados) : dados_(dados) {}

    void inicio_elemento(const char* nome_local, const char* uri) override {
        captura_aberta_ = false;  // um filho encerra o texto do elemento em captura
        const std::string_view nome(nome_local);
        const bool nfse = uri != nullptr && std::string_view(uri) == NAMESPACE_NFSE;
        const std::size_t profundidade = pilha_.size() + 1;  // raiz = 1
        const Quadro* pai = pilha_.empty() ? nullptr : &pilha_.back();

        Papel papel = profundidade == 1 ? Papel::raiz : Papel::nenhum;
        if (nfse && profundidade >= 2) papel = papel_de(nome, *pai, profundidade);

        std::size_t regra = NENHUMA;
        if (pai != nullptr && pai->papel != Papel::nenhum && (pai->papel == Papel::raiz ? uri == nullptr : nfse)) {
            const auto p = static_cast<std::size_t>(pai->papel);
            for (std::size_t k = POR_PAPEL.inicio[p]; k < POR_PAPEL.inicio[p + 1]; ++k)
                if (REGRAS[POR_PAPEL.regras[k]].nome == nome) regra = POR_PAPEL.regras[k];
        }
        if (regra != NENHUMA && !tomado_[regra] && captura_ == NENHUMA) {
            tomado_[regra] = true;
            captura_ = regra;
            profundidade_captura_ = profundidade;
            captura_aberta_ = true;
            texto_.reset();
        }
        pilha_.push_back({nome, nfse, papel});
    }

    void atributo(const char* nome_local, const char* uri, std::string_view valor) override {
        if (uri != nullptr) return;
        const std::string_view nome(nome_local);
        const Papel papel = pilha_.back().papel;
        if (papel == Papel::raiz && nome == "versao") dados_.versao_leiaute = std::string(valor);
        if (papel == Papel::inf_nfse && nome == "Id") dados_.chave_acesso = chave_do_id(valor);
    }

    void fim_elemento() override {
        const std::size_t profundidade = pilha_.size();
        if (captura_ != NENHUMA && profundidade == profundidade_captura_) {
            concluir(REGRAS[captura_]);
            captura_ = NENHUMA;
        }
        if (pilha_.back().papel == Papel::serv) profundidade_serv_ = 0;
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

  private:
    struct Quadro {
        std::string_view nome;  // do dicionário do libxml2, válido durante a leitura
        bool nfse;
        Papel papel;
    };

    bool primeiro(Papel papel) { return !std::exchange(visto_[static_cast<std::size_t>(papel)], true); }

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
        for (const Filho& f : FILHOS)
            if (f.pai == pai.papel && f.nome == nome && primeiro(f.papel)) return f.papel;
        return Papel::nenhum;
    }

    void falhar(std::string mensagem) {
        if (erro_.empty()) erro_ = std::move(mensagem);
    }

    void concluir(const Regra& regra) {
        const bool tem_texto = texto_ && !texto_->empty();
        switch (regra.valor) {
            case Valor::numero:
                if (auto v = numero(regra.nome)) dados_.*regra.numero = *v;
                return;
            case Valor::opcional:
                dados_.*regra.opcional = numero(regra.nome);
                return;
            case Valor::descricao:
                if (!tem_texto) return falhar("elemento " + std::string(regra.nome) + " sem texto");
                dados_.*regra.texto = formato::colapsar_espacos(*texto_);
                return;
            case Valor::texto:
                if (tem_texto) dados_.*regra.texto = std::move(*texto_);
                return;
        }
    }

    std::optional<double> numero(std::string_view nome) {
        if (!texto_ || texto_->empty()) {
            falhar("elemento " + std::string(nome) + " sem valor");
            return std::nullopt;
        }
        auto valor = formato::ler_numero_estrito(*texto_);
        if (!valor) falhar("valor numérico inválido em " + std::string(nome) + ": '" + *texto_ + "'");
        return valor;
    }

    DadosNfse& dados_;
    std::vector<Quadro> pilha_;
    std::array<bool, TOTAL_REGRAS> tomado_{};
    std::array<bool, static_cast<std::size_t>(Papel::total)> visto_{};
    std::size_t profundidade_serv_ = 0;  // profundidade do primeiro serv enquanto ele está aberto
    std::size_t captura_ = NENHUMA;      // índice em REGRAS do campo cujo texto está sendo lido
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

}  // namespace

LeituraNfse ler_nfse(std::string_view xml, std::string nome) {
    LeituraNfse leitura;
    try {
        DadosNfse dados;
        dados.arquivo = std::move(nome);
        LeitorNfse leitor(dados);
        percorrer_xml_seguro(xml, leitor);
        if (!leitor.erro().empty()) throw ErroLeitura(leitor.erro());
        traduzir_codigos(dados);
        leitura.eh_nfse = leitor.viu_inf_nfse();
        leitura.dados = std::move(dados);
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
        falha.motivo = motivo_da(std::current_exception());
        return falha;
    }
    return ler_nfse(conteudo, std::move(nome));
}

std::optional<DadosNfse> ler_nfse_de_memoria(std::string_view xml, const std::string& nome, std::string situacao,
                                             std::string competencia, Registro& registro) {
    LeituraNfse leitura = ler_nfse(xml, formato::utf8_seguro(nome));
    if (!leitura.dados) {
        registro.console("Erro ao processar " + formato::utf8_seguro(nome) + ": " + leitura.motivo);
        return std::nullopt;
    }
    if (!situacao.empty()) leitura.dados->situacao = std::move(situacao);
    if (!competencia.empty()) leitura.dados->competencia = std::move(competencia);
    return std::move(leitura.dados);
}

}  // namespace quorvex
