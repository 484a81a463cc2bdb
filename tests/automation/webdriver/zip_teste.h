// Monta um zip em memória para os testes (entradas gravadas como estão ou com deflate), inclusive com nomes hostis.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::teste {

struct EntradaTeste {
    std::string nome;
    std::string conteudo;
    bool compactar = false;
    bool crc_errado = false;
};

inline void poe_u16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
inline void poe_u32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string deflate_cru(const std::string& dados) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    deflate(&z, Z_FINISH);
    saida.resize(z.total_out);
    deflateEnd(&z);
    return saida;
}

inline std::string montar_zip(const std::vector<EntradaTeste>& entradas) {
    std::string zip, central;
    for (const auto& e : entradas) {
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.conteudo.data()), static_cast<uInt>(e.conteudo.size())));
        if (e.crc_errado) crc ^= 1;
        const std::string dados = e.compactar ? deflate_cru(e.conteudo) : e.conteudo;
        const auto deslocamento = static_cast<std::uint32_t>(zip.size());
        const std::uint16_t metodo = e.compactar ? 8 : 0;
        poe_u32(zip, 0x04034b50);
        poe_u16(zip, 20), poe_u16(zip, 0), poe_u16(zip, metodo), poe_u16(zip, 0), poe_u16(zip, 0);
        poe_u32(zip, crc), poe_u32(zip, static_cast<std::uint32_t>(dados.size()));
        poe_u32(zip, static_cast<std::uint32_t>(e.conteudo.size()));
        poe_u16(zip, static_cast<std::uint16_t>(e.nome.size())), poe_u16(zip, 0);
        zip += e.nome + dados;

        poe_u32(central, 0x02014b50);
        poe_u16(central, 0x0314), poe_u16(central, 20), poe_u16(central, 0), poe_u16(central, metodo);
        poe_u16(central, 0), poe_u16(central, 0);
        poe_u32(central, crc), poe_u32(central, static_cast<std::uint32_t>(dados.size()));
        poe_u32(central, static_cast<std::uint32_t>(e.conteudo.size()));
        poe_u16(central, static_cast<std::uint16_t>(e.nome.size())), poe_u16(central, 0), poe_u16(central, 0);
        poe_u16(central, 0), poe_u16(central, 0), poe_u32(central, 0100755u << 16), poe_u32(central, deslocamento);
        central += e.nome;
    }
    const auto inicio_central = static_cast<std::uint32_t>(zip.size());
    zip += central;
    poe_u32(zip, 0x06054b50);
    poe_u16(zip, 0), poe_u16(zip, 0);
    poe_u16(zip, static_cast<std::uint16_t>(entradas.size())),
        poe_u16(zip, static_cast<std::uint16_t>(entradas.size()));
    poe_u32(zip, static_cast<std::uint32_t>(central.size())), poe_u32(zip, inicio_central);
    poe_u16(zip, 0);
    return zip;
}

}  // namespace quorvex::teste
