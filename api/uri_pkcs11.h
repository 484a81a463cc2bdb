// Leitura de um endereço pkcs11: (RFC 7512) de certificado em token: os atributos do token (token, manufacturer,
// model, serial) e do objeto (object, id, type), com a codificação por cento desfeita. Igual no Linux e no Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::api {

struct UriPkcs11 {
    std::optional<std::string> token, fabricante, modelo, serie;  // campos do CK_TOKEN_INFO
    std::optional<std::string> objeto, id, tipo;                  // CKA_LABEL, CKA_ID (bytes), type
};

// Lança ErroCertificado: endereço inválido (sem "pkcs11:", atributo desconhecido ou repetido, %-escape malformado,
// type fora da RFC) ou com o PIN (pin-value, pin-source).
UriPkcs11 ler_uri_pkcs11(std::string_view texto);

// O token (campos do CK_TOKEN_INFO já sem os espaços à direita) atende a todos os atributos de token da URI?
bool token_corresponde(const UriPkcs11& uri, const std::string& rotulo, const std::string& fabricante,
                       const std::string& modelo, const std::string& serie);

}  // namespace quorvex::api
