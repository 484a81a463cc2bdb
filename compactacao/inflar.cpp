#include "compactacao/inflar.h"

#include <zlib.h>

#include <array>
#include <climits>

namespace quorvex {

namespace {

// Um z_stream de descompactação, encerrado em qualquer saída.
class Fluxo {
  public:
    explicit Fluxo(FormatoDeflate formato) {
        // -MAX_WBITS: deflate bruto; 32 + MAX_WBITS: gzip ou zlib pelo cabeçalho.
        const int bits = formato == FormatoDeflate::bruto ? -MAX_WBITS : 32 + MAX_WBITS;
        if (inflateInit2(&z, bits) != Z_OK) throw ErroInflar(ErroInflar::Motivo::corrompido, "zlib indisponível");
    }
    ~Fluxo() { inflateEnd(&z); }
    Fluxo(const Fluxo&) = delete;
    Fluxo& operator=(const Fluxo&) = delete;
    z_stream z{};
};

}  // namespace

std::string inflar(std::string_view dados, FormatoDeflate formato, std::size_t limite) {
    if (dados.size() > UINT_MAX)
        throw ErroInflar(ErroInflar::Motivo::excede_limite, "dados compactados grandes demais");
    Fluxo fluxo(formato);
    z_stream& z = fluxo.z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    std::string saida;
    std::array<char, 64 * 1024> bloco;
    for (int r = Z_OK; r != Z_STREAM_END;) {
        z.next_out = reinterpret_cast<Bytef*>(bloco.data());
        z.avail_out = static_cast<uInt>(bloco.size());
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            if (r == Z_BUF_ERROR) throw ErroInflar(ErroInflar::Motivo::truncado, "dados compactados truncados");
            throw ErroInflar(ErroInflar::Motivo::corrompido, "dados compactados corrompidos");
        }
        const std::size_t produzidos = bloco.size() - z.avail_out;
        if (saida.size() + produzidos > limite)
            throw ErroInflar(ErroInflar::Motivo::excede_limite,
                             "conteúdo descompactado maior que o limite de " + std::to_string(limite) + " bytes");
        saida.append(bloco.data(), produzidos);
    }
    return saida;
}

}  // namespace quorvex
