// Base64 e gzip dos documentos da API (ArquivoXml: XML compactado em gzip e depois em base64).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "workfolder/erros.h"

namespace quorvex::api {

class ErroCompactacao : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

// Base64 padrão (RFC 4648), com ou sem "=" no fim; espaços e quebras de linha são ignorados.
std::string decodificar_base64(std::string_view texto);
std::string codificar_base64(std::string_view dados);

// Limite de um documento descompactado: uma NFS-e tem poucos KB; nada de fora se expande além disto.
inline constexpr std::size_t LIMITE_XML_DESCOMPACTADO = 16 * 1024 * 1024;

// Descompacta gzip (ou zlib) com limite de tamanho; acima do limite ou corrompido: ErroCompactacao.
std::string descompactar_gzip(std::string_view dados, std::size_t limite = LIMITE_XML_DESCOMPACTADO);
std::string compactar_gzip(std::string_view dados);

}  // namespace quorvex::api
