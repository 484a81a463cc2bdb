/*
 * Converts document bytes between base64, gzip and plain content, with the whole input and output
 * held in memory. For a received document, decodificar_base64 yields the compressed bytes that
 * descompactar_gzip then expands; compactar_gzip followed by codificar_base64 goes the other way.
 * The functions share nothing but constant tables, so no call depends on an earlier one. Malformed
 * input is reported as ErroCompactacao.
 */
#include "api/compactacao.h"

#include <zlib.h>

#include <array>
#include <climits>

#include "compactacao/inflar.h"

namespace quorvex::api {

namespace {

constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// O valor de cada byte no alfabeto; ESPACO é ignorado, IGUAL fecha o texto, o resto é inválido.
constexpr signed char INVALIDO = -1, ESPACO = -2, IGUAL = -3;
constexpr std::array<signed char, 256> VALORES = [] {
    std::array<signed char, 256> v{};
    v.fill(INVALIDO);
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(ALFABETO[i])] = static_cast<signed char>(i);
    for (const char c : {' ', '\n', '\r', '\t'}) v[static_cast<unsigned char>(c)] = ESPACO;
    v['='] = IGUAL;
    return v;
}();

}  // namespace

std::string decodificar_base64(std::string_view texto) {
    // Upper bound that also covers an unpadded tail: 7 characters reserve 6 bytes and decode to 5.
    // The final resize trims the excess.
    std::string saida(texto.size() / 4 * 3 + 3, '\0');
    char* destino = saida.data();
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const auto* const fim_texto = p + texto.size();
    unsigned acumulado = 0;
    int bits = 0;
    bool fim = false;
    while (p < fim_texto) {
        // O caso comum: quatro caracteres do alfabeto seguidos viram três bytes de uma vez.
        if (bits == 0 && !fim && fim_texto - p >= 4) {
            const int a = VALORES[p[0]], b = VALORES[p[1]], c = VALORES[p[2]], d = VALORES[p[3]];
            // The special codes are all negative, so one of them is enough to make the OR negative
            // and send the group to the one-character path below.
            if ((a | b | c | d) >= 0) {
                // "TWFu" gives 19, 22, 5 and 46, which pack into 0x4D616E, the bytes of "Man".
                const unsigned v = static_cast<unsigned>(a) << 18 | static_cast<unsigned>(b) << 12 |
                                   static_cast<unsigned>(c) << 6 | static_cast<unsigned>(d);
                *destino++ = static_cast<char>(v >> 16);
                *destino++ = static_cast<char>((v >> 8) & 0xFFu);
                *destino++ = static_cast<char>(v & 0xFFu);
                p += 4;
                continue;
            }
        }
        const int v = VALORES[*p++];
        if (v == ESPACO) continue;
        if (v == IGUAL) {
            fim = true;
            continue;
        }
        // Only INVALIDO is still negative here. Once an "=" has been seen, just whitespace and
        // further "=" are accepted.
        if (v < 0 || fim) throw ErroCompactacao("base64 inválido");
        // Old bits may shift out of the top harmlessly, since only the lowest `bits` bits are
        // still pending.
        acumulado = (acumulado << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *destino++ = static_cast<char>((acumulado >> bits) & 0xFFu);
        }
    }
    // Two characters in the last group leave 4 spare bits and three leave 2, which are dropped; 6
    // means a lone character, too little for a byte.
    if (bits >= 6) throw ErroCompactacao("base64 truncado");
    saida.resize(static_cast<std::size_t>(destino - saida.data()));
    return saida;
}

std::string codificar_base64(std::string_view dados) {
    std::string saida;
    saida.reserve((dados.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < dados.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(dados[i]) << 16 | static_cast<unsigned char>(dados[i + 1]) << 8 |
                           static_cast<unsigned char>(dados[i + 2]);
        for (int k = 18; k >= 0; k -= 6) saida.push_back(ALFABETO[(v >> k) & 63u]);
    }
    if (i < dados.size()) {
        // One or two bytes remain, padded with zero bits: "M" becomes "TQ==" and "Ma" becomes
        // "TWE=".
        unsigned v = static_cast<unsigned char>(dados[i]) << 16;
        if (i + 1 < dados.size()) v |= static_cast<unsigned char>(dados[i + 1]) << 8;
        saida.push_back(ALFABETO[(v >> 18) & 63u]);
        saida.push_back(ALFABETO[(v >> 12) & 63u]);
        saida.push_back(i + 1 < dados.size() ? ALFABETO[(v >> 6) & 63u] : '=');
        saida.push_back('=');
    }
    return saida;
}

std::string descompactar_gzip(std::string_view dados, std::size_t limite) {
    try {
        return inflar(dados, FormatoDeflate::gzip_ou_zlib, limite);
    } catch (const ErroInflar& e) {
        switch (e.motivo()) {
            case ErroInflar::Motivo::truncado:
                throw ErroCompactacao("gzip truncado");
            case ErroInflar::Motivo::excede_limite:
                throw ErroCompactacao("documento descompactado maior que o limite de " + std::to_string(limite) +
                                      " bytes");
            default:
                throw ErroCompactacao("gzip corrompido");
        }
    }
}

std::string compactar_gzip(std::string_view dados) {
    z_stream z{};
    // 16 + MAX_WBITS: cabeçalho gzip.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ErroCompactacao("zlib indisponível");
    // deflateBound needs the initialised stream, as the bound depends on its settings; this room
    // lets a single deflate call finish.
    std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    const int r = deflate(&z, Z_FINISH);
    // Released before the result is checked, so a failed compression also frees the zlib state;
    // total_out stays readable afterwards.
    deflateEnd(&z);
    if (r != Z_STREAM_END) throw ErroCompactacao("falha ao compactar");
    saida.resize(z.total_out);
    return saida;
}

}  // namespace quorvex::api
