#include "api/selecao.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "api/textos_api.h"
#include "conversion/xml_seguro.h"

namespace quorvex::api {

namespace {

bool so_digitos(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "e" seguido de 6 dígitos: o grupo do evento dentro de infPedReg.
bool nome_de_grupo_evento(std::string_view nome) {
    return nome.size() == 7 && nome[0] == 'e' && so_digitos(nome.substr(1));
}

std::string aparar(const std::string& s) {
    const char* brancos = " \t\r\n";
    const auto ini = s.find_first_not_of(brancos);
    if (ini == std::string::npos) return {};
    return s.substr(ini, s.find_last_not_of(brancos) - ini + 1);
}

class LeitorMetadados : public ManipuladorXml {
  public:
    explicit LeitorMetadados(MetadadosDocumento& m) : m_(m) {}

    void inicio_elemento(const char* nome, const char*) override {
        caminho_.emplace_back(nome);
        texto_.clear();
        if (pai_e("infPedReg") && nome_de_grupo_evento(nome) && m_.codigo_evento.empty()) m_.codigo_evento = nome;
    }
    void texto(const char* dados, std::size_t n) override { texto_.append(dados, n); }
    void fim_elemento() override {
        const std::string valor = aparar(texto_);
        const std::string& nome = caminho_.back();
        const bool documento = nome == "CNPJ" || nome == "CPF";
        if (documento && termina_em({"infNFSe", "emit", nome.c_str()}))
            definir(m_.cnpj_emitente, valor);
        else if (documento && termina_em({"infDPS", "prest", nome.c_str()}))
            definir(m_.cnpj_prestador, valor);
        else if (documento && termina_em({"infDPS", "toma", nome.c_str()}))
            definir(m_.cnpj_tomador, valor);
        else if (documento && termina_em({"infDPS", "interm", nome.c_str()}))
            definir(m_.cnpj_intermediario, valor);
        else if (nome == "tpEmit" && termina_em({"infDPS", "tpEmit"}))
            definir(m_.tipo_emitente, valor);
        else if (nome == "dhProc" && termina_em({"infNFSe", "dhProc"}))
            definir(m_.data_emissao, valor.substr(0, 10));
        else if (nome == "dCompet" && termina_em({"infDPS", "dCompet"}))
            definir(m_.competencia, valor.substr(0, 10));
        else if (nome == "chNFSe" && termina_em({"infPedReg", "chNFSe"}))
            definir(m_.chave_nota, valor);
        else if (nome == "chSubstituta" && caminho_.size() >= 3 && caminho_[caminho_.size() - 3] == "infPedReg")
            definir(m_.chave_substituta, valor);
        caminho_.pop_back();
        texto_.clear();
    }

  private:
    static void definir(std::string& campo, const std::string& valor) {
        if (campo.empty()) campo = valor;
    }
    bool pai_e(const char* nome) const { return caminho_.size() >= 2 && caminho_[caminho_.size() - 2] == nome; }
    bool termina_em(std::initializer_list<const char*> sufixo) const {
        if (caminho_.size() < sufixo.size()) return false;
        auto it = caminho_.end() - static_cast<std::ptrdiff_t>(sufixo.size());
        for (const char* parte : sufixo)
            if (*it++ != parte) return false;
        return true;
    }

    MetadadosDocumento& m_;
    std::vector<std::string> caminho_;
    std::string texto_;
};

}  // namespace

MetadadosDocumento ler_metadados(std::string_view xml) {
    MetadadosDocumento m;
    LeitorMetadados leitor(m);
    percorrer_xml_seguro(xml, leitor);
    return m;
}

EfeitoEvento efeito_do_evento(const EventoArquivado& e) {
    // O grupo do XML decide; o TipoEvento da API só quando o XML não o trouxe.
    if (!e.codigo_evento.empty()) {
        if (e.codigo_evento == "e105102") return EfeitoEvento::substituicao;
        // Cancelamento, cancelamento deferido por análise fiscal, cancelamento por ofício.
        if (e.codigo_evento == "e101101" || e.codigo_evento == "e105104" || e.codigo_evento == "e305101")
            return EfeitoEvento::cancelamento;
        return EfeitoEvento::nenhum;
    }
    if (e.tipo_evento == "CANCELAMENTO_POR_SUBSTITUICAO") return EfeitoEvento::substituicao;
    if (e.tipo_evento == "CANCELAMENTO" || e.tipo_evento == "CANCELAMENTO_POR_OFICIO" ||
        e.tipo_evento == "CANCELAMENTO_DEFERIDO_ANALISE_FISCAL")
        return EfeitoEvento::cancelamento;
    return EfeitoEvento::nenhum;
}

std::string situacao_da_nota(const std::string& chave, const std::vector<EventoArquivado>& eventos) {
    EfeitoEvento efeito = EfeitoEvento::nenhum;
    for (const auto& e : eventos) {
        if (e.chave_nota != chave) continue;
        const EfeitoEvento este = efeito_do_evento(e);
        if (este == EfeitoEvento::substituicao ||
            (este == EfeitoEvento::cancelamento && efeito == EfeitoEvento::nenhum))
            efeito = este;
    }
    switch (efeito) {
        case EfeitoEvento::substituicao:
            return SITUACAO_SUBSTITUIDA;
        case EfeitoEvento::cancelamento:
            return SITUACAO_CANCELADA;
        default:
            return SITUACAO_GERADA;
    }
}

namespace {

// "AAAA-MM-DD" -> "MM/AAAA", o formato da coluna de competência.
std::string competencia_mes_ano(const std::string& iso) {
    const auto d = Data::ler_iso(iso);
    if (!d) return "Competência não identificada";
    const std::string br = d->br();
    return br.substr(3);
}

}  // namespace

Selecao selecionar_notas(const std::vector<NotaArquivada>& notas, const std::vector<EventoArquivado>& eventos,
                         const Inscricao& cnpj, TipoNota tipo, const Periodo& periodo) {
    const std::string& nosso = cnpj.valor();
    const auto participante =
        tipo == TipoNota::emitidas ? &NotaArquivada::cnpj_prestador : &NotaArquivada::cnpj_tomador;
    const auto data_do_periodo =
        periodo.criterio == CriterioPeriodo::emissao ? &NotaArquivada::data_emissao : &NotaArquivada::competencia;

    std::unordered_map<std::string, std::vector<EventoArquivado>> por_nota;
    for (const auto& e : eventos) por_nota[e.chave_nota].push_back(e);

    Selecao r;
    std::vector<const NotaArquivada*> escolhidas;
    std::unordered_set<std::string> chaves;
    for (const auto& n : notas) {
        // A mesma nota distribuída duas vezes (NSUs diferentes) conta uma vez só.
        if (!chaves.insert(n.chave).second) continue;
        ++r.total_no_acervo;
        const bool presta = n.cnpj_prestador == nosso, toma = n.cnpj_tomador == nosso;
        if (!presta && !toma && n.cnpj_intermediario != nosso) ++r.de_outros;
        const auto data = Data::ler_iso(n.*data_do_periodo);
        if (!data || !periodo.contem(*data)) continue;
        if (!presta && !toma && n.cnpj_intermediario == nosso) ++r.so_intermediario;
        if (n.*participante == nosso) escolhidas.push_back(&n);
    }
    std::sort(escolhidas.begin(), escolhidas.end(), [&](const NotaArquivada* a, const NotaArquivada* b) {
        return a->*data_do_periodo != b->*data_do_periodo ? a->*data_do_periodo < b->*data_do_periodo : a->nsu < b->nsu;
    });

    static const std::vector<EventoArquivado> nenhum;
    for (const NotaArquivada* n : escolhidas) {
        auto it = por_nota.find(n->chave);
        r.notas.push_back({n->nsu, n->chave, situacao_da_nota(n->chave, it == por_nota.end() ? nenhum : it->second),
                           competencia_mes_ano(n->competencia)});
    }
    return r;
}

std::string aviso_so_de_outros(const Inscricao& cnpj, const Selecao& selecao) {
    if (selecao.total_no_acervo == 0 || selecao.de_outros < selecao.total_no_acervo) return {};
    return texto::so_de_outros_cnpjs(cnpj.formatado(), selecao.de_outros);
}

}  // namespace quorvex::api
