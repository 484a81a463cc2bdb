// O leitor de zip do programa (o chromedriver baixado, a planilha gravada conferida antes de valer): em memória, com
// verificação da estrutura (diretório central e cabeçalhos locais coerentes), nomes que não escapam da pasta de
// destino, limites de tamanho e o CRC de cada entrada. Só "stored" e "deflate"; sem zip64 e sem criptografia.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workfolder/erros.h"

namespace quorvex {

class ErroZip : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

struct EntradaZip {
    std::string nome;  // como está no arquivo ("pasta/arquivo"), UTF-8
    std::uint32_t crc = 0;
    std::uint64_t tamanho = 0;  // descompactado
    std::uint64_t tamanho_compactado = 0;
    std::uint64_t deslocamento_local = 0;
    std::uint16_t metodo = 0;
    std::uint32_t modo_unix = 0;  // 0 quando o arquivo não o traz
    bool pasta() const { return !nome.empty() && nome.back() == '/'; }
};

// true quando o nome é relativo e fica dentro da pasta de destino: sem "..", ".", raiz, unidade ("C:"),
// barra invertida, caracteres de controle ou componentes vazios.
bool nome_zip_seguro(const std::string& nome);

class ArquivoZip {
  public:
    // Lança ErroZip quando os bytes não são um zip íntegro ou algum nome não é seguro.
    explicit ArquivoZip(std::string bytes, std::uint64_t limite_descompactado = 512ull * 1024 * 1024);
    const std::vector<EntradaZip>& entradas() const { return entradas_; }
    // Conteúdo descompactado, conferido pelo tamanho e pelo CRC declarados.
    std::string extrair(const EntradaZip& entrada) const;
    // O mesmo conteúdo em pedaços (sem a entrada inteira na memória), com as mesmas conferências; o CRC e o tamanho
    // só se confirmam no fim: quem recebe os pedaços só conta com eles quando a chamada volta sem lançar.
    void extrair_em_pedacos(const EntradaZip& entrada, const std::function<void(std::string_view)>& receber) const;
    // Grava todas as entradas sob destino, tirando o prefixo dado do começo dos nomes (ex.: "chromedriver-win64/").
    void descompactar(const std::filesystem::path& destino, const std::string& prefixo_removido = "") const;

  private:
    std::string bytes_;
    std::vector<EntradaZip> entradas_;
    std::size_t inicio_central_ = 0;
    // Onde começam os dados da entrada, conferido o cabeçalho local.
    std::size_t inicio_dos_dados(const EntradaZip& entrada) const;
};

}  // namespace quorvex
