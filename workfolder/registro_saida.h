// Implementações do registro de execução que não dependem da janela: a saída padrão e o arquivo de log por execução.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "workfolder/registro.h"

namespace quorvex {

// Linhas do log e linhas só de console, uma por linha, na saída padrão (ferramentas de linha de comando).
class RegistroSaidaPadrao : public Registro {
  public:
    void linha(const std::string& texto) override;
    void console(const std::string& texto) override;
};

// "[HH:MM:SS] " da hora local, o mesmo carimbo do painel.
std::string carimbo_hora(std::chrono::system_clock::time_point instante);

// Repassa tudo a outro registro e grava cada linha (do log e de console) em
// <pasta_base>/logs/execucao-AAAAMMDD-HHMMSS.txt, em UTF-8, com o carimbo de hora. Mantém os 30 arquivos mais novos.
// Uma falha ao gravar nunca interrompe a execução: vira uma linha de aviso no registro de destino.
class RegistroEmArquivo : public Registro {
  public:
    static constexpr int ARQUIVOS_MANTIDOS = 30;

    RegistroEmArquivo(Registro& destino, const std::filesystem::path& pasta_base,
                      std::chrono::system_clock::time_point inicio = std::chrono::system_clock::now());
    void linha(const std::string& texto) override;
    void console(const std::string& texto) override;
    void progresso(const Progresso& progresso) override { destino_.progresso(progresso); }

    // O arquivo em uso; vazio quando não pôde ser aberto.
    const std::optional<std::filesystem::path>& caminho() const { return caminho_; }

  private:
    void gravar(const std::string& texto);

    Registro& destino_;
    std::optional<std::filesystem::path> caminho_;
    std::ofstream arquivo_;
    bool falhou_ = false;
};

}  // namespace quorvex
