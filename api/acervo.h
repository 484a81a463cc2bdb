// Acervo local (SQLite, quorvex.db): os documentos recebidos da API, o maior NSU por CNPJ, os NSUs que ainda faltam
// ou vieram ilegíveis e quando a API disse pela última vez que não havia mais documentos.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/selecao.h"
#include "workfolder/erros.h"
#include "workfolder/nao_copiavel.h"

struct sqlite3;

namespace quorvex::api {

// O que impede o uso do acervo; o texto do erro já diz o que fazer.
enum class ProblemaAcervo { danificado, somente_leitura, bloqueado, sem_espaco, outro_ambiente, outro };

class ErroAcervo : public ErroQuorvex {
  public:
    ErroAcervo(ProblemaAcervo problema, std::filesystem::path arquivo, const std::string& texto)
        : ErroQuorvex(texto), problema_(problema), arquivo_(std::move(arquivo)) {}
    ProblemaAcervo problema() const { return problema_; }
    const std::filesystem::path& arquivo() const { return arquivo_; }

  private:
    ProblemaAcervo problema_;
    std::filesystem::path arquivo_;
};

struct DocumentoArquivado {
    std::uint64_t nsu = 0;
    std::string chave;
    std::string tipo;         // NFSE, EVENTO, ... (em maiúsculas)
    std::string tipo_evento;  // vazio quando a API mandou nulo
    MetadadosDocumento metadados;
    std::string xml_gz;  // o XML compactado, como recebido
};

// NSU que o acervo ainda não tem inteiro: faltou na sequência ou veio (ou ficou) ilegível.
enum class MotivoPendencia { faltante, ilegivel };
struct DocumentoPendente {
    std::uint64_t nsu = 0;
    MotivoPendencia motivo = MotivoPendencia::faltante;
    std::string tipo;     // quando conhecido
    std::string chave;    // quando conhecida
    std::string detalhe;  // por que ficou ilegível
};

// Dois documentos diferentes com o mesmo NSU: fica o primeiro.
struct ConflitoNsu {
    std::uint64_t nsu = 0;
    std::string chave_guardada, chave_recebida;
};

struct ResultadoPagina {
    int novos = 0;
    std::vector<std::uint64_t> nsus_novos;  // os NSUs gravados agora (os que já estavam guardados ficam de fora)
    std::vector<ConflitoNsu> conflitos;
};

struct OpcoesAcervo {
    // Quanto esperar por outro processo que esteja gravando no banco antes de desistir.
    std::chrono::milliseconds espera_trava{5000};
    // Modo WAL (fica gravado no arquivo): leituras não esperam pela gravação de outra conexão. O lote do escritório
    // liga, com várias empresas gravando no mesmo acervo.
    bool wal = false;
    // Conferir todas as páginas ao abrir (PRAGMA quick_check). O lote confere uma vez e abre sem conferir para cada
    // empresa: num acervo de centenas de empresas, a conferência a cada abertura custaria mais que a execução.
    bool conferir = true;
    // Endereço da API (normalizado, ambiente_da_api) cujos documentos este acervo guarda; vazio = sem conferência.
    std::string ambiente;
};

class Acervo : private NaoCopiavel {
  public:
    // Abre (ou cria) e confere o banco. ErroAcervo (com o problema) quando não consegue ou está danificado.
    explicit Acervo(const std::filesystem::path& arquivo, OpcoesAcervo opcoes = {});
    ~Acervo();

    const std::filesystem::path& arquivo() const { return arquivo_; }

    // Maior NSU já visto para o CNPJ (0 quando nenhum).
    std::uint64_t ultimo_nsu(const std::string& cnpj);

    // Uma página numa só transação: os documentos ainda ausentes, as pendências novas (as de NSUs já guardados são
    // ignoradas), a baixa das pendências atendidas e o novo maior NSU. Uma interrupção no meio deixa o banco como
    // antes da página.
    ResultadoPagina gravar_pagina(const std::string& cnpj, const std::vector<DocumentoArquivado>& documentos,
                                  const std::vector<DocumentoPendente>& pendencias, std::uint64_t maior_nsu);
    // Forma antiga: só documentos, maior NSU entre eles; devolve quantos eram novos.
    int gravar_pagina(const std::string& cnpj, const std::vector<DocumentoArquivado>& documentos);

    std::vector<DocumentoPendente> pendencias(const std::string& cnpj);
    // Documento guardado que não se lê mais (XML compactado alterado): sai do acervo e vira pendência ilegível.
    void marcar_danificado(const std::string& cnpj, std::uint64_t nsu, const std::string& detalhe);

    // Quando a API respondeu pela última vez que não havia mais documentos para o CNPJ.
    std::optional<std::chrono::system_clock::time_point> fim_da_fila(const std::string& cnpj);
    void registrar_fim_da_fila(const std::string& cnpj, std::chrono::system_clock::time_point quando);

    // Todas as NFS-e do CNPJ, sem o XML.
    std::vector<NotaArquivada> notas(const std::string& cnpj);
    // Eventos do CNPJ que citam alguma nota.
    std::vector<EventoArquivado> eventos(const std::string& cnpj);
    // XML compactado de um documento; nullopt quando não existe.
    std::optional<std::string> xml_gz(const std::string& cnpj, std::uint64_t nsu);
    // Quantos documentos do CNPJ estão guardados.
    int quantidade(const std::string& cnpj);

  private:
    void executar(const char* sql);
    void preparar_esquema(bool conferir);
    void conferir_ambiente(const std::string& url);
    void acrescentar_colunas(const char* const* comandos, std::size_t quantos);
    void migrar_para_versao_2();
    void migrar_para_versao_3();
    template <typename Funcao>
    auto em_transacao(Funcao funcao);
    sqlite3* db_ = nullptr;
    std::filesystem::path arquivo_;
};

// Tira do caminho um acervo danificado: renomeia para "<nome>.danificado-AAAAMMDD-HHMMSS" (com os arquivos -wal,
// -shm e -journal que houver) e devolve o novo caminho. Falha ao renomear: ErroAcervo.
std::filesystem::path mover_acervo_danificado(
    const std::filesystem::path& arquivo,
    std::chrono::system_clock::time_point agora = std::chrono::system_clock::now());

}  // namespace quorvex::api
