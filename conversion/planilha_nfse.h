// A planilha: aba "Notas Fiscais" (uma linha por nota) e aba "Resumo" (valores já somados e um gráfico).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "conversion/dados_nfse.h"
#include "conversion/resumo_nfse.h"
#include "workfolder/registro.h"
#include "workfolder/tipo_nota.h"

namespace quorvex {

// Uma nota na forma da sua linha da aba "Notas Fiscais", compacta: os textos das colunas num bloco só, os números
// soltos com um bit de presença. É o que fica de cada nota na memória entre a leitura e a gravação.
class LinhaPlanilha {
  public:
    static constexpr std::size_t TEXTOS = 26;   // colunas de texto (as datas já em dd/mm/aaaa)
    static constexpr std::size_t NUMEROS = 24;  // colunas de número (o número da nota lido como número)

    LinhaPlanilha() = default;  // linha vazia: toda célula vazia
    explicit LinhaPlanilha(const DadosNfse& nota);
    std::string_view texto(std::size_t indice) const {
        return {textos_.get() + inicio(indice), fim_[indice] - inicio(indice)};
    }
    // O mesmo texto terminado em nulo (cada texto guarda o seu): vai direto para a biblioteca da planilha.
    const char* texto_c(std::size_t indice) const { return textos_.get() + inicio(indice); }
    std::optional<double> numero(std::size_t indice) const {
        if ((presentes_ >> indice & 1u) == 0) return std::nullopt;
        return numeros_[indice];
    }
    NotaDoResumo para_resumo() const;

  private:
    std::uint32_t inicio(std::size_t indice) const { return indice == 0 ? 0 : fim_[indice - 1] + 1; }

    std::unique_ptr<char[]> textos_;
    std::array<std::uint32_t, TEXTOS> fim_{};
    std::array<double, NUMEROS> numeros_{};
    std::uint32_t presentes_ = 0;
};

// A mesma gravação a partir das linhas já compactas, na ordem em que as notas foram lidas (a do resumo).
ResumoNotas gravar_planilha_nfse(const std::filesystem::path& caminho_saida, std::vector<LinhaPlanilha> linhas,
                                 TipoNota tipo, Registro& registro);

// Ordena as notas pelo número, grava a planilha num temporário da mesma pasta, confere o zip e as partes XML e só
// então substitui caminho_saida. Devolve as contas do resumo. Uma falha chega como exceção, com a planilha
// anterior intacta. tipo escolhe a contraparte do resumo (tomador nas emitidas, prestador nas recebidas).
ResumoNotas gravar_planilha_nfse(const std::filesystem::path& caminho_saida, std::vector<DadosNfse> notas,
                                 TipoNota tipo, Registro& registro);

// As linhas de log do resumo em R$: as três somas de todas as notas e o total válido.
void registrar_resumo(const std::filesystem::path& caminho_saida, const ResumoNotas& resumo, Registro& registro);

}  // namespace quorvex
