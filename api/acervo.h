// Acervo local (SQLite, quorvex.db): todos os documentos recebidos da API e o maior NSU por CNPJ.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/selecao.h"
#include "workfolder/erros.h"

struct sqlite3;

namespace quorvex::api {

class ErroAcervo : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

struct DocumentoArquivado {
    std::uint64_t nsu = 0;
    std::string chave;
    std::string tipo;         // NFSE, EVENTO, ...
    std::string tipo_evento;  // vazio quando a API mandou nulo
    MetadadosDocumento metadados;
    std::string xml_gz;  // o XML compactado, como recebido
};

class Acervo {
  public:
    // Abre (ou cria) o banco; ErroAcervo quando não consegue.
    explicit Acervo(const std::filesystem::path& arquivo);
    ~Acervo();
    Acervo(const Acervo&) = delete;
    Acervo& operator=(const Acervo&) = delete;

    // Maior NSU já guardado para o CNPJ (0 quando nenhum).
    std::uint64_t ultimo_nsu(const std::string& cnpj);

    // Guarda uma página numa só transação: os documentos ainda ausentes e o novo maior NSU. Devolve quantos eram
    // novos. Uma interrupção no meio deixa o banco como antes da página.
    int gravar_pagina(const std::string& cnpj, const std::vector<DocumentoArquivado>& documentos);

    // NFS-e do CNPJ com data de emissão entre inicio_iso e fim_iso (inclusive), sem o XML.
    std::vector<NotaArquivada> notas_com_emissao_entre(const std::string& cnpj, const std::string& inicio_iso,
                                                       const std::string& fim_iso);
    // Eventos do CNPJ que citam alguma nota.
    std::vector<EventoArquivado> eventos(const std::string& cnpj);
    // XML compactado de um documento; nullopt quando não existe.
    std::optional<std::string> xml_gz(const std::string& cnpj, std::uint64_t nsu);
    // Quantos documentos do CNPJ estão guardados.
    int quantidade(const std::string& cnpj);

  private:
    void executar(const char* sql);
    sqlite3* db_ = nullptr;
};

}  // namespace quorvex::api
