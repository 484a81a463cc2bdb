// A planilha: aba "Notas Fiscais" (uma linha por nota) e aba "Resumo" (valores já somados e um gráfico).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

class DespejoDeLinhas;

// Uma nota na forma da sua linha da aba "Notas Fiscais", compacta: um bloco só na memória, com os fins dos textos,
// só os números presentes (um bit de presença por coluna) e os textos, cada um terminado em nulo. É o que fica de
// cada nota entre a leitura e a gravação.
class LinhaPlanilha {
  public:
    static constexpr std::size_t TEXTOS = 31;   // colunas de texto (as datas já em dd/mm/aaaa)
    static constexpr std::size_t NUMEROS = 25;  // colunas de número (o número da nota lido como número)

    LinhaPlanilha() = default;  // linha vazia: toda célula vazia
    explicit LinhaPlanilha(const DadosNfse& nota);
    std::string_view texto(std::size_t indice) const {
        if (!bloco_) return {};
        const std::uint32_t i = inicio(indice);
        return {textos() + i, fim(indice) - i};
    }
    // O mesmo texto terminado em nulo: vai direto para a biblioteca da planilha.
    const char* texto_c(std::size_t indice) const { return bloco_ ? textos() + inicio(indice) : ""; }
    std::optional<double> numero(std::size_t indice) const {
        if ((presentes_ >> indice & 1u) == 0) return std::nullopt;
        double valor;
        std::memcpy(&valor, bloco_.get() + FINS + sizeof(double) * antes(indice), sizeof valor);
        return valor;
    }
    NotaDoResumo para_resumo() const;
    // O número da nota (a chave da ordem da aba), guardado também fora do bloco: vale com o bloco no despejo.
    std::optional<double> numero_da_nota() const;
    // O bloco foi para o arquivo do despejo: só AcessoLinhas lê esta linha.
    bool no_despejo() const { return !bloco_ && tamanho_ > 0; }

  private:
    friend class DespejoDeLinhas;
    friend class AcessoLinhas;

    static constexpr std::size_t FINS = TEXTOS * sizeof(std::uint32_t);  // múltiplo de 8: os números vêm alinhados

    std::uint32_t fim(std::size_t indice) const {
        std::uint32_t f;
        std::memcpy(&f, bloco_.get() + indice * sizeof f, sizeof f);
        return f;
    }
    std::uint32_t inicio(std::size_t indice) const { return indice == 0 ? 0 : fim(indice - 1) + 1; }
    // O bloco bate com o tamanho e os fins dos textos (conferido no que volta do disco, antes de qualquer leitura).
    bool bloco_coerente() const;
    // Quantos números presentes vêm antes do da coluna indice.
    std::size_t antes(std::size_t indice) const {
        return static_cast<std::size_t>(std::popcount(presentes_ & ((1u << indice) - 1u)));
    }
    const char* textos() const { return bloco_.get() + FINS + sizeof(double) * std::popcount(presentes_); }

    std::unique_ptr<char[]> bloco_;
    std::uint32_t presentes_ = 0;
    std::uint32_t tamanho_ = 0;  // bytes do bloco
    double numero_nota_ = 0.0;
    std::uint64_t deslocamento_ = 0;  // onde o bloco está no despejo
};

// A mesma gravação a partir das linhas já compactas, na ordem em que as notas foram lidas (a do resumo). Linhas
// com o bloco no despejo são lidas de lá (despejo não nulo).
ResumoNotas gravar_planilha_nfse(const std::filesystem::path& caminho_saida, std::vector<LinhaPlanilha> linhas,
                                 TipoNota tipo, Registro& registro, DespejoDeLinhas* despejo = nullptr);

// Ordena as notas pelo número, grava a planilha num temporário da mesma pasta, confere o zip e as partes XML e só
// então substitui caminho_saida. Devolve as contas do resumo. Uma falha chega como exceção, com a planilha
// anterior intacta. tipo escolhe a contraparte do resumo (tomador nas emitidas, prestador nas recebidas).
ResumoNotas gravar_planilha_nfse(const std::filesystem::path& caminho_saida, std::vector<DadosNfse> notas,
                                 TipoNota tipo, Registro& registro);

// As linhas de log do resumo em R$: as três somas de todas as notas e o total válido.
void registrar_resumo(const std::filesystem::path& caminho_saida, const ResumoNotas& resumo, Registro& registro);

}  // namespace quorvex
