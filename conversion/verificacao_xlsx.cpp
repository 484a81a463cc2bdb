#include "conversion/verificacao_xlsx.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>

#include "conversion/xml_seguro.h"
#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t ASSINATURA_FIM = 0x06054b50;
constexpr std::uint32_t ASSINATURA_CENTRAL = 0x02014b50;
constexpr std::uint32_t ASSINATURA_LOCAL = 0x04034b50;
constexpr std::size_t LIMITE_PARTE = std::size_t{1} << 31;  // uma parte nossa nunca chega perto disso

[[noreturn]] void falhar(const std::string& motivo) {
    throw ErroPlanilha("planilha gravada inválida: " + motivo);
}

// Leitura little-endian com limite: qualquer campo fora do arquivo é falha, nunca leitura fora do buffer.
class Leitor {
  public:
    explicit Leitor(std::string_view dados) : dados_(dados) {}
    std::uint32_t u16(std::size_t pos) const { return le(pos, 2); }
    std::uint32_t u32(std::size_t pos) const { return le(pos, 4); }
    std::string_view trecho(std::size_t pos, std::size_t n) const {
        if (pos > dados_.size() || n > dados_.size() - pos) falhar("zip truncado");
        return dados_.substr(pos, n);
    }
    std::size_t tamanho() const { return dados_.size(); }

  private:
    std::uint32_t le(std::size_t pos, std::size_t n) const {
        const std::string_view b = trecho(pos, n);
        std::uint32_t v = 0;
        for (std::size_t k = n; k-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[k]);
        return v;
    }
    std::string_view dados_;
};

std::string descompactar(std::string_view compactado, std::size_t tamanho, const std::string& nome) {
    std::string saida(tamanho, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) falhar("zlib indisponível");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compactado.data()));
    z.avail_in = static_cast<uInt>(compactado.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    const int r = inflate(&z, Z_FINISH);
    const uLong produzidos = z.total_out;
    inflateEnd(&z);
    if (r != Z_STREAM_END || produzidos != tamanho) falhar("parte " + nome + " com dados compactados inválidos");
    return saida;
}

std::string ler_arquivo_inteiro(const fs::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) falhar("não foi possível abrir " + texto_utf8(caminho));
    std::string dados((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
    if (entrada.bad()) falhar("falha ao ler " + texto_utf8(caminho));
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
    const std::string dados = ler_arquivo_inteiro(planilha);
    const Leitor zip(dados);
    if (zip.tamanho() < 22) falhar("arquivo pequeno demais para um zip");

    // Fim do diretório central: nos últimos 22 + 65535 bytes (comentário).
    std::size_t fim = std::string::npos;
    const std::size_t menor = zip.tamanho() > 22 + 0xFFFF ? zip.tamanho() - 22 - 0xFFFF : 0;
    for (std::size_t pos = zip.tamanho() - 22 + 1; pos-- > menor;) {
        if (zip.u32(pos) == ASSINATURA_FIM && pos + 22 + zip.u16(pos + 20) == zip.tamanho()) {
            fim = pos;
            break;
        }
    }
    if (fim == std::string::npos) falhar("fim do diretório central do zip não encontrado");
    const std::uint32_t entradas = zip.u16(fim + 10);
    const std::uint32_t tamanho_central = zip.u32(fim + 12);
    const std::uint32_t inicio_central = zip.u32(fim + 16);
    if (zip.u16(fim + 8) != entradas || zip.u16(fim + 4) != 0 || zip.u16(fim + 6) != 0) falhar("zip em vários volumes");
    if (static_cast<std::size_t>(inicio_central) + tamanho_central != fim) falhar("diretório central fora do lugar");

    std::vector<ParteXlsx> partes;
    std::size_t pos = inicio_central;
    for (std::uint32_t i = 0; i < entradas; ++i) {
        if (zip.u32(pos) != ASSINATURA_CENTRAL) falhar("entrada do diretório central inválida");
        const std::uint32_t metodo = zip.u16(pos + 10);
        const std::uint32_t crc = zip.u32(pos + 16);
        const std::uint32_t compactado = zip.u32(pos + 20);
        const std::uint32_t tamanho = zip.u32(pos + 24);
        const std::size_t n_nome = zip.u16(pos + 28), n_extra = zip.u16(pos + 30), n_coment = zip.u16(pos + 32);
        const std::uint32_t local = zip.u32(pos + 42);
        std::string nome(zip.trecho(pos + 46, n_nome));
        pos += 46 + n_nome + n_extra + n_coment;
        if (pos > fim) falhar("diretório central truncado");
        if (compactado == 0xFFFFFFFF || tamanho == 0xFFFFFFFF || local == 0xFFFFFFFF) falhar("zip64 não esperado");
        if (tamanho > LIMITE_PARTE) falhar("parte " + nome + " grande demais");

        if (zip.u32(local) != ASSINATURA_LOCAL) falhar("cabeçalho local de " + nome + " inválido");
        if (zip.trecho(local + 30, zip.u16(local + 26)) != nome) falhar("nome local de " + nome + " diferente");
        const std::size_t inicio_dados = local + 30 + zip.u16(local + 26) + zip.u16(local + 28);
        const std::string_view bruto = zip.trecho(inicio_dados, compactado);
        if (inicio_dados + compactado > inicio_central) falhar("dados de " + nome + " invadem o diretório central");

        std::string conteudo;
        if (metodo == 0) {
            if (compactado != tamanho) falhar("parte " + nome + " armazenada com tamanho incoerente");
            conteudo.assign(bruto);
        } else if (metodo == 8) {
            conteudo = descompactar(bruto, tamanho, nome);
        } else {
            falhar("parte " + nome + " com compressão desconhecida");
        }
        const uLong crc_lido = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(conteudo.data()),
                                     static_cast<uInt>(conteudo.size()));
        if (crc_lido != crc) falhar("CRC da parte " + nome + " não confere");
        partes.push_back({std::move(nome), std::move(conteudo)});
    }
    return partes;
}

void verificar_xlsx(const fs::path& planilha) {
    const std::vector<ParteXlsx> partes = ler_partes_xlsx(planilha);
    for (const char* essencial : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/worksheets/sheet1.xml"})
        if (std::none_of(partes.begin(), partes.end(), [&](const ParteXlsx& p) { return p.nome == essencial; }))
            falhar(std::string("falta a parte ") + essencial);
    for (const ParteXlsx& parte : partes) {
        const std::string_view nome = parte.nome;
        if (!nome.ends_with(".xml") && !nome.ends_with(".rels")) continue;
        try {
            SemEventos nada;
            percorrer_xml_seguro(parte.conteudo, nada);
        } catch (const ErroXml& e) {
            falhar("parte " + parte.nome + ": " + e.what());
        }
    }
}

}  // namespace quorvex
