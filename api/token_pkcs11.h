// Certificado em token ou cartão (A3) pelo PKCS#11 (o módulo do fabricante: .so no Linux, DLL no Windows): a lista do
// que está conectado, o certificado que um endereço pkcs11: (RFC 7512) aponta e a chave usada no aperto de mão TLS sem
// nunca sair do dispositivo (o OpenSSL do programa pede cada assinatura ao token). O PIN só passa pela memória e é
// apagado; nunca vai para log ou arquivo.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/certificado.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace quorvex::api {

// Um certificado num token conectado, como a lista mostra.
struct CertificadoEmToken {
    std::string uri;            // pkcs11:token=…;serial=…;id=…;type=cert (identifica o objeto; nunca o PIN)
    std::string token;          // rótulo do token
    std::string rotulo_objeto;  // CKA_LABEL do certificado
    IdentificacaoCertificado identificacao;
};

// "pkcs11:" no começo (sem diferença de maiúsculas).
bool e_uri_pkcs11(std::string_view texto);
// O módulo do p11-kit (p11-kit-proxy.so, que carrega todos os módulos registrados no sistema) quando instalado;
// vazio quando não há (no Windows, sempre: lá o módulo é a DLL do fabricante).
std::string modulo_pkcs11_padrao();
// O módulo pedido ou, vazio, o padrão; ErroCertificado quando não há nenhum.
std::string modulo_pkcs11(const std::string& pedido);

// Os certificados de pessoa (não os de AC) dos tokens conectados, sem pedir PIN. Lança ErroCertificado.
std::vector<CertificadoEmToken> listar_certificados_em_token(const std::string& modulo);
// O único certificado que a URI aponta, sem pedir PIN (para saber o CNPJ antes). Lança ErroCertificado: URI
// inválida ou com PIN, token ausente, nenhum ou mais de um certificado.
CertificadoEmToken achar_certificado_em_token(const std::string& uri, const std::string& modulo);
// Entra no token com o PIN (uma tentativa só: um PIN errado nunca é repetido), confere que a chave privada do
// certificado está lá e a prepara para o TLS (no Windows, reserva o OpenSSL como TLS do processo). O PIN é apagado ao
// voltar. Lança ErroCertificado com a linha para a pessoa: PIN incorreto (com as tentativas que restam, quando o token
// diz), PIN bloqueado, token ausente.
Certificado carregar_certificado_de_token(const std::string& uri, const std::string& modulo, std::string& pin);

// A chave no token, para o cliente da API; criada só por carregar_certificado_de_token.
class ChaveNoToken {
  public:
    struct Estado;
    explicit ChaveNoToken(std::unique_ptr<Estado> estado);
    ~ChaveNoToken();
    ChaveNoToken(const ChaveNoToken&) = delete;
    ChaveNoToken& operator=(const ChaveNoToken&) = delete;

    const std::string& rotulo_token() const;
    // O token continua conectado (no mesmo leitor ou porta)?
    bool presente() const;
    // Certificado, cadeia e chave (que fica no token) no contexto TLS; false quando o OpenSSL recusa.
    bool usar_no_contexto(SSL_CTX* contexto) const;

  private:
    std::unique_ptr<Estado> estado_;
};

}  // namespace quorvex::api
