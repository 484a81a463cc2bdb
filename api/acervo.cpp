/*
 * Keeps documents received from the API in one SQLite file, keyed by CNPJ and NSU, next to the
 * highest NSU seen, the NSUs still owed and the time the queue last ran dry. The constructor opens
 * the file, checks it, upgrades the schema and matches the environment, so the other methods start
 * from a ready database. gravar_pagina then stores a page in one transaction, and the queries read
 * it back by CNPJ through short-lived Instrucao objects. A document that can no longer be read
 * moves from documentos to pendencias, and leaves there when a later page brings it again. Failed
 * statements surface as ErroAcervo.
 */
#include "api/acervo.h"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

#include "api/compactacao.h"
#include "api/hora_local.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {

namespace fs = std::filesystem;

namespace {

// O erro do SQLite como o problema que a pessoa consegue resolver, numa linha em português.
ErroAcervo erro_do_sqlite(sqlite3* db, int codigo, const fs::path& arquivo) {
    const std::string nome = texto_utf8(arquivo);
    // A bare file name has an empty parent path, so "." stands in to keep the message from naming
    // no folder at all.
    const std::string pasta = texto_utf8(arquivo.parent_path().empty() ? fs::path(".") : arquivo.parent_path());
    // Extended codes carry the primary code in the low byte: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff gives 10, SQLITE_IOERR. Masking lets the tests below work with either form.
    const int primario = codigo & 0xff;
    // A full disk can also show up as a plain I/O error, so the operating system's errno is
    // consulted too. db may be null when the open itself failed, hence the guard.
    const bool sem_espaco = primario == SQLITE_FULL || (db != nullptr && sqlite3_system_errno(db) == ENOSPC);
    if (primario == SQLITE_CORRUPT || primario == SQLITE_NOTADB)
        return ErroAcervo(ProblemaAcervo::danificado, arquivo,
                          "O acervo local " + nome + " está danificado. Para seguir, o Quorvex o move para " + nome +
                              ".danificado-AAAAMMDD-HHMMSS e reconstrói o acervo pela API (na linha de comando: "
                              "--reconstruir-acervo).");
    if (sem_espaco)
        return ErroAcervo(ProblemaAcervo::sem_espaco, arquivo,
                          "Sem espaço em disco em " + pasta + ": libere espaço e rode de novo.");
    if (primario == SQLITE_READONLY || primario == SQLITE_CANTOPEN || primario == SQLITE_PERM)
        return ErroAcervo(ProblemaAcervo::somente_leitura, arquivo,
                          "O acervo local " + nome + " não pode ser gravado (arquivo ou pasta somente leitura): dê " +
                              "permissão de gravação em " + pasta + " ou rode o Quorvex de uma pasta sua.");
    if (primario == SQLITE_BUSY || primario == SQLITE_LOCKED)
        return ErroAcervo(ProblemaAcervo::bloqueado, arquivo,
                          "O acervo local " + nome + " está em uso por outro programa: feche-o e rode de novo.");
    // Without a connection there is no last message to ask for, so the generic text for the code
    // is used.
    const std::string detalhe = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(codigo);
    return ErroAcervo(ProblemaAcervo::outro, arquivo, "Acervo local " + nome + ": " + detalhe);
}

// Uma instrução preparada; os valores entram só por parâmetros.
class Instrucao {
  public:
    // Prepares the statement at once. If that fails the constructor throws and the destructor does
    // not run, but SQLite leaves st_ null in that case, so nothing leaks. The path is held by
    // reference and must outlive this object, as Acervo's arquivo_ does for its local statements.
    Instrucao(sqlite3* db, const fs::path& arquivo, const char* sql) : db_(db), arquivo_(arquivo) {
        verificar(sqlite3_prepare_v2(db, sql, -1, &st_, nullptr));
    }
    ~Instrucao() { sqlite3_finalize(st_); }
    Instrucao(const Instrucao&) = delete;
    Instrucao& operator=(const Instrucao&) = delete;

    // Parameter numbers start at 1, matching ?1 in the SQL. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, so v may be a temporary. Returning *this allows chained binds.
    Instrucao& texto(int i, const std::string& v) {
        verificar(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Stores an empty string as NULL, so "absent" has one form in these columns; eventos() relies
    // on it with chave_nota IS NOT NULL. coluna_texto turns the NULL back into an empty string.
    Instrucao& nulo_se_vazio(int i, const std::string& v) {
        if (v.empty()) {
            verificar(sqlite3_bind_null(st_, i));
            return *this;
        }
        return texto(i, v);
    }
    // SQLite integers are signed 64-bit; the cast here and the opposite one in coluna_inteiro
    // bring back the same value.
    Instrucao& inteiro(int i, std::uint64_t v) {
        verificar(sqlite3_bind_int64(st_, i, static_cast<sqlite3_int64>(v)));
        return *this;
    }
    // The length is passed explicitly because compressed data may hold zero bytes.
    Instrucao& blob(int i, const std::string& v) {
        verificar(sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // true quando há uma linha para ler.
    bool passo() {
        // Runs the statement up to its next row. Writes also go through here: an INSERT returns
        // false when it has finished, so callers can ignore the result and depend on the exception
        // for failures.
        const int r = sqlite3_step(st_);
        if (r == SQLITE_ROW) return true;
        if (r == SQLITE_DONE) return false;
        throw erro_do_sqlite(db_, sqlite3_extended_errcode(db_), arquivo_);
    }
    // Needed before binding again in a loop, since SQLite refuses new values on a statement that
    // has been stepped and not reset. Clearing the bindings keeps a value from one row from
    // leaking into the next.
    void reiniciar() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    std::string coluna_texto(int i) const {
        // The text is fetched before its byte count, because the fetch may convert the value and
        // change its length. The result is copied since SQLite's pointer dies at the next step,
        // reset or finalize.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }
    std::string coluna_blob(int i) const {
        // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come
        // back as an empty string.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }
    std::uint64_t coluna_inteiro(int i) const { return static_cast<std::uint64_t>(sqlite3_column_int64(st_, i)); }
    bool coluna_nula(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

  private:
    void verificar(int r) {
        if (r != SQLITE_OK) throw erro_do_sqlite(db_, r, arquivo_);
    }
    // Borrowed from Acervo, which closes it; each statement must be gone before that happens.
    sqlite3* db_;
    const fs::path& arquivo_;
    sqlite3_stmt* st_ = nullptr;
};

// Versão 2: prestador, intermediário e tpEmit; data de emissão pelo dhProc e competência em AAAA-MM-DD;
// pendências e o fim da fila. Versão 3: dos eventos, a data, o motivo da rejeição e o evento bloqueado.
constexpr int VERSAO_ESQUEMA = 3;

// The base tables, without the columns of versions 2 and 3. New files get those from the same
// ALTER lists as old ones, so both follow one path. The key (cnpj, nsu) lets two CNPJs hold the
// same NSU and makes a repeated insert detectable.
const char* const ESQUEMA = R"SQL(
CREATE TABLE IF NOT EXISTS documentos (
    cnpj TEXT NOT NULL,
    nsu INTEGER NOT NULL,
    chave TEXT,
    tipo TEXT NOT NULL,
    tipo_evento TEXT,
    cnpj_emitente TEXT,
    cnpj_tomador TEXT,
    data_emissao TEXT,
    competencia TEXT,
    chave_nota TEXT,
    codigo_evento TEXT,
    chave_substituta TEXT,
    xml_gz BLOB NOT NULL,
    PRIMARY KEY (cnpj, nsu)
);
CREATE INDEX IF NOT EXISTS documentos_emissao ON documentos (cnpj, tipo, data_emissao);
CREATE TABLE IF NOT EXISTS sequencia (
    cnpj TEXT PRIMARY KEY,
    ultimo_nsu INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pendencias (
    cnpj TEXT NOT NULL,
    nsu INTEGER NOT NULL,
    motivo TEXT NOT NULL,
    tipo TEXT,
    chave TEXT,
    detalhe TEXT,
    PRIMARY KEY (cnpj, nsu)
);
)SQL";

// Added columns have to accept NULL, because rows already stored have no value for them until the
// migration fills them in.
const char* const COLUNAS_VERSAO_2[] = {"ALTER TABLE documentos ADD COLUMN cnpj_prestador TEXT",
                                        "ALTER TABLE documentos ADD COLUMN cnpj_intermediario TEXT",
                                        "ALTER TABLE documentos ADD COLUMN tipo_emitente TEXT",
                                        "ALTER TABLE sequencia ADD COLUMN fim_da_fila INTEGER"};

const char* const COLUNAS_VERSAO_3[] = {
    "ALTER TABLE documentos ADD COLUMN data_evento TEXT", "ALTER TABLE documentos ADD COLUMN motivo_codigo TEXT",
    "ALTER TABLE documentos ADD COLUMN motivo_texto TEXT", "ALTER TABLE documentos ADD COLUMN evento_bloqueado TEXT"};

// Cada linha do resultado, convertida pela função dada.
template <typename Converter>
auto todas_as_linhas(Instrucao& st, Converter converter) {
    // The element type is whatever the converter returns, so one loop serves notes, events and
    // pendencies. The converter must copy its values out of the row, since the next step
    // invalidates it.
    std::vector<decltype(converter(st))> linhas;
    while (st.passo()) linhas.push_back(converter(st));
    return linhas;
}

// These words are what the motivo column stores, and pendencias() compares against "ilegivel".
// Changing one means changing the other and the rows already written.
const char* nome_motivo(MotivoPendencia m) {
    return m == MotivoPendencia::ilegivel ? "ilegivel" : "faltante";
}

}  // namespace

template <typename Funcao>
auto Acervo::em_transacao(Funcao funcao) {
    // IMMEDIATE takes the write lock up front, so waiting for another writer happens here and not
    // halfway through the work. Calls can't be nested: SQLite rejects a BEGIN inside an open
    // transaction.
    executar("BEGIN IMMEDIATE");
    try {
        // The callback has to return something, which is why callers with no result return 0. Its
        // local statements are destroyed before the COMMIT.
        auto r = funcao();
        executar("COMMIT");
        return r;
    } catch (...) {
        // The rollback's own result is ignored so that the original exception is the one that
        // reaches the caller. A failed COMMIT also lands here.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

Acervo::Acervo(const fs::path& arquivo, OpcoesAcervo opcoes) : arquivo_(arquivo) {
    const std::string caminho = texto_utf8(arquivo);
    // FULLMUTEX serializes use of this connection between threads. SQLite can hand back a handle
    // even when opening fails, so error reading and closing still go through db_.
    const int r = sqlite3_open_v2(caminho.c_str(), &db_,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    try {
        if (r != SQLITE_OK) throw erro_do_sqlite(db_, r, arquivo_);
        // Set before the other statements so their errors carry the detailed code, which
        // erro_do_sqlite reduces again.
        sqlite3_extended_result_codes(db_, 1);
        // Must precede anything that can meet a lock, including the journal change and the
        // migration. Without it a busy database would fail at once instead of waiting, 5000 ms by
        // default.
        sqlite3_busy_timeout(db_, static_cast<int>(opcoes.espera_trava.count()));
        // Onde o WAL não é possível, segue no modo de sempre.
        if (opcoes.wal) sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        // Aberto só para leitura (arquivo sem permissão de gravação): dizer já, não no meio da execução.
        if (sqlite3_db_readonly(db_, "main") == 1) throw erro_do_sqlite(db_, SQLITE_READONLY, arquivo_);
        preparar_esquema(opcoes.conferir);
        if (!opcoes.ambiente.empty()) conferir_ambiente(opcoes.ambiente);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle is closed here.
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Acervo::~Acervo() {
    sqlite3_close(db_);
}

// O endereço da API cujos documentos o acervo guarda: gravado na primeira abertura, conferido nas seguintes. Um acervo
// copiado ou renomeado de outro ambiente é recusado antes de qualquer consulta.
void Acervo::conferir_ambiente(const std::string& url) {
    // Created on demand, outside the numbered schema, so a file already at the current version
    // gains the table without a migration. It holds one row.
    executar("CREATE TABLE IF NOT EXISTS ambiente (url TEXT NOT NULL)");
    Instrucao guardado(db_, arquivo_, "SELECT url FROM ambiente LIMIT 1");
    if (guardado.passo()) {
        const std::string deste = guardado.coluna_texto(0);
        if (deste != url)
            throw ErroAcervo(ProblemaAcervo::outro_ambiente, arquivo_,
                             "O acervo local " + texto_utf8(arquivo_) + " guarda os documentos da API em " + deste +
                                 ", não os de " + url +
                                 ": cada ambiente da API tem a sua numeração de NSUs e o seu acervo. Devolva o arquivo "
                                 "ao nome original ou mova-o para o lado.");
        return;
    }
    Instrucao gravar(db_, arquivo_, "INSERT INTO ambiente (url) VALUES (?1)");
    gravar.texto(1, url).passo();
}

void Acervo::executar(const char* sql) {
    const int r = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (r != SQLITE_OK) throw erro_do_sqlite(db_, sqlite3_extended_errcode(db_), arquivo_);
}

void Acervo::preparar_esquema(bool conferir) {
    // A conferência rápida lê todas as páginas: um pedaço sobrescrito aparece aqui, antes de qualquer gravação.
    if (conferir) {
        Instrucao conferencia(db_, arquivo_, "PRAGMA quick_check");
        if (conferencia.passo() && conferencia.coluna_texto(0) != "ok")
            throw erro_do_sqlite(db_, SQLITE_CORRUPT, arquivo_);
    }
    Instrucao versao(db_, arquivo_, "PRAGMA user_version");
    // user_version is 0 in a file just created, so a new database takes the same upgrade route as
    // the oldest one.
    const std::uint64_t atual = versao.passo() ? versao.coluna_inteiro(0) : 0;
    // Files from a later schema also leave here and are used as they are.
    if (atual >= VERSAO_ESQUEMA) return;
    // SQLite rolls back table changes and user_version along with the data. An interrupted upgrade
    // therefore leaves the old version number, and the next opening repeats it from the start.
    em_transacao([&] {
        executar(ESQUEMA);
        // A file at 0 or 1 runs both steps, while one at 2 runs the last alone and skips rereading
        // each document.
        if (atual < 2) migrar_para_versao_2();
        migrar_para_versao_3();
        executar(("PRAGMA user_version = " + std::to_string(VERSAO_ESQUEMA)).c_str());
        return 0;
    });
}

// Banco de versão anterior (ou novo): as colunas novas e os campos relidos do XML guardado, com as regras atuais.
void Acervo::acrescentar_colunas(const char* const* comandos, std::size_t quantos) {
    // SQLite has no "ADD COLUMN IF NOT EXISTS", so the case is recognized by the wording of its
    // error message. Other errors stop the migration.
    for (std::size_t i = 0; i < quantos; ++i) {
        const int r = sqlite3_exec(db_, comandos[i], nullptr, nullptr, nullptr);
        // Coluna que já existe (esquema criado agora já a tem, ou migração repetida): seguir.
        if (r != SQLITE_OK && std::string(sqlite3_errmsg(db_)).find("duplicate column") == std::string::npos)
            throw erro_do_sqlite(db_, sqlite3_extended_errcode(db_), arquivo_);
    }
}

void Acervo::migrar_para_versao_2() {
    // The columns must exist before the UPDATE below is prepared, since SQLite resolves names at
    // that point.
    acrescentar_colunas(COLUNAS_VERSAO_2, std::size(COLUNAS_VERSAO_2));
    Instrucao todos(db_, arquivo_, "SELECT cnpj, nsu, tipo, chave, xml_gz FROM documentos");
    Instrucao atualizar(db_, arquivo_,
                        "UPDATE documentos SET cnpj_emitente = ?3, cnpj_prestador = ?4, cnpj_tomador = ?5, "
                        "cnpj_intermediario = ?6, tipo_emitente = ?7, data_emissao = ?8, competencia = ?9 "
                        "WHERE cnpj = ?1 AND nsu = ?2");
    std::vector<std::pair<std::string, DocumentoPendente>> ilegiveis;
    while (todos.passo()) {
        const std::string cnpj = todos.coluna_texto(0);
        const std::uint64_t nsu = todos.coluna_inteiro(1);
        MetadadosDocumento m;
        // Only ErroQuorvex counts as an unreadable document. Another exception, such as a database
        // failure, leaves the loop and undoes the whole upgrade.
        try {
            m = ler_metadados(descompactar_gzip(todos.coluna_blob(4)));
        } catch (const ErroQuorvex& e) {
            ilegiveis.push_back(
                {cnpj, {nsu, MotivoPendencia::ilegivel, todos.coluna_texto(2), todos.coluna_texto(3), e.what()}});
            continue;
        }
        atualizar.texto(1, cnpj).inteiro(2, nsu).nulo_se_vazio(3, m.cnpj_emitente).nulo_se_vazio(4, m.cnpj_prestador);
        atualizar.nulo_se_vazio(5, m.cnpj_tomador).nulo_se_vazio(6, m.cnpj_intermediario);
        atualizar.nulo_se_vazio(7, m.tipo_emitente).nulo_se_vazio(8, m.data_emissao).nulo_se_vazio(9, m.competencia);
        atualizar.passo();
        atualizar.reiniciar();
    }
    for (const auto& [cnpj, p] : ilegiveis) {
        Instrucao tirar(db_, arquivo_, "DELETE FROM documentos WHERE cnpj = ?1 AND nsu = ?2");
        tirar.texto(1, cnpj).inteiro(2, p.nsu).passo();
        // The row's type and key are kept in the pendency, together with the reason, because the
        // document they came from has just been deleted.
        Instrucao pendente(db_, arquivo_,
                           "INSERT OR REPLACE INTO pendencias (cnpj, nsu, motivo, tipo, chave, detalhe) "
                           "VALUES (?1, ?2, 'ilegivel', ?3, ?4, ?5)");
        pendente.texto(1, cnpj).inteiro(2, p.nsu).nulo_se_vazio(3, p.tipo).nulo_se_vazio(4, p.chave);
        pendente.nulo_se_vazio(5, p.detalhe).passo();
    }
}

// Versão 3: as colunas novas dos eventos, preenchidas com o XML guardado de cada evento. Um evento que não se lê
// mais fica como estava (sem data: ordenado pelo NSU); a leitura das notas é que o acusa.
void Acervo::migrar_para_versao_3() {
    // Same order as in version 2: columns first, then the UPDATE that names them.
    acrescentar_colunas(COLUNAS_VERSAO_3, std::size(COLUNAS_VERSAO_3));
    Instrucao eventos(db_, arquivo_, "SELECT cnpj, nsu, xml_gz FROM documentos WHERE tipo = 'EVENTO'");
    Instrucao atualizar(db_, arquivo_,
                        "UPDATE documentos SET data_evento = ?3, motivo_codigo = ?4, motivo_texto = ?5, "
                        "evento_bloqueado = ?6 WHERE cnpj = ?1 AND nsu = ?2");
    while (eventos.passo()) {
        MetadadosDocumento m;
        // Skipping leaves the new columns NULL for this event. Nothing is moved to pendencias
        // here, unlike in version 2.
        try {
            m = ler_metadados(descompactar_gzip(eventos.coluna_blob(2)));
        } catch (const ErroQuorvex&) {
            continue;
        }
        atualizar.texto(1, eventos.coluna_texto(0)).inteiro(2, eventos.coluna_inteiro(1));
        atualizar.nulo_se_vazio(3, m.data_evento).nulo_se_vazio(4, m.motivo_codigo);
        atualizar.nulo_se_vazio(5, m.motivo_texto).nulo_se_vazio(6, m.evento_bloqueado);
        atualizar.passo();
        atualizar.reiniciar();
    }
}

std::uint64_t Acervo::ultimo_nsu(const std::string& cnpj) {
    Instrucao st(db_, arquivo_, "SELECT ultimo_nsu FROM sequencia WHERE cnpj = ?1");
    st.texto(1, cnpj);
    // Zero covers a CNPJ with no row and also one whose row was created by registrar_fim_da_fila
    // before any document arrived.
    return st.passo() ? st.coluna_inteiro(0) : 0;
}

ResultadoPagina Acervo::gravar_pagina(const std::string& cnpj, const std::vector<DocumentoArquivado>& documentos,
                                      const std::vector<DocumentoPendente>& pendencias, std::uint64_t maior_nsu) {
    // Order matters inside: documents go in first, then pendencies, which are checked against what
    // is stored by then, and last the highest NSU. A failure at any point undoes all three, so the
    // NSU can't advance past documents that were not saved.
    return em_transacao([&] {
        ResultadoPagina r;
        // OR IGNORE makes a repeated (cnpj, nsu) a no-op instead of an error, so a page can be
        // received twice and the first copy stays.
        Instrucao ins(db_, arquivo_,
                      "INSERT OR IGNORE INTO documentos (cnpj, nsu, chave, tipo, tipo_evento, cnpj_emitente, "
                      "cnpj_prestador, cnpj_tomador, cnpj_intermediario, tipo_emitente, data_emissao, competencia, "
                      "chave_nota, codigo_evento, chave_substituta, xml_gz, data_evento, motivo_codigo, "
                      "motivo_texto, evento_bloqueado) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
                      "?20)");
        Instrucao guardado(db_, arquivo_, "SELECT chave, xml_gz FROM documentos WHERE cnpj = ?1 AND nsu = ?2");
        Instrucao atendida(db_, arquivo_, "DELETE FROM pendencias WHERE cnpj = ?1 AND nsu = ?2");
        for (const auto& d : documentos) {
            const auto& m = d.metadados;
            ins.texto(1, cnpj).inteiro(2, d.nsu).nulo_se_vazio(3, d.chave).texto(4, d.tipo);
            ins.nulo_se_vazio(5, d.tipo_evento).nulo_se_vazio(6, m.cnpj_emitente).nulo_se_vazio(7, m.cnpj_prestador);
            ins.nulo_se_vazio(8, m.cnpj_tomador).nulo_se_vazio(9, m.cnpj_intermediario);
            ins.nulo_se_vazio(10, m.tipo_emitente).nulo_se_vazio(11, m.data_emissao);
            ins.nulo_se_vazio(12, m.competencia).nulo_se_vazio(13, m.chave_nota).nulo_se_vazio(14, m.codigo_evento);
            ins.nulo_se_vazio(15, m.chave_substituta).blob(16, d.xml_gz);
            ins.nulo_se_vazio(17, m.data_evento).nulo_se_vazio(18, m.motivo_codigo);
            ins.nulo_se_vazio(19, m.motivo_texto).nulo_se_vazio(20, m.evento_bloqueado);
            ins.passo();
            ins.reiniciar();
            // Zero changes means the insert was ignored. This has to be read before the DELETE
            // below, which would overwrite the count.
            if (sqlite3_changes(db_) > 0) {
                ++r.novos;
                r.nsus_novos.push_back(d.nsu);
                // The document has arrived, so its NSU is no longer owed.
                atendida.texto(1, cnpj).inteiro(2, d.nsu).passo();
                atendida.reiniciar();
                continue;
            }
            // NSU já guardado: o mesmo documento de novo, ou outro documento com o mesmo número.
            guardado.texto(1, cnpj).inteiro(2, d.nsu);
            if (guardado.passo()) {
                const std::string chave = guardado.coluna_texto(0);
                // Keys decide when either side has one: stored "A" against a received empty key is
                // a conflict. With both empty, the compressed bytes are compared. A conflict is
                // reported to the caller and doesn't stop the page.
                const bool mesmo =
                    !chave.empty() || !d.chave.empty() ? chave == d.chave : guardado.coluna_blob(1) == d.xml_gz;
                if (!mesmo) r.conflitos.push_back({d.nsu, chave, d.chave});
            }
            guardado.reiniciar();
        }
        // NOT EXISTS is tested after the documents above went in, so an NSU present in both lists
        // does not become pending. REPLACE lets a newer reason take over: a "faltante" that then
        // arrives unreadable turns into "ilegivel".
        Instrucao pendente(db_, arquivo_,
                           "INSERT OR REPLACE INTO pendencias (cnpj, nsu, motivo, tipo, chave, detalhe) "
                           "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE NOT EXISTS "
                           "(SELECT 1 FROM documentos WHERE cnpj = ?1 AND nsu = ?2)");
        for (const auto& p : pendencias) {
            pendente.texto(1, cnpj).inteiro(2, p.nsu).texto(3, nome_motivo(p.motivo)).nulo_se_vazio(4, p.tipo);
            pendente.nulo_se_vazio(5, p.chave).nulo_se_vazio(6, p.detalhe).passo();
            pendente.reiniciar();
        }
        // Zero means the page brings no NSU to record. Otherwise max() keeps the mark from going
        // back: with 120 stored, a page ending at 100 leaves 120. The update does not touch
        // fim_da_fila.
        if (maior_nsu > 0) {
            Instrucao seq(db_, arquivo_,
                          "INSERT INTO sequencia (cnpj, ultimo_nsu) VALUES (?1, ?2) ON CONFLICT (cnpj) DO UPDATE "
                          "SET ultimo_nsu = max(ultimo_nsu, excluded.ultimo_nsu)");
            seq.texto(1, cnpj).inteiro(2, maior_nsu).passo();
        }
        return r;
    });
}

int Acervo::gravar_pagina(const std::string& cnpj, const std::vector<DocumentoArquivado>& documentos) {
    // An empty list leaves this at 0, and then no row is written to sequencia. Conflicts are
    // dropped in this form; the count alone is returned.
    std::uint64_t maior = 0;
    for (const auto& d : documentos) maior = std::max(maior, d.nsu);
    return gravar_pagina(cnpj, documentos, {}, maior).novos;
}

std::vector<DocumentoPendente> Acervo::pendencias(const std::string& cnpj) {
    Instrucao st(db_, arquivo_,
                 "SELECT nsu, motivo, tipo, chave, detalhe FROM pendencias WHERE cnpj = ?1 ORDER BY nsu");
    st.texto(1, cnpj);
    // Any stored word other than "ilegivel" reads as faltante.
    return todas_as_linhas(st, [](Instrucao& l) {
        return DocumentoPendente{
            l.coluna_inteiro(0),
            l.coluna_texto(1) == "ilegivel" ? MotivoPendencia::ilegivel : MotivoPendencia::faltante, l.coluna_texto(2),
            l.coluna_texto(3), l.coluna_texto(4)};
    });
}

void Acervo::marcar_danificado(const std::string& cnpj, std::uint64_t nsu, const std::string& detalhe) {
    // The copy has to come before the delete, as it takes the type and key from the row being
    // removed. One transaction keeps the NSU from vanishing from both tables. If the document
    // doesn't exist, both statements affect nothing. The highest NSU stays where it was.
    em_transacao([&] {
        Instrucao mover(db_, arquivo_,
                        "INSERT OR REPLACE INTO pendencias (cnpj, nsu, motivo, tipo, chave, detalhe) "
                        "SELECT cnpj, nsu, 'ilegivel', tipo, chave, ?3 FROM documentos WHERE cnpj = ?1 AND nsu = ?2");
        mover.texto(1, cnpj).inteiro(2, nsu).texto(3, detalhe).passo();
        Instrucao tirar(db_, arquivo_, "DELETE FROM documentos WHERE cnpj = ?1 AND nsu = ?2");
        tirar.texto(1, cnpj).inteiro(2, nsu).passo();
        return 0;
    });
}

std::optional<std::chrono::system_clock::time_point> Acervo::fim_da_fila(const std::string& cnpj) {
    Instrucao st(db_, arquivo_, "SELECT fim_da_fila FROM sequencia WHERE cnpj = ?1");
    st.texto(1, cnpj);
    // gravar_pagina can create the row without this column, so a CNPJ may have a highest NSU and
    // still no recorded end of queue.
    if (!st.passo() || st.coluna_nula(0)) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<std::int64_t>(st.coluna_inteiro(0))));
}

void Acervo::registrar_fim_da_fila(const std::string& cnpj, std::chrono::system_clock::time_point quando) {
    // Stored as whole seconds since the epoch, so fractions are dropped: 10.9 s is read back as 10
    // s.
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(quando.time_since_epoch()).count();
    // The 0 satisfies NOT NULL when the CNPJ is new. On an existing row only fim_da_fila changes,
    // so the highest NSU is kept.
    Instrucao st(db_, arquivo_,
                 "INSERT INTO sequencia (cnpj, ultimo_nsu, fim_da_fila) VALUES (?1, 0, ?2) ON CONFLICT (cnpj) "
                 "DO UPDATE SET fim_da_fila = excluded.fim_da_fila");
    st.texto(1, cnpj).inteiro(2, static_cast<std::uint64_t>(segundos)).passo();
}

namespace {

// Fields are filled by position, so this list, COLUNAS_NOTA and the member order of NotaArquivada
// must change together. A swapped pair of text columns would still compile.
NotaArquivada ler_nota(Instrucao& l) {
    return {l.coluna_inteiro(0), l.coluna_texto(1), l.coluna_texto(2), l.coluna_texto(3),
            l.coluna_texto(4),   l.coluna_texto(5), l.coluna_texto(6)};
}

// Ends at the WHERE clause so that the caller can append its own ordering.
constexpr const char* COLUNAS_NOTA =
    "SELECT nsu, chave, cnpj_prestador, cnpj_tomador, cnpj_intermediario, data_emissao, competencia "
    "FROM documentos WHERE cnpj = ?1 AND tipo = 'NFSE'";

}  // namespace

std::vector<NotaArquivada> Acervo::notas(const std::string& cnpj) {
    // The joined string is a temporary, which is enough because the statement is compiled before
    // the expression ends.
    Instrucao st(db_, arquivo_, (std::string(COLUNAS_NOTA) + " ORDER BY nsu").c_str());
    st.texto(1, cnpj);
    return todas_as_linhas(st, ler_nota);
}

std::vector<EventoArquivado> Acervo::eventos(const std::string& cnpj) {
    // The converter below reads by position too, so the order of these columns must match
    // EventoArquivado.
    Instrucao st(db_, arquivo_,
                 "SELECT nsu, chave_nota, codigo_evento, tipo_evento, data_evento, motivo_codigo, motivo_texto, "
                 "evento_bloqueado FROM documentos "
                 "WHERE cnpj = ?1 AND tipo = 'EVENTO' AND chave_nota IS NOT NULL ORDER BY nsu");
    st.texto(1, cnpj);
    return todas_as_linhas(st, [](Instrucao& linha) {
        return EventoArquivado{linha.coluna_inteiro(0), linha.coluna_texto(1), linha.coluna_texto(2),
                               linha.coluna_texto(3),   linha.coluna_texto(4), linha.coluna_texto(5),
                               linha.coluna_texto(6),   linha.coluna_texto(7)};
    });
}

std::optional<std::string> Acervo::xml_gz(const std::string& cnpj, std::uint64_t nsu) {
    Instrucao st(db_, arquivo_, "SELECT xml_gz FROM documentos WHERE cnpj = ?1 AND nsu = ?2");
    st.texto(1, cnpj).inteiro(2, nsu);
    // A missing document gives nullopt, which callers can tell apart from a stored but empty blob.
    if (!st.passo()) return std::nullopt;
    return st.coluna_blob(0);
}

int Acervo::quantidade(const std::string& cnpj) {
    Instrucao st(db_, arquivo_, "SELECT count(*) FROM documentos WHERE cnpj = ?1");
    st.texto(1, cnpj);
    return st.passo() ? static_cast<int>(st.coluna_inteiro(0)) : 0;
}

fs::path mover_acervo_danificado(const fs::path& arquivo, std::chrono::system_clock::time_point agora) {
    fs::path destino = arquivo;
    // += appends to the file name itself, whereas /= would have made a subfolder: "quorvex.db"
    // becomes "quorvex.db.danificado-...".
    destino += ".danificado-" + carimbo_local(agora);
    std::error_code ec;
    fs::rename(arquivo, destino, ec);
    if (ec)
        throw ErroAcervo(ProblemaAcervo::outro, arquivo,
                         "Não foi possível mover o acervo danificado " + texto_utf8(arquivo) + " para " +
                             texto_utf8(destino) + ": " + ec.message());
    // SQLite finds these companions by the database name plus suffix. Left behind, they could be
    // taken for those of a new database created at the old path; renamed alike, they stay paired
    // with the moved file. The main file has already moved, so a failure here isn't reported.
    for (const char* sufixo : {"-wal", "-shm", "-journal"}) {
        fs::path junto = arquivo, novo = destino;
        junto += sufixo;
        novo += sufixo;
        if (fs::exists(junto, ec)) fs::rename(junto, novo, ec);
    }
    return destino;
}

}  // namespace quorvex::api
