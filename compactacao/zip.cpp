#include "compactacao/zip.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "compactacao/inflar.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/path_helper.h"

namespace fs = std::filesystem;

namespace quorvex {

namespace {

constexpr std::uint32_t ASSINATURA_FIM = 0x06054b50;
constexpr std::uint32_t ASSINATURA_CENTRAL = 0x02014b50;
constexpr std::uint32_t ASSINATURA_LOCAL = 0x04034b50;

std::uint32_t ler_u32(const std::string& b, std::size_t p) {
    if (p + 4 > b.size()) throw ErroZip("zip truncado");
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[p])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[p + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[p + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[p + 3])) << 24;
}
std::uint16_t ler_u16(const std::string& b, std::size_t p) {
    if (p + 2 > b.size()) throw ErroZip("zip truncado");
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[p]) | static_cast<unsigned char>(b[p + 1]) << 8);
}

std::uint32_t crc_de(const std::string& dados) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t feito = 0;
    while (feito < dados.size()) {
        const auto parte = static_cast<uInt>(std::min<std::size_t>(dados.size() - feito, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(dados.data() + feito), parte);
        feito += parte;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string inflar_entrada(const char* dados, std::size_t tamanho, std::uint64_t esperado) {
    try {
        std::string saida =
            inflar(std::string_view(dados, tamanho), FormatoDeflate::bruto, static_cast<std::size_t>(esperado));
        if (saida.size() == esperado) return saida;
    } catch (const ErroInflar&) {
    }
    throw ErroZip("conteúdo compactado corrompido ou maior que o declarado");
}

}  // namespace

bool nome_zip_seguro(const std::string& nome) {
    if (nome.empty() || nome.size() > 1024 || nome.front() == '/') return false;
    for (unsigned char c : nome)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
    // A barra final marca uma pasta; fora ela, nenhum componente vazio, "." ou "..".
    const std::string corpo = nome.back() == '/' ? nome.substr(0, nome.size() - 1) : nome;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t fim = corpo.find('/', inicio);
        const std::string parte = corpo.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        if (parte.empty() || parte == "." || parte == "..") return false;
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    return true;
}

ArquivoZip::ArquivoZip(std::string bytes, std::uint64_t limite_descompactado) : bytes_(std::move(bytes)) {
    const std::string& b = bytes_;
    if (b.size() < 22 || ler_u32(b, 0) != ASSINATURA_LOCAL) throw ErroZip("o arquivo não é um zip");
    // O registro final fica nos últimos 22 bytes mais um comentário de até 65535.
    std::size_t fim = std::string::npos;
    const std::size_t menor = b.size() > 22 + 65535 ? b.size() - 22 - 65535 : 0;
    for (std::size_t p = b.size() - 22 + 1; p-- > menor;) {
        if (ler_u32(b, p) == ASSINATURA_FIM && p + 22 + ler_u16(b, p + 20) == b.size()) {
            fim = p;
            break;
        }
    }
    if (fim == std::string::npos) throw ErroZip("zip sem o diretório central");
    const std::uint16_t quantidade = ler_u16(b, fim + 10);
    const std::uint32_t tamanho_central = ler_u32(b, fim + 12);
    const std::uint32_t inicio_central = ler_u32(b, fim + 16);
    if (ler_u16(b, fim + 4) != 0 || ler_u16(b, fim + 6) != 0 || quantidade == 0xFFFF || inicio_central == 0xFFFFFFFFu)
        throw ErroZip("zip em vários volumes ou zip64 não é aceito");
    if (static_cast<std::uint64_t>(inicio_central) + tamanho_central > fim) throw ErroZip("diretório central inválido");
    inicio_central_ = inicio_central;

    std::uint64_t total = 0;
    std::size_t p = inicio_central;
    for (std::uint16_t i = 0; i < quantidade; ++i) {
        if (ler_u32(b, p) != ASSINATURA_CENTRAL) throw ErroZip("diretório central inválido");
        EntradaZip e;
        const std::uint16_t sinalizadores = ler_u16(b, p + 8);
        e.metodo = ler_u16(b, p + 10);
        e.crc = ler_u32(b, p + 16);
        e.tamanho_compactado = ler_u32(b, p + 20);
        e.tamanho = ler_u32(b, p + 24);
        const std::uint16_t n_nome = ler_u16(b, p + 28), n_extra = ler_u16(b, p + 30), n_coment = ler_u16(b, p + 32);
        const std::uint16_t feito_por = ler_u16(b, p + 4);
        const std::uint32_t atributos = ler_u32(b, p + 38);
        e.deslocamento_local = ler_u32(b, p + 42);
        if (p + 46 + n_nome > b.size()) throw ErroZip("zip truncado");
        e.nome = b.substr(p + 46, n_nome);
        if ((feito_por >> 8) == 3) e.modo_unix = atributos >> 16;
        if (sinalizadores & 0x1) throw ErroZip("zip criptografado não é aceito");
        if (e.metodo != 0 && e.metodo != 8) throw ErroZip("método de compactação não suportado em " + e.nome);
        if (e.tamanho == 0xFFFFFFFFu || e.tamanho_compactado == 0xFFFFFFFFu) throw ErroZip("zip64 não é aceito");
        if (!nome_zip_seguro(e.nome)) throw ErroZip("nome de entrada inseguro no zip: \"" + e.nome + "\"");
        total += e.tamanho;
        if (total > limite_descompactado) throw ErroZip("conteúdo descompactado grande demais");
        entradas_.push_back(std::move(e));
        p += 46u + n_nome + n_extra + n_coment;
    }
}

std::size_t ArquivoZip::inicio_dos_dados(const EntradaZip& e) const {
    const std::string& b = bytes_;
    const std::size_t p = static_cast<std::size_t>(e.deslocamento_local);
    if (ler_u32(b, p) != ASSINATURA_LOCAL) throw ErroZip("cabeçalho local inválido em " + e.nome);
    const std::uint16_t n_nome = ler_u16(b, p + 26);
    if (p + 30u + n_nome > b.size() || b.compare(p + 30u, n_nome, e.nome) != 0)
        throw ErroZip("nome local diferente do diretório central em " + e.nome);
    const std::size_t dados = p + 30u + n_nome + ler_u16(b, p + 28);
    if (dados > b.size() || e.tamanho_compactado > b.size() - dados) throw ErroZip("zip truncado em " + e.nome);
    if (dados + e.tamanho_compactado > inicio_central_) throw ErroZip("dados invadem o diretório central em " + e.nome);
    if (e.metodo == 0 && e.tamanho != e.tamanho_compactado) throw ErroZip("tamanho inconsistente em " + e.nome);
    return dados;
}

std::string ArquivoZip::extrair(const EntradaZip& e) const {
    const std::size_t dados = inicio_dos_dados(e);
    std::string conteudo;
    if (e.metodo == 0)
        conteudo = bytes_.substr(dados, static_cast<std::size_t>(e.tamanho));
    else
        conteudo = inflar_entrada(bytes_.data() + dados, static_cast<std::size_t>(e.tamanho_compactado), e.tamanho);
    if (crc_de(conteudo) != e.crc) throw ErroZip("CRC não confere em " + e.nome);
    return conteudo;
}

namespace {

struct FluxoZlib {
    z_stream z{};
    FluxoZlib() {
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ErroZip("não foi possível iniciar a descompactação");
    }
    ~FluxoZlib() { inflateEnd(&z); }
    FluxoZlib(const FluxoZlib&) = delete;
    FluxoZlib& operator=(const FluxoZlib&) = delete;
};

}  // namespace

void ArquivoZip::extrair_em_pedacos(const EntradaZip& e, const std::function<void(std::string_view)>& receber) const {
    const std::size_t dados = inicio_dos_dados(e);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    auto entregar = [&](const char* pedaco, std::size_t n) {
        total += n;
        if (total > e.tamanho) throw ErroZip("conteúdo compactado corrompido ou maior que o declarado");
        crc = crc32(crc, reinterpret_cast<const Bytef*>(pedaco), static_cast<uInt>(n));
        receber(std::string_view(pedaco, n));
    };
    constexpr std::size_t PEDACO = 1u << 16;
    if (e.metodo == 0) {
        for (std::size_t feito = 0; feito < e.tamanho; feito += PEDACO)
            entregar(bytes_.data() + dados + feito,
                     static_cast<std::size_t>(std::min<std::uint64_t>(PEDACO, e.tamanho - feito)));
    } else {
        FluxoZlib fluxo;
        std::string saida(PEDACO, '\0');
        std::size_t restante = static_cast<std::size_t>(e.tamanho_compactado);
        const char* entrada = bytes_.data() + dados;
        int estado = Z_OK;
        while (estado != Z_STREAM_END) {
            if (fluxo.z.avail_in == 0 && restante > 0) {
                const auto n = static_cast<uInt>(std::min<std::size_t>(restante, 1u << 30));
                fluxo.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entrada));
                fluxo.z.avail_in = n;
                entrada += n;
                restante -= n;
            }
            fluxo.z.next_out = reinterpret_cast<Bytef*>(saida.data());
            fluxo.z.avail_out = static_cast<uInt>(saida.size());
            estado = inflate(&fluxo.z, Z_NO_FLUSH);
            if (estado != Z_OK && estado != Z_STREAM_END)
                throw ErroZip("conteúdo compactado corrompido ou maior que o declarado");
            const std::size_t produzidos = saida.size() - fluxo.z.avail_out;
            if (produzidos > 0) entregar(saida.data(), produzidos);
            if (estado == Z_OK && produzidos == 0 && fluxo.z.avail_in == 0 && restante == 0)
                throw ErroZip("conteúdo compactado corrompido ou maior que o declarado");  // truncado
        }
    }
    if (total != e.tamanho) throw ErroZip("conteúdo compactado corrompido ou maior que o declarado");
    if (static_cast<std::uint32_t>(crc) != e.crc) throw ErroZip("CRC não confere em " + e.nome);
}

void ArquivoZip::descompactar(const fs::path& destino, const std::string& prefixo_removido) const {
    for (const EntradaZip& e : entradas_) {
        std::string nome = e.nome;
        if (!prefixo_removido.empty() && nome.rfind(prefixo_removido, 0) == 0) nome.erase(0, prefixo_removido.size());
        if (nome.empty()) continue;
        const fs::path alvo = destino / caminho_de_utf8(nome);
        // Segunda barreira, além do nome validado: o alvo normalizado continua sob o destino.
        const auto relativo = alvo.lexically_normal().lexically_relative(destino.lexically_normal());
        if (relativo.empty() || *relativo.begin() == "..") throw ErroZip("entrada fora da pasta de destino: " + e.nome);
        if (e.pasta()) {
            fs::create_directories(alvo);
            continue;
        }
        fs::create_directories(alvo.parent_path());
        const std::string conteudo = extrair(e);
        std::ofstream saida(alvo, std::ios::binary | std::ios::trunc);
        saida.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
        saida.close();
        if (!saida) throw ErroZip("não foi possível gravar " + texto_utf8(alvo));
    }
}

}  // namespace quorvex
