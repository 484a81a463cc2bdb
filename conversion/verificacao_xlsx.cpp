#include "conversion/verificacao_xlsx.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>

#include "compactacao/zip.h"
#include "conversion/xml_seguro.h"
#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void falhar(const std::string& motivo) {
    throw ErroPlanilha("planilha gravada inválida: " + motivo);
}

// Lido de uma vez, no tamanho do arquivo (sem a memória dobrar enquanto cresce).
std::string ler_arquivo_inteiro(const fs::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary | std::ios::ate);
    if (!entrada) falhar("não foi possível abrir " + texto_utf8(caminho));
    const std::streamoff tamanho = entrada.tellg();
    if (tamanho < 0 || !entrada.seekg(0)) falhar("falha ao ler " + texto_utf8(caminho));
    std::string dados(static_cast<std::size_t>(tamanho), '\0');
    entrada.read(dados.data(), tamanho);
    if (entrada.gcount() != tamanho || entrada.get() != std::char_traits<char>::eof())
        falhar("falha ao ler " + texto_utf8(caminho) + " (o tamanho mudou durante a leitura)");
    return dados;
}

// Só confere a boa formação: nenhum evento interessa.
class SemEventos : public ManipuladorXml {
  public:
    void inicio_elemento(const char*, const char*) override {}
    void fim_elemento() override {}
    void texto(const char*, std::size_t) override {}
};

}  // namespace

std::vector<ParteXlsx> ler_partes_xlsx(const fs::path& planilha) {
    std::vector<ParteXlsx> partes;
    try {
        // Uma parte nossa nunca chega perto de 2 GB; o limite só protege a memória de um arquivo estranho.
        const ArquivoZip zip(ler_arquivo_inteiro(planilha), std::uint64_t{1} << 31);
        for (const EntradaZip& e : zip.entradas()) partes.push_back({e.nome, zip.extrair(e)});
    } catch (const ErroZip& e) {
        falhar(e.what());
    }
    return partes;
}

// Cada parte é descompactada e lida aos poucos: nem a parte inteira nem a árvore ficam na memória. O CRC e o tamanho
// de cada parte conferem no fim dela, e as partes XML saem bem formadas.
void verificar_xlsx(const fs::path& planilha) {
    try {
        const ArquivoZip zip(ler_arquivo_inteiro(planilha), std::uint64_t{1} << 31);
        for (const char* essencial :
             {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/worksheets/sheet1.xml"})
            if (std::none_of(zip.entradas().begin(), zip.entradas().end(),
                             [&](const EntradaZip& e) { return e.nome == essencial; }))
                falhar(std::string("falta a parte ") + essencial);
        for (const EntradaZip& e : zip.entradas()) {
            const std::string_view nome = e.nome;
            if (!nome.ends_with(".xml") && !nome.ends_with(".rels")) {
                zip.extrair_em_pedacos(e, [](std::string_view) {});
                continue;
            }
            try {
                SemEventos nada;
                LeituraXmlEmPedacos leitura(nada);
                zip.extrair_em_pedacos(e, [&](std::string_view pedaco) { leitura.pedaco(pedaco); });
                leitura.concluir();
            } catch (const ErroXml& erro) {
                falhar("parte " + e.nome + ": " + erro.what());
            }
        }
    } catch (const ErroZip& e) {
        falhar(e.what());
    }
}

}  // namespace quorvex
