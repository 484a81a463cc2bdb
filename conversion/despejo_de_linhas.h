// As linhas compactas da planilha fora da memória: passado um teto, os blocos vão para um arquivo temporário na
// pasta da planilha. Assim a memória da conversão não cresce com os textos de cada nota.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "conversion/planilha_nfse.h"

namespace quorvex {

struct FechaArquivoC {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using ArquivoC = std::unique_ptr<std::FILE, FechaArquivoC>;

class DespejoDeLinhas {
  public:
    static constexpr std::size_t TETO_PADRAO = std::size_t{24} << 20;

    // arquivo só é criado no primeiro bloco que não cabe no teto; o destrutor o apaga.
    explicit DespejoDeLinhas(std::filesystem::path arquivo, std::size_t teto = TETO_PADRAO);
    ~DespejoDeLinhas();
    DespejoDeLinhas(const DespejoDeLinhas&) = delete;
    DespejoDeLinhas& operator=(const DespejoDeLinhas&) = delete;

    // Pode ser chamado de várias threads ao mesmo tempo. Cabendo no teto, a linha fica na memória; senão, o bloco
    // vai para o arquivo e sai da memória. Sem como criar ou gravar o arquivo, a linha fica na memória.
    void acomodar(LinhaPlanilha& linha);

    // Depois da última acomodação e antes de ler as linhas: o que está no buffer vai para o disco. Lança quando a
    // gravação falhou depois de aceita (um bloco dado como despejado não chegou ao arquivo).
    void concluir();

    const std::filesystem::path& caminho() const { return caminho_; }
    std::uint64_t despejados() const { return despejados_; }

  private:
    std::filesystem::path caminho_;
    std::size_t teto_;
    std::atomic<std::size_t> na_memoria_{0};
    std::mutex trava_;
    ArquivoC arquivo_;
    bool sem_disco_ = false;
    std::uint64_t fim_ = 0;
    std::uint64_t despejados_ = 0;
};

// Dá cada linha com o bloco na memória, lendo-o do despejo quando preciso. Um por thread; a referência devolvida
// vale até a próxima chamada.
class AcessoLinhas {
  public:
    explicit AcessoLinhas(const DespejoDeLinhas* despejo) : despejo_(despejo) {}
    const LinhaPlanilha& operator()(const LinhaPlanilha& linha);

  private:
    const DespejoDeLinhas* despejo_;
    ArquivoC arquivo_;
    LinhaPlanilha carregada_;
};

}  // namespace quorvex
