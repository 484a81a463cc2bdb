#include "api/selecao.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "conversion/formatos.h"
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
        if (nome == "CNPJ" && termina_em({"infNFSe", "emit", "CNPJ"}))
            definir(m_.cnpj_emitente, valor);
        else if (nome == "CNPJ" && termina_em({"infDPS", "toma", "CNPJ"}))
            definir(m_.cnpj_tomador, valor);
        else if (nome == "dhEmi" && termina_em({"infDPS", "dhEmi"}))
            definir(m_.data_emissao, valor.substr(0, 10));
        else if (nome == "dCompet" && termina_em({"infDPS", "dCompet"}) && valor.size() >= 7)
            definir(m_.competencia, valor.substr(5, 2) + "/" + valor.substr(0, 4));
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

std::optional<std::string> data_iso(const std::string& t) {
    if (t.size() != 10 || t[2] != '/' || t[5] != '/') return std::nullopt;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (t[static_cast<std::size_t>(i)] < '0' || t[static_cast<std::size_t>(i)] > '9') return std::nullopt;
    const int dia = std::stoi(t.substr(0, 2)), mes = std::stoi(t.substr(3, 2)), ano = std::stoi(t.substr(6));
    if (ano < 1900 || !formato::data_existe(ano, mes, dia)) return std::nullopt;
    return t.substr(6) + "-" + t.substr(3, 2) + "-" + t.substr(0, 2);
}

std::vector<NotaSelecionada> selecionar_notas(const std::vector<NotaArquivada>& notas,
                                              const std::vector<EventoArquivado>& eventos, const std::string& cnpj,
                                              const std::string& tipo_nota, const std::string& inicio_iso,
                                              const std::string& fim_iso) {
    std::string NotaArquivada::*participante = nullptr;
    if (tipo_nota == "emitidas")
        participante = &NotaArquivada::cnpj_emitente;
    else if (tipo_nota == "recebidas")
        participante = &NotaArquivada::cnpj_tomador;
    else
        throw std::invalid_argument("Tipo de nota inválido: '" + tipo_nota + "' (use \"emitidas\" ou \"recebidas\")");

    std::unordered_map<std::string, std::vector<EventoArquivado>> por_nota;
    for (const auto& e : eventos) por_nota[e.chave_nota].push_back(e);

    std::vector<const NotaArquivada*> escolhidas;
    std::unordered_set<std::string> chaves;
    for (const auto& n : notas) {
        if (n.*participante != cnpj) continue;
        // A mesma nota distribuída duas vezes (NSUs diferentes) vira um só arquivo.
        if (!chaves.insert(n.chave).second) continue;
        if (n.data_emissao.size() != 10 || n.data_emissao < inicio_iso || n.data_emissao > fim_iso) continue;
        escolhidas.push_back(&n);
    }
    std::sort(escolhidas.begin(), escolhidas.end(), [](const NotaArquivada* a, const NotaArquivada* b) {
        return a->data_emissao != b->data_emissao ? a->data_emissao < b->data_emissao : a->nsu < b->nsu;
    });

    std::vector<NotaSelecionada> r;
    static const std::vector<EventoArquivado> nenhum;
    for (const NotaArquivada* n : escolhidas) {
        auto it = por_nota.find(n->chave);
        NotaSelecionada s;
        s.nsu = n->nsu;
        s.chave = n->chave;
        s.situacao = situacao_da_nota(n->chave, it == por_nota.end() ? nenhum : it->second);
        s.competencia = n->competencia.empty() ? "Competência não identificada" : n->competencia;
        r.push_back(std::move(s));
    }
    return r;
}

}  // namespace quorvex::api
