// A descompactação deflate do programa (entradas de zip, documentos gzip da API), sempre com limite de saída.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "workfolder/erros.h"

namespace quorvex {

enum class FormatoDeflate {
    bruto,         // deflate sem cabeçalho (entradas de zip)
    gzip_ou_zlib,  // reconhecido pelo cabeçalho
};

class ErroInflar : public ErroQuorvex {
  public:
    enum class Motivo { truncado, corrompido, excede_limite };
    ErroInflar(Motivo motivo, const std::string& texto) : ErroQuorvex(texto), motivo_(motivo) {}
    Motivo motivo() const { return motivo_; }

  private:
    Motivo motivo_;
};

// Descompacta tudo, sem passar de limite bytes; dados que continuam depois do fim do fluxo são ignorados.
// Lança ErroInflar.
std::string inflar(std::string_view dados, FormatoDeflate formato, std::size_t limite);

}  // namespace quorvex
