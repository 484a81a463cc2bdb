/*
 * Reads the fields of an NFS-e or event XML and turns archived notes and events into the list of
 * notes of one taxpayer for a period. ler_metadados walks a single document and fills the fields
 * it recognises by their path. selecionar_notas drops repeated keys, filters by date and role,
 * sorts, and then asks situacao_da_nota and eventos_da_nota what the events say of each chosen
 * note. Both of these resolve an event through regra_do_evento, so TABELA_EVENTOS is the one place
 * that ties a code to an effect. No state is kept between calls.
 */
#include "api/selecao.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "api/textos_api.h"
#include "conversion/xml_seguro.h"

namespace quorvex::api {

namespace {

// An empty text is not a number here, so callers need no separate test for a missing value.
bool so_digitos(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "e" seguido de 6 dígitos: o grupo do evento dentro de infPedReg.
bool nome_de_grupo_evento(std::string_view nome) {
    // The size test comes first, which keeps nome[0] and substr(1) within range: "e101101" passes,
    // while "e10110" and "eventos" do not.
    return nome.size() == 7 && nome[0] == 'e' && so_digitos(nome.substr(1));
}

// Trims spaces, tabs and line breaks at both ends. Text made only of these returns empty early,
// because substr with npos as its start would throw.
std::string aparar(const std::string& s) {
    const char* brancos = " \t\r\n";
    const auto ini = s.find_first_not_of(brancos);
    if (ini == std::string::npos) return {};
    return s.substr(ini, s.find_last_not_of(brancos) - ini + 1);
}

// Keeps the path of open elements in caminho_ and the text of the innermost one in texto_, and
// decides on each closing tag whether the value belongs to a field. Matching goes by the end of
// the path, so the outer wrappers of the document do not matter. It writes into the caller's
// MetadadosDocumento, which must outlive the reader.
class LeitorMetadados : public ManipuladorXml {
  public:
    explicit LeitorMetadados(MetadadosDocumento& m) : m_(m) {}

    void inicio_elemento(const char* nome, const char*) override {
        caminho_.emplace_back(nome);
        // Indentation read before a child element is dropped here, so the child starts with its
        // own text only.
        texto_.clear();
        // The name is already on the path, so pai_e looks at the element above it. The group is
        // recognised by the shape of its name, not by TABELA_EVENTOS: a code the table lacks is
        // still recorded. The first group found stays.
        if (pai_e("infPedReg") && nome_de_grupo_evento(nome) && m_.codigo_evento.empty()) m_.codigo_evento = nome;
    }
    // Appends rather than assigns, so a value delivered in several pieces comes out whole.
    void texto(const char* dados, std::size_t n) override { texto_.append(dados, n); }
    void fim_elemento() override {
        const std::string valor = aparar(texto_);
        // A reference into caminho_: it is valid only until the pop_back below, which therefore
        // has to come after all the comparisons.
        const std::string& nome = caminho_.back();
        const bool documento = nome == "CNPJ" || nome == "CPF";
        // The last part of the suffix is the element's own name, so one test serves both CNPJ and
        // CPF. The parent parts are what tell the four participants apart.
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
        // tiposEventos_v1.01.xsd: TCInfEvento/dhProc (registro do evento) vem antes de pedRegEvento; sem ele, vale
        // TCInfPedReg/dhEvento.
        else if (nome == "dhProc" && termina_em({"infEvento", "dhProc"}))
            definir(m_.data_evento, valor);
        else if (nome == "dhEvento" && termina_em({"infPedReg", "dhEvento"}))
            definir(m_.data_evento, valor);
        // TCInfoEventoRejeicao (infRej, nos grupos e202205, e203206 e e204207).
        else if (nome == "cMotivo" && termina_em({"infRej", "cMotivo"}))
            definir(m_.motivo_codigo, valor);
        else if (nome == "xMotivo" && termina_em({"infRej", "xMotivo"}))
            definir(m_.motivo_texto, valor);
        // TE305102 (bloqueio por ofício): codEvento, o código do evento bloqueado.
        else if (nome == "codEvento" && termina_em({"e305102", "codEvento"}))
            definir(m_.evento_bloqueado, valor);
        caminho_.pop_back();
        // Without this clear, the text of a child would still be there when its parent closes and
        // would be taken as the parent's value.
        texto_.clear();
    }

  private:
    // The first non-empty value wins. An empty element leaves the field open for a later one,
    // which is how dhEvento can fill data_evento when no dhProc has done so.
    static void definir(std::string& campo, const std::string& valor) {
        if (campo.empty()) campo = valor;
    }
    bool pai_e(const char* nome) const { return caminho_.size() >= 2 && caminho_[caminho_.size() - 2] == nome; }
    bool termina_em(std::initializer_list<const char*> sufixo) const {
        // This guard keeps the iterator below from starting before the beginning of the path when
        // the element is shallower than the suffix.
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

// The reader holds a reference to m, so the fields are complete when the walk returns. An
// exception from the walk passes to the caller and no partly filled result is returned.
MetadadosDocumento ler_metadados(std::string_view xml) {
    MetadadosDocumento m;
    LeitorMetadados leitor(m);
    percorrer_xml_seguro(xml, leitor);
    return m;
}

namespace {

// A tabela dos eventos. Os grupos, a descrição e os campos são os de TCInfPedReg no tiposEventos_v1.01.xsd (pacote
// de esquemas 1.01); os nomes do TipoEvento, os do enum do swagger da API do ADN para contribuintes
// (prod-API-NFS-e-ADN-Contribuinte-(v1).json). O swagger não liga um nome a um código: a correspondência é a do
// nome do evento nos dois textos. INCLUSAO_NFSE_DAN e TRIBUTOS_NFSE_RECOLHIDOS não têm grupo no esquema.
constexpr RegraEvento TABELA_EVENTOS[] = {
    {"e101101", "CANCELAMENTO", "Evento de cancelamento", EfeitoEvento::cancelamento},
    {"e105102", "CANCELAMENTO_POR_SUBSTITUICAO", "Evento de cancelamento por substituição", EfeitoEvento::substituicao},
    {"e101103", "SOLICITACAO_CANCELAMENTO_ANALISE_FISCAL", "Solicitação de Análise Fiscal para Cancelamento de NFS-e",
     EfeitoEvento::analise_solicitada},
    {"e105104", "CANCELAMENTO_DEFERIDO_ANALISE_FISCAL", "Cancelamento de NFS-e Deferido por Análise Fiscal",
     EfeitoEvento::analise_deferida},
    {"e105105", "CANCELAMENTO_INDEFERIDO_ANALISE_FISCAL", "Cancelamento de NFS-e Indeferido por Análise Fiscal",
     EfeitoEvento::analise_indeferida},
    {"e202201", "CONFIRMACAO_PRESTADOR", "Confirmação do Prestador", EfeitoEvento::confirmacao, AutorEvento::prestador},
    {"e203202", "CONFIRMACAO_TOMADOR", "Confirmação do Tomador", EfeitoEvento::confirmacao, AutorEvento::tomador},
    {"e204203", "CONFIRMACAO_INTERMEDIARIO", "Confirmação do Intermediário", EfeitoEvento::confirmacao,
     AutorEvento::intermediario},
    {"e205204", "CONFIRMACAO_TACITA", "Confirmação Tácita", EfeitoEvento::confirmacao_tacita},
    {"e202205", "REJEICAO_PRESTADOR", "Rejeição do Prestador", EfeitoEvento::rejeicao, AutorEvento::prestador},
    {"e203206", "REJEICAO_TOMADOR", "Rejeição do Tomador", EfeitoEvento::rejeicao, AutorEvento::tomador},
    {"e204207", "REJEICAO_INTERMEDIARIO", "Rejeição do Intermediário", EfeitoEvento::rejeicao,
     AutorEvento::intermediario},
    {"e205208", "ANULACAO_REJEICAO", "Anulação da Rejeição", EfeitoEvento::anulacao_rejeicao},
    {"e305101", "CANCELAMENTO_POR_OFICIO", "Cancelamento de NFS-e por Ofício", EfeitoEvento::cancelamento},
    {"e305102", "BLOQUEIO_POR_OFICIO", "Bloqueio de NFS-e por Ofício", EfeitoEvento::bloqueio},
    {"e305103", "DESBLOQUEIO_POR_OFICIO", "Desbloqueio de NFS-e por Ofício", EfeitoEvento::desbloqueio},
    {"", "INCLUSAO_NFSE_DAN", "", EfeitoEvento::sem_efeito},
    {"", "TRIBUTOS_NFSE_RECOLHIDOS", "", EfeitoEvento::sem_efeito},
};

// Motivos da rejeição: a documentação de TCInfoEventoRejeicao/cMotivo (TSCodMotivoRejeicao), tiposEventos_v1.01.xsd.
constexpr std::pair<std::string_view, std::string_view> MOTIVOS_REJEICAO[] = {
    {"1", "NFS-e em duplicidade"},
    {"2", "NFS-e já emitida pelo tomador"},
    {"3", "Não ocorrência do fato gerador"},
    {"4", "Erro quanto a responsabilidade tributária"},
    {"5", "Erro quanto ao valor do serviço, valor das deduções ou serviço prestado ou data do fato gerador"},
    {"9", "Outros"},
};

// "AAAA-MM-DDThh:mm:ss" com fuso (±hh:mm ou Z; TSDateTimeUTC) em segundos UTC; frações de segundo são ignoradas.
// Sem fuso, ou fora do formato: nada (o evento fica ordenado só pelo NSU).
std::optional<std::int64_t> instante_utc(std::string_view t) {
    // Reads exactly n digits from pos. Running past the end, a sign or a space gives nothing, so
    // the caller can ask for a field before knowing that the text is long enough.
    auto numero = [&](std::size_t pos, std::size_t n) -> std::optional<int> {
        if (pos + n > t.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    // Twenty characters is the shortest accepted form, with seconds and a final Z. Testing the
    // size first makes the fixed positions that follow, up to index 19, safe to read.
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    const auto ano = numero(0, 4), mes = numero(5, 2), dia = numero(8, 2);
    const auto hora = numero(11, 2), minuto = numero(14, 2), segundo = numero(17, 2);
    if (!ano || !mes || !dia || !hora || !minuto || !segundo) return std::nullopt;
    // Index 19 is right after the seconds: a fraction, Z or the sign of the offset.
    std::size_t pos = 19;
    if (t[pos] == '.')
        while (++pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
        }
    // A fraction that runs to the end leaves no time zone, so the instant cannot be placed in UTC.
    if (pos >= t.size()) return std::nullopt;
    int fuso = 0;
    if (t[pos] == 'Z') {
        if (pos + 1 != t.size()) return std::nullopt;
    } else {
        // Both reads may fall past the end and give nothing. In the condition below, the length is
        // tested before t[pos + 3] is read, and that order must stay.
        const auto fh = numero(pos + 1, 2), fm = numero(pos + 4, 2);
        if ((t[pos] != '+' && t[pos] != '-') || pos + 6 != t.size() || t[pos + 3] != ':' || !fh || !fm)
            return std::nullopt;
        // The offset in seconds, with its sign: "-03:00" gives -10800.
        fuso = (t[pos] == '-' ? -1 : 1) * (*fh * 3600 + *fm * 60);
    }
    const std::chrono::year_month_day data{std::chrono::year(*ano), std::chrono::month(static_cast<unsigned>(*mes)),
                                           std::chrono::day(static_cast<unsigned>(*dia))};
    // Rejects dates that do not exist, such as 30 February, which would otherwise still be
    // converted to some day count. Second 60 is accepted because a leap second is written that
    // way.
    if (!data.ok() || *hora > 23 || *minuto > 59 || *segundo > 60) return std::nullopt;
    const std::int64_t dias = std::chrono::sys_days(data).time_since_epoch().count();
    // The offset is subtracted to go from local time to UTC: "1970-01-02T00:00:00-03:00" is 1 *
    // 86400 + 10800 = 97200, the same as 03:00 in Z.
    return dias * 86400 + *hora * 3600 + *minuto * 60 + *segundo - fuso;
}

// a veio depois de b: pela data do evento quando as duas se leem; senão (ou no empate), pelo NSU.
bool posterior(const EventoArquivado& a, const EventoArquivado& b) {
    const auto ta = instante_utc(a.data_evento), tb = instante_utc(b.data_evento);
    // Comparing instants rather than text matters when offsets differ: 09:30-03:00 is 12:30 UTC
    // and so comes after 11:00Z on the same day, although its text sorts first.
    if (ta && tb && *ta != *tb) return *ta > *tb;
    return a.nsu > b.nsu;
}

// Rules without an author yield an empty view.
std::string_view pelo_autor(AutorEvento autor) {
    switch (autor) {
        case AutorEvento::prestador:
            return texto::PELO_PRESTADOR;
        case AutorEvento::tomador:
            return texto::PELO_TOMADOR;
        case AutorEvento::intermediario:
            return texto::PELO_INTERMEDIARIO;
        default:
            return {};
    }
}

// "3 - Não ocorrência do fato gerador", com o xMotivo quando houver; código fora da lista: como o XML traz.
std::string motivo_da_rejeicao(const EventoArquivado& e) {
    std::string motivo = e.motivo_codigo;
    for (const auto& [codigo, descricao] : MOTIVOS_REJEICAO)
        if (codigo == e.motivo_codigo) motivo += " - " + std::string(descricao);
    // With a code, the free text goes in parentheses after it; without one, it stands alone. Code
    // "9" and text "abc" give "9 - Outros (abc)".
    if (!e.motivo_texto.empty()) motivo += motivo.empty() ? e.motivo_texto : " (" + e.motivo_texto + ")";
    return motivo;
}

// Expects one of the four manifestation effects, as eventos_da_nota ensures. The default branch
// stands for the annulled rejection, so a new effect grouped there needs its own case here.
std::string texto_da_manifestacao(const EventoArquivado& e, const RegraEvento& r) {
    switch (r.efeito) {
        case EfeitoEvento::confirmacao:
            return texto::confirmada(pelo_autor(r.autor));
        case EfeitoEvento::confirmacao_tacita:
            return texto::CONFIRMACAO_TACITA;
        case EfeitoEvento::rejeicao:
            return texto::rejeitada(pelo_autor(r.autor), motivo_da_rejeicao(e));
        default:
            return texto::REJEICAO_ANULADA;
    }
}

// Anything other than a request or an approval reads as a refusal, so call it only with the three
// analysis effects.
std::string texto_da_analise(EfeitoEvento efeito) {
    if (efeito == EfeitoEvento::analise_solicitada) return std::string(eventos_da_nota::CANCELAMENTO_EM_ANALISE);
    return efeito == EfeitoEvento::analise_deferida ? texto::CANCELAMENTO_DEFERIDO : texto::CANCELAMENTO_INDEFERIDO;
}

std::string texto_do_bloqueio(const EventoArquivado& e, EfeitoEvento efeito) {
    if (efeito == EfeitoEvento::desbloqueio) return texto::DESBLOQUEADA;
    // Stays empty when the blocked event is absent or not in the table; the code itself is passed
    // on either way.
    std::string_view descricao;
    for (const RegraEvento& r : TABELA_EVENTOS)
        if (!e.evento_bloqueado.empty() && r.codigo == e.evento_bloqueado) descricao = r.descricao;
    return texto::bloqueada(e.evento_bloqueado, descricao);
}

}  // namespace

const RegraEvento* regra_do_evento(const EventoArquivado& e) {
    // O grupo do XML decide; o TipoEvento da API só quando o XML não o trouxe.
    for (const RegraEvento& r : TABELA_EVENTOS) {
        // An XML code that the table lacks does not fall back to the TipoEvento: the result is
        // nullptr. Every row has a tipo_evento, so an event with both fields empty matches none.
        // The pointer refers to the static table and needs no release.
        if (!e.codigo_evento.empty() ? r.codigo == e.codigo_evento : r.tipo_evento == e.tipo_evento) return &r;
    }
    return nullptr;
}

// Folds an unknown event into EfeitoEvento::nenhum, which spares callers the null test.
EfeitoEvento efeito_do_evento(const EventoArquivado& e) {
    const RegraEvento* r = regra_do_evento(e);
    return r != nullptr ? r->efeito : EfeitoEvento::nenhum;
}

std::string nome_do_evento(const EventoArquivado& e) {
    if (!e.codigo_evento.empty()) return e.codigo_evento;
    return e.tipo_evento.empty() ? texto::EVENTO_SEM_TIPO : e.tipo_evento;
}

EventosDaNota eventos_da_nota(const std::string& chave, const std::vector<EventoArquivado>& eventos,
                              std::vector<std::string>* sem_efeito) {
    // O último evento de cada espécie, com a sua regra.
    enum Especie { manifestacao, analise, bloqueio, especies };
    // Indexed by Especie; the last enumerator, especies, is both the size of the arrays and the
    // mark for "no kind". The pointers refer to elements of eventos and are used only within this
    // call.
    std::array<const EventoArquivado*, especies> ultimo{};
    std::array<const RegraEvento*, especies> regra{};
    for (const auto& e : eventos) {
        if (e.chave_nota != chave) continue;
        const RegraEvento* r = regra_do_evento(e);
        const EfeitoEvento efeito = r != nullptr ? r->efeito : EfeitoEvento::nenhum;
        Especie especie = especies;
        switch (efeito) {
            case EfeitoEvento::confirmacao:
            case EfeitoEvento::confirmacao_tacita:
            case EfeitoEvento::rejeicao:
            case EfeitoEvento::anulacao_rejeicao:
                // A confirmation, a rejection and its annulment compete for the same slot, so a
                // rejection followed by its annulment shows only the annulment.
                especie = manifestacao;
                break;
            case EfeitoEvento::analise_solicitada:
            case EfeitoEvento::analise_deferida:
            case EfeitoEvento::analise_indeferida:
                especie = analise;
                break;
            case EfeitoEvento::bloqueio:
            case EfeitoEvento::desbloqueio:
                especie = bloqueio;
                break;
            case EfeitoEvento::nenhum:
            case EfeitoEvento::sem_efeito:
                if (sem_efeito != nullptr) sem_efeito->push_back(nome_do_evento(e));
                break;
            default:  // cancelamento e substituição: a situação
                break;
        }
        if (especie == especies) continue;
        // Both arrays change together, which is why a filled ultimo always has a rule: an event
        // without one has already been skipped. The input order does not matter unless date and
        // NSU both tie; then the first one stays.
        if (ultimo[especie] == nullptr || posterior(e, *ultimo[especie])) ultimo[especie] = &e, regra[especie] = r;
    }
    EventosDaNota fatos;
    if (ultimo[manifestacao] != nullptr)
        fatos.manifestacao = texto_da_manifestacao(*ultimo[manifestacao], *regra[manifestacao]);
    if (ultimo[analise] != nullptr) fatos.analise_fiscal = texto_da_analise(regra[analise]->efeito);
    if (ultimo[bloqueio] != nullptr) fatos.bloqueio = texto_do_bloqueio(*ultimo[bloqueio], regra[bloqueio]->efeito);
    return fatos;
}

// Works without dates, unlike eventos_da_nota: one cancelling event is enough, whatever comes
// later. Events of other notes are skipped, and a note with no relevant event counts as generated.
std::string situacao_da_nota(const std::string& chave, const std::vector<EventoArquivado>& eventos) {
    EfeitoEvento efeito = EfeitoEvento::nenhum;
    for (const auto& e : eventos) {
        if (e.chave_nota != chave) continue;
        EfeitoEvento este = efeito_do_evento(e);
        // O deferimento da análise fiscal cancela a nota (TE105104: "Cancelamento de NFS-e Deferido").
        if (este == EfeitoEvento::analise_deferida) este = EfeitoEvento::cancelamento;
        // A cancellation is taken only while nothing was found, and a substitution replaces
        // whatever is there. So e101101 and e105102 give "Substituída" in either order.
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
    // An unreadable date gives a text for the column instead of an error, so the note stays in the
    // list.
    if (!d) return "Competência não identificada";
    const std::string br = d->br();
    // Drops the day and its slash: "15/03/2024" becomes "03/2024".
    return br.substr(3);
}

}  // namespace

Selecao selecionar_notas(const std::vector<NotaArquivada>& notas, const std::vector<EventoArquivado>& eventos,
                         const Inscricao& cnpj, TipoNota tipo, const Periodo& periodo) {
    const std::string& nosso = cnpj.valor();
    // Pointers to members pick the field once, so the loop and the sort below use the same party
    // and the same date without repeating the choice.
    const auto participante =
        tipo == TipoNota::emitidas ? &NotaArquivada::cnpj_prestador : &NotaArquivada::cnpj_tomador;
    const auto data_do_periodo =
        periodo.criterio == CriterioPeriodo::emissao ? &NotaArquivada::data_emissao : &NotaArquivada::competencia;

    // Grouping by key first means each chosen note examines its own events instead of the whole
    // archive.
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
        // Counted before the period filter, like total_no_acervo, so the two can be compared in
        // aviso_so_de_outros. so_intermediario comes after the filter and covers the period alone.
        if (!presta && !toma && n.cnpj_intermediario != nosso) ++r.de_outros;
        const auto data = Data::ler_iso(n.*data_do_periodo);
        // A note whose chosen date cannot be read is left out of the list, though it is already in
        // the archive total.
        if (!data || !periodo.contem(*data)) continue;
        if (!presta && !toma && n.cnpj_intermediario == nosso) ++r.so_intermediario;
        if (n.*participante == nosso) escolhidas.push_back(&n);
    }
    std::sort(escolhidas.begin(), escolhidas.end(), [&](const NotaArquivada* a, const NotaArquivada* b) {
        // Plain text comparison gives date order because year, month and day are written in that
        // sequence; the NSU settles notes of the same day.
        return a->*data_do_periodo != b->*data_do_periodo ? a->*data_do_periodo < b->*data_do_periodo : a->nsu < b->nsu;
    });

    // Gives notes without events something to refer to, so da_nota can be a reference in both
    // cases and no vector is copied.
    static const std::vector<EventoArquivado> nenhum;
    for (const NotaArquivada* n : escolhidas) {
        auto it = por_nota.find(n->chave);
        const auto& da_nota = it == por_nota.end() ? nenhum : it->second;
        std::vector<std::string> sem_efeito;
        r.notas.push_back({n->nsu, n->chave, situacao_da_nota(n->chave, da_nota), competencia_mes_ano(n->competencia),
                           eventos_da_nota(n->chave, da_nota, &sem_efeito)});
        // Counts over the selected notes only; a name seen for the first time starts at zero in
        // the map.
        for (const std::string& nome : sem_efeito) ++r.eventos_sem_efeito[nome];
    }
    return r;
}

std::string aviso_so_de_outros(const Inscricao& cnpj, const Selecao& selecao) {
    // Warns only when every note belongs to others: 5 of 5 gives the line, 4 of 5 does not. The
    // test for zero is needed because 0 of 0 would otherwise count as all.
    if (selecao.total_no_acervo == 0 || selecao.de_outros < selecao.total_no_acervo) return {};
    return texto::so_de_outros_cnpjs(cnpj.formatado(), selecao.de_outros);
}

}  // namespace quorvex::api
