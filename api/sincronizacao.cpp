/*
 * Brings a local archive level with a remote document queue and later hands back the XML of chosen
 * notes. One Sincronizacao object serves each run: unless the last end of the queue is too recent,
 * it requests pages from the highest stored NSU onward, splits each into readable documents and
 * pending entries, writes them together, and then asks for pending NSUs singly. r_ holds both the
 * final counts and the cursor, so ultimo_nsu must be loaded before the first page. XmlsDaExecucao
 * carries fresh XML to carregar_notas, which otherwise turns to the archive and finally to the
 * API.
 */
#include "api/sincronizacao.h"

#include <algorithm>
#include <string>
#include <vector>

#include "api/compactacao.h"
#include "api/hora_local.h"
#include "api/selecao.h"
#include "api/textos_api.h"

namespace quorvex::api {

namespace {

using texto::identificacao;
using texto::intervalo;

// O documento como o acervo o guarda (e o XML descompactado, lido uma vez só), ou a pendência ilegível (com o motivo)
// quando não se lê.
struct Conversao {
    std::optional<DocumentoArquivado> documento;
    // Can hold text while documento is empty, because decompression may succeed and the reading of
    // the metadata fail afterwards.
    std::string xml;
    // Filled exactly when documento is not, which is why callers dereference it without a test
    // once they find no document.
    std::optional<DocumentoPendente> pendencia;
};

// Only ErroQuorvex turns into a pending entry; other exceptions leave the function. A document
// that already arrives with a problema is not decompressed, and that text becomes the recorded
// reason.
Conversao converter(const DocumentoDFe& d) {
    Conversao c;
    std::string problema = d.problema;
    if (problema.empty()) {
        try {
            DocumentoArquivado a{d.nsu, d.chave, d.tipo, d.tipo_evento, {}, d.xml_gz};
            c.xml = descompactar_gzip(d.xml_gz);
            a.metadados = ler_metadados(c.xml);
            // Assigned last, so a failure in either step above leaves documento empty and control
            // reaches the pending entry at the end.
            c.documento = std::move(a);
            return c;
        } catch (const ErroQuorvex& e) {
            problema = e.what();
        }
    }
    c.pendencia = DocumentoPendente{d.nsu, MotivoPendencia::ilegivel, d.tipo, d.chave, problema};
    return c;
}

// Holds references to the client, archive, log, cancellation and options, so they must outlive the
// object. r_ is not reset between calls, so one object is meant for one executar.
class Sincronizacao {
  public:
    Sincronizacao(ClienteApi& cliente, Acervo& acervo, const Inscricao& inscricao, Registro& registro,
                  const Cancelamento& cancelamento, const OpcoesSincronizacao& opcoes, XmlsDaExecucao* xmls)
        : cliente_(cliente),
          acervo_(acervo),
          inscricao_(inscricao),
          cnpj_(inscricao.valor()),
          registro_(registro),
          cancelamento_(cancelamento),
          opcoes_(opcoes),
          xmls_(xmls) {}

    ResultadoSincronizacao executar();

  private:
    bool dentro_da_hora();
    // Uma página; false quando a fila terminou.
    bool pagina(Progresso& progresso);
    void recuperar_pendencias();
    void contar_pendencias();
    void log(const std::string& m) { registro_.linha(m); }
    RespostaDFe consultar(std::uint64_t nsu, bool lote);
    void guardar_xml(const DocumentoArquivado& documento, std::string& xml);

    ClienteApi& cliente_;
    Acervo& acervo_;
    Inscricao inscricao_;
    std::string cnpj_;
    Registro& registro_;
    const Cancelamento& cancelamento_;
    const OpcoesSincronizacao& opcoes_;
    // May be null; guardar_xml then keeps nothing and the notes are read from the archive later.
    XmlsDaExecucao* xmls_;
    ResultadoSincronizacao r_;
};

ResultadoSincronizacao Sincronizacao::executar() {
    r_.ultimo_nsu = acervo_.ultimo_nsu(cnpj_);
    if (dentro_da_hora()) {
        // No request is made on this path, but the result still has to report what the archive
        // lacks.
        contar_pendencias();
        return r_;
    }
    log(texto::buscando(r_.ultimo_nsu));
    Progresso progresso;
    progresso.fase = Fase::pagina;
    while (pagina(progresso)) {
    }
    log(texto::acervo_atualizado(r_.novos, r_.ultimo_nsu));
    // Comes after the pages so that gaps and unreadable documents recorded by them can be retried
    // in the same run; the count follows so that it sees the state after the retries.
    recuperar_pendencias();
    contar_pendencias();
    return r_;
}

// Toda consulta passa por aqui: a primeira resposta diz como a API enquadrou a consulta, e isso sai uma vez no log.
RespostaDFe Sincronizacao::consultar(std::uint64_t nsu, bool lote) {
    RespostaDFe resposta = cliente_.consultar_dfe(nsu, inscricao_, lote);
    // A reply that does not state its type leaves the field open, so a later page or single query
    // can still fill it.
    if (r_.tipo_consulta == TipoConsulta::nao_informado && resposta.tipo_consulta != TipoConsulta::nao_informado) {
        r_.tipo_consulta = resposta.tipo_consulta;
        log(texto::tipo_consulta(resposta.tipo_consulta, resposta.tipo_consulta_texto));
    }
    return resposta;
}

bool Sincronizacao::dentro_da_hora() {
    const auto adiada = consulta_adiada_ate(acervo_, cnpj_, opcoes_);
    if (!adiada) return false;
    // consulta_adiada_ate gives a time only when fim_da_fila has a value, hence the dereference
    // below without a test.
    const auto fim = acervo_.fim_da_fila(cnpj_);
    const auto liberada = *adiada;
    r_.consulta_adiada = true;
    r_.fim_da_fila = fim;
    r_.proxima_consulta = liberada;
    log(texto::consulta_adiada(hora_minuto_local(*fim), hora_minuto_local(liberada)));
    return true;
}

// Treats the documents as sorted by NSU: front() is taken as the lowest and back() as the highest.
// Cancellation is tested only before the request, so a page already received is not dropped
// because of it.
bool Sincronizacao::pagina(Progresso& progresso) {
    if (cancelamento_.pedido()) throw Cancelada();
    ++progresso.pagina;
    registro_.progresso(progresso);
    const std::uint64_t pedido = r_.ultimo_nsu;
    const RespostaDFe resposta = consultar(pedido, true);
    ++r_.paginas;
    for (const auto& alerta : resposta.alertas) log(texto::alerta(alerta));
    if (resposta.documentos.empty()) {
        registro_.console(texto::fim_da_fila(pedido, resposta.codigo));
        // Starts the waiting period that consulta_adiada_ate measures on the next run.
        acervo_.registrar_fim_da_fila(cnpj_, opcoes_.relogio());
        return false;
    }
    // With pedido 10, a reply with NSUs 8 to 10 raises the error below, 10 alone passes and ends
    // the queue further down, and 10 to 12 is an ordinary page.
    const auto& docs = resposta.documentos;
    // Nada depois do NSU pedido e algo antes dele: não cabe em nenhuma das duas leituras do NSU.
    if (docs.back().nsu <= pedido && docs.front().nsu < pedido)
        throw ErroApi("A API respondeu ao pedido do NSU " + std::to_string(pedido) + " só com documentos anteriores (" +
                      intervalo(docs.front().nsu, docs.back().nsu) +
                      "), o que não segue a numeração: download interrompido; tente mais tarde.");

    std::vector<DocumentoArquivado> bons;
    std::vector<std::string> xmls_bons;  // o XML de cada um de bons, na mesma ordem
    std::vector<DocumentoPendente> pendencias;
    // A primeira página de um CNPJ pode começar depois do NSU 1 (o primeiro disponível): não é lacuna.
    std::uint64_t esperado = pedido == 0 ? docs.front().nsu : pedido + 1;
    // With pedido 10 and documents 11 and 14, esperado goes from 11 to 12, then NSUs 12 and 13
    // become pending as missing and esperado ends at 15. Documents at or below pedido skip the gap
    // check but are still converted; max keeps a repeated NSU from moving esperado back.
    for (const auto& d : docs) {
        if (d.nsu > pedido) {
            for (std::uint64_t n = esperado; n < d.nsu; ++n)
                pendencias.push_back({n, MotivoPendencia::faltante, {}, {}, {}});
            if (d.nsu > esperado) log(texto::lacuna(esperado, d.nsu - 1));
            esperado = std::max(esperado, d.nsu + 1);
        }
        Conversao c = converter(d);
        if (c.documento) {
            bons.push_back(std::move(*c.documento));
            xmls_bons.push_back(std::move(c.xml));
        }
        if (c.pendencia) {
            log(texto::ilegivel(identificacao(d.nsu, d.tipo, d.chave), c.pendencia->detalhe));
            pendencias.push_back(std::move(*c.pendencia));
        }
    }
    // Documents and pending entries go in one call together with the last NSU of the page, so the
    // gaps are recorded along with the documents around them.
    const ResultadoPagina gravada = acervo_.gravar_pagina(cnpj_, bons, pendencias, docs.back().nsu);
    // nsus_novos segue a ordem de bons; um NSU repetido na página só foi gravado na primeira vez.
    for (std::size_t i = 0, j = 0; i < bons.size() && j < gravada.nsus_novos.size(); ++i) {
        // If bons holds NSUs 10, 11, 12 and only 11 and 12 were new, 10 is passed over while j
        // waits at 11.
        if (bons[i].nsu != gravada.nsus_novos[j]) continue;
        guardar_xml(bons[i], xmls_bons[i]);
        ++j;
    }
    for (const auto& c : gravada.conflitos) {
        ++r_.conflitos;
        log(texto::conflito(c.nsu, c.chave_guardada, c.chave_recebida));
    }
    r_.novos += gravada.novos;
    if (docs.back().nsu <= pedido) {
        // Só o próprio NSU pedido de volta (leitura "a partir do NSU"): a fila acabou.
        acervo_.registrar_fim_da_fila(cnpj_, opcoes_.relogio());
        return false;
    }
    // back() is above pedido here, so the cursor advances on every pass and the loop in executar
    // does not request the same NSU twice.
    r_.ultimo_nsu = docs.back().nsu;
    log(texto::pagina(progresso.pagina, gravada.novos, docs.front().nsu, docs.back().nsu));
    return true;
}

void Sincronizacao::recuperar_pendencias() {
    const auto pendencias = acervo_.pendencias(cnpj_);
    int consultas = 0;
    for (const auto& p : pendencias) {
        // The counter rises for each entry tried, whether or not it is recovered; with a maximum
        // of 50 the loop stops on reaching the 51st.
        if (consultas++ >= opcoes_.maximo_consultas_avulsas) break;
        if (cancelamento_.pedido()) throw Cancelada();
        const RespostaDFe resposta = consultar(p.nsu, false);
        // Only the exact NSU counts, since the reply may bring others; without it the pending
        // entry stays as it was.
        const auto d = std::find_if(resposta.documentos.begin(), resposta.documentos.end(),
                                    [&](const DocumentoDFe& x) { return x.nsu == p.nsu; });
        if (d == resposta.documentos.end()) continue;
        Conversao c = converter(*d);
        if (!c.documento) {
            // Writes the entry again with the reason found in this attempt. Zero stands where a
            // page passes its last NSU, as a single query is not part of the page sequence.
            acervo_.gravar_pagina(cnpj_, {}, {*c.pendencia}, 0);
            continue;
        }
        if (acervo_.gravar_pagina(cnpj_, {*c.documento}, {}, 0).novos > 0) {
            guardar_xml(*c.documento, c.xml);
            ++r_.recuperados;
            log(texto::recuperado(identificacao(d->nsu, d->tipo, d->chave)));
        }
    }
}

// Só as NFS-e: são elas que carregar_notas lê depois da seleção.
void Sincronizacao::guardar_xml(const DocumentoArquivado& documento, std::string& xml) {
    // The text is moved out only when both conditions hold; otherwise the caller's string is
    // untouched.
    if (xmls_ != nullptr && documento.tipo == "NFSE") xmls_->guardar(documento.nsu, std::move(xml));
}

void Sincronizacao::contar_pendencias() {
    std::string lista;
    int listados = 0;
    for (const auto& p : acervo_.pendencias(cnpj_)) {
        (p.motivo == MotivoPendencia::ilegivel ? r_.ilegiveis : r_.faltantes)++;
        if (listados++ < 10) lista += (lista.empty() ? "" : ", ") + std::to_string(p.nsu);
    }
    const int total = r_.faltantes + r_.ilegiveis;
    if (total == 0) return;
    if (total > listados) lista += ", ...";
    log(texto::pendentes(r_.faltantes, r_.ilegiveis, lista));
}

}  // namespace

void XmlsDaExecucao::guardar(std::uint64_t nsu, std::string xml) {
    // With a limit of 100 bytes and 60 counted, a text of 50 is silently left out, while one of 40
    // still fits. A repeated NSU keeps its first text.
    if (bytes_ + xml.size() > limite_ || xmls_.contains(nsu)) return;
    bytes_ += xml.size();
    xmls_.emplace(nsu, std::move(xml));
}

std::optional<std::string> XmlsDaExecucao::retirar(std::uint64_t nsu) {
    const auto it = xmls_.find(nsu);
    if (it == xmls_.end()) return std::nullopt;
    // Moved out before erase destroys the entry; a second call for the same NSU returns nullopt.
    std::string xml = std::move(it->second);
    xmls_.erase(it);
    return xml;
}

ResultadoSincronizacao sincronizar_acervo(ClienteApi& cliente, Acervo& acervo, const Inscricao& inscricao,
                                          Registro& registro, const Cancelamento& cancelamento,
                                          const OpcoesSincronizacao& opcoes, XmlsDaExecucao* xmls) {
    return Sincronizacao(cliente, acervo, inscricao, registro, cancelamento, opcoes, xmls).executar();
}

// Tries three sources in order for each note: xmls, the archive, and the API if cliente is not
// null. A note that none of them yields goes to danificadas, and the loop carries on with the
// next.
NotasCarregadas carregar_notas(Acervo& acervo, const Inscricao& cnpj, const std::vector<NotaSelecionada>& selecionadas,
                               ClienteApi* cliente, Registro& registro, XmlsDaExecucao* xmls) {
    NotasCarregadas r;
    const std::string& c = cnpj.valor();
    for (const auto& nota : selecionadas) {
        if (xmls != nullptr) {
            if (auto xml = xmls->retirar(nota.nsu)) {
                r.notas.push_back({nota, std::move(*xml)});
                continue;
            }
        }
        std::string problema = "documento ausente do acervo";
        if (const auto gz = acervo.xml_gz(c, nota.nsu)) {
            try {
                r.notas.push_back({nota, descompactar_gzip(*gz)});
                continue;
            } catch (const ErroQuorvex& e) {
                problema = e.what();
            }
        }
        registro.linha(texto::nota_danificada(identificacao(nota.nsu, "", nota.chave), problema, cliente != nullptr));
        // Marked before the API is asked, so the mark is already made if the request throws.
        acervo.marcar_danificado(c, nota.nsu, problema);
        if (cliente != nullptr) {
            const RespostaDFe resposta = cliente->consultar_dfe(nota.nsu, cnpj, false);
            for (const auto& d : resposta.documentos) {
                if (d.nsu != nota.nsu) continue;
                Conversao conv = converter(d);
                if (!conv.documento) break;
                acervo.gravar_pagina(c, {*conv.documento}, {}, 0);
                registro.linha(texto::nota_recuperada(nota.nsu));
                r.notas.push_back({nota, std::move(conv.xml)});
                break;
            }
            // The inner loop ends the same way after success and after an unreadable reply, so the
            // last loaded note is compared with this NSU to tell them apart.
            if (!r.notas.empty() && r.notas.back().nota.nsu == nota.nsu) continue;
        }
        r.danificadas.push_back(nota);
    }
    return r;
}

std::optional<std::chrono::system_clock::time_point> consulta_adiada_ate(Acervo& acervo, const std::string& inscricao,
                                                                         const OpcoesSincronizacao& opcoes) {
    const auto fim = acervo.fim_da_fila(inscricao);
    if (!fim) return std::nullopt;
    const auto agora = opcoes.relogio();
    const auto liberada = *fim + opcoes.intervalo_minimo;
    // With the end of the queue at 10:00 and 60 minutes of interval, 10:59 is held until 11:00 and
    // 11:00 itself is free. A clock showing 9:58 is also free, so setting it back does not prolong
    // the wait.
    if (agora < *fim || agora >= liberada) return std::nullopt;
    return liberada;
}

}  // namespace quorvex::api
