#include "api/acervo.h"

#include <sqlite3.h>

#include "workfolder/path_helper.h"

namespace quorvex::api {

namespace {

// Uma instrução preparada; os valores entram só por parâmetros.
class Instrucao {
  public:
    Instrucao(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw ErroAcervo(std::string("Acervo local: ") + sqlite3_errmsg(db));
    }
    ~Instrucao() { sqlite3_finalize(st_); }
    Instrucao(const Instrucao&) = delete;
    Instrucao& operator=(const Instrucao&) = delete;

    Instrucao& texto(int i, const std::string& v) {
        verificar(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Instrucao& nulo_se_vazio(int i, const std::string& v) {
        if (v.empty()) {
            verificar(sqlite3_bind_null(st_, i));
            return *this;
        }
        return texto(i, v);
    }
    Instrucao& inteiro(int i, std::uint64_t v) {
        verificar(sqlite3_bind_int64(st_, i, static_cast<sqlite3_int64>(v)));
        return *this;
    }
    Instrucao& blob(int i, const std::string& v) {
        verificar(sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // true quando há uma linha para ler.
    bool passo() {
        const int r = sqlite3_step(st_);
        if (r == SQLITE_ROW) return true;
        if (r == SQLITE_DONE) return false;
        throw ErroAcervo(std::string("Acervo local: ") + sqlite3_errmsg(db_));
    }
    void reiniciar() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    std::string coluna_texto(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }
    std::string coluna_blob(int i) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }
    std::uint64_t coluna_inteiro(int i) const { return static_cast<std::uint64_t>(sqlite3_column_int64(st_, i)); }

  private:
    void verificar(int r) {
        if (r != SQLITE_OK) throw ErroAcervo(std::string("Acervo local: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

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
)SQL";

// Cada linha do resultado, convertida pela função dada.
template <typename Converter>
auto todas_as_linhas(Instrucao& st, Converter converter) {
    std::vector<decltype(converter(st))> linhas;
    while (st.passo()) linhas.push_back(converter(st));
    return linhas;
}

}  // namespace

Acervo::Acervo(const std::filesystem::path& arquivo) {
    const std::string caminho = texto_utf8(arquivo);
    if (sqlite3_open_v2(caminho.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string erro = db_ ? sqlite3_errmsg(db_) : "memória insuficiente";
        sqlite3_close(db_);
        db_ = nullptr;
        throw ErroAcervo("Não foi possível abrir o acervo local " + caminho + ": " + erro);
    }
    sqlite3_busy_timeout(db_, 5000);
    try {
        executar(ESQUEMA);
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Acervo::~Acervo() {
    sqlite3_close(db_);
}

void Acervo::executar(const char* sql) {
    char* erro = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
        std::string texto = erro ? erro : "erro desconhecido";
        sqlite3_free(erro);
        throw ErroAcervo("Acervo local: " + texto);
    }
}

std::uint64_t Acervo::ultimo_nsu(const std::string& cnpj) {
    Instrucao st(db_, "SELECT ultimo_nsu FROM sequencia WHERE cnpj = ?1");
    st.texto(1, cnpj);
    return st.passo() ? st.coluna_inteiro(0) : 0;
}

int Acervo::gravar_pagina(const std::string& cnpj, const std::vector<DocumentoArquivado>& documentos) {
    executar("BEGIN IMMEDIATE");
    try {
        int novos = 0;
        std::uint64_t maior = 0;
        {
            Instrucao ins(db_,
                          "INSERT OR IGNORE INTO documentos (cnpj, nsu, chave, tipo, tipo_evento, cnpj_emitente, "
                          "cnpj_tomador, data_emissao, competencia, chave_nota, codigo_evento, chave_substituta, "
                          "xml_gz) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
            for (const auto& d : documentos) {
                const auto& m = d.metadados;
                ins.texto(1, cnpj).inteiro(2, d.nsu).nulo_se_vazio(3, d.chave).texto(4, d.tipo);
                ins.nulo_se_vazio(5, d.tipo_evento).nulo_se_vazio(6, m.cnpj_emitente).nulo_se_vazio(7, m.cnpj_tomador);
                ins.nulo_se_vazio(8, m.data_emissao).nulo_se_vazio(9, m.competencia).nulo_se_vazio(10, m.chave_nota);
                ins.nulo_se_vazio(11, m.codigo_evento).nulo_se_vazio(12, m.chave_substituta).blob(13, d.xml_gz);
                ins.passo();
                novos += sqlite3_changes(db_);
                ins.reiniciar();
                maior = std::max(maior, d.nsu);
            }
            Instrucao seq(db_,
                          "INSERT INTO sequencia (cnpj, ultimo_nsu) VALUES (?1, ?2) ON CONFLICT (cnpj) DO UPDATE "
                          "SET ultimo_nsu = max(ultimo_nsu, excluded.ultimo_nsu)");
            seq.texto(1, cnpj).inteiro(2, maior);
            if (!documentos.empty()) seq.passo();
        }
        executar("COMMIT");
        return novos;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<NotaArquivada> Acervo::notas_com_emissao_entre(const std::string& cnpj, const std::string& inicio_iso,
                                                           const std::string& fim_iso) {
    Instrucao st(db_,
                 "SELECT nsu, chave, cnpj_emitente, cnpj_tomador, data_emissao, competencia FROM documentos "
                 "WHERE cnpj = ?1 AND tipo = 'NFSE' AND data_emissao BETWEEN ?2 AND ?3 ORDER BY nsu");
    st.texto(1, cnpj).texto(2, inicio_iso).texto(3, fim_iso);
    return todas_as_linhas(st, [](Instrucao& linha) {
        return NotaArquivada{linha.coluna_inteiro(0), linha.coluna_texto(1), linha.coluna_texto(2),
                             linha.coluna_texto(3),   linha.coluna_texto(4), linha.coluna_texto(5)};
    });
}

std::vector<EventoArquivado> Acervo::eventos(const std::string& cnpj) {
    Instrucao st(db_,
                 "SELECT nsu, chave_nota, codigo_evento, tipo_evento FROM documentos "
                 "WHERE cnpj = ?1 AND tipo = 'EVENTO' AND chave_nota IS NOT NULL ORDER BY nsu");
    st.texto(1, cnpj);
    return todas_as_linhas(st, [](Instrucao& linha) {
        return EventoArquivado{linha.coluna_inteiro(0), linha.coluna_texto(1), linha.coluna_texto(2),
                               linha.coluna_texto(3)};
    });
}

std::optional<std::string> Acervo::xml_gz(const std::string& cnpj, std::uint64_t nsu) {
    Instrucao st(db_, "SELECT xml_gz FROM documentos WHERE cnpj = ?1 AND nsu = ?2");
    st.texto(1, cnpj).inteiro(2, nsu);
    if (!st.passo()) return std::nullopt;
    return st.coluna_blob(0);
}

int Acervo::quantidade(const std::string& cnpj) {
    Instrucao st(db_, "SELECT count(*) FROM documentos WHERE cnpj = ?1");
    st.texto(1, cnpj);
    return st.passo() ? static_cast<int>(st.coluna_inteiro(0)) : 0;
}

}  // namespace quorvex::api
