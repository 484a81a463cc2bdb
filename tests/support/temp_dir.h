// Utilidades comuns aos testes.
#pragma once

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex::teste {

// Pasta temporária própria do teste, apagada ao sair do escopo.
class PastaTemporaria {
  public:
    explicit PastaTemporaria(const std::string& prefixo = "quorvex");
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;
    const std::filesystem::path& caminho() const { return caminho_; }

  private:
    std::filesystem::path caminho_;
};

// true quando o programa de teste roda sob o Wine (Windows emulado no Linux).
bool sob_o_wine();

// Grava um arquivo de texto (bytes exatos).
void gravar_arquivo(const std::filesystem::path& caminho, const std::string& conteudo);
std::string ler_arquivo(const std::filesystem::path& caminho);

// Nomes (UTF-8) das entradas da pasta, em ordem.
std::vector<std::string> nomes_em(const std::filesystem::path& pasta);

// O texto com a primeira ocorrência de `de` trocada por `para`; lança se `de` não estiver lá (fixture mudou).
std::string substituir(std::string texto, const std::string& de, const std::string& para);

// Captura o que for escrito em std::cout enquanto existir.
class CapturaSaida {
  public:
    CapturaSaida() : anterior_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CapturaSaida() { std::cout.rdbuf(anterior_); }
    std::string texto() const { return buffer_.str(); }

  private:
    std::ostringstream buffer_;
    std::streambuf* anterior_;
};

}  // namespace quorvex::teste
