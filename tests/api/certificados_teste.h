// Certificados de teste feitos na hora (OpenSSL): uma AC, o certificado do servidor simulado e o .pfx da empresa.
// Nada disto é gravado no repositório.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace quorvex::teste {

struct LiberaX509 {
    void operator()(X509* x) const noexcept;
};
struct LiberaChave {
    void operator()(EVP_PKEY* k) const noexcept;
};
using X509Ptr = std::unique_ptr<X509, LiberaX509>;
using ChavePtr = std::unique_ptr<EVP_PKEY, LiberaChave>;

struct ParCertificado {
    X509Ptr certificado;
    ChavePtr chave;
    std::string certificado_pem() const;
    std::string chave_pem() const;
};

struct DadosCertificado {
    std::string nome_comum;        // CN; no ICP-Brasil, "NOME:CNPJ"
    std::string cnpj_alternativo;  // otherName 2.16.76.1.3.3 no nome alternativo (vazio = sem)
    // e-CPF: otherName 2.16.76.1.3.1 com a data de nascimento (8), este CPF (11) e o resto em zeros (vazio = sem)
    std::string cpf_alternativo;
    std::string ip_alternativo;  // IP no nome alternativo (servidor)
    long inicio_s = -3600;       // validade relativa a agora, em segundos
    long fim_s = 365L * 24 * 3600;
    bool servidor = false;  // uso estendido: serverAuth (senão clientAuth)
    bool rsa = false;       // chave RSA 2048 (a dos certificados ICP-Brasil); senão EC P-256, mais rápida de gerar
};

ParCertificado gerar_ac(const std::string& nome);
ParCertificado emitir(const ParCertificado& ac, const DadosCertificado& dados);

// PKCS#12 (DER) com o certificado, a AC na cadeia e, se com_chave, a chave privada.
std::string gerar_pfx(const ParCertificado& par, const ParCertificado& ac, const std::string& senha,
                      bool com_chave = true);

// Material completo de um cenário: AC, servidor em 127.0.0.1 e o certificado A1 da empresa.
struct MaterialTls {
    ParCertificado ac;
    ParCertificado servidor;
    ParCertificado cliente;
    std::string senha = "senha-de-teste";
    std::string pfx;  // cliente + chave, protegido pela senha
};
MaterialTls gerar_material_tls(const std::string& cnpj, const std::string& nome = "TECNOLOGIA IPE AMARELO LTDA");

#ifndef _WIN32
// Tokens SoftHSM2 feitos pelo teste (certificado A3 sem dispositivo).
inline constexpr const char* MODULO_SOFTHSM = "/usr/lib/softhsm/libsofthsm2.so";
// softhsm2-util, o pkcs11-tool (opensc) e o openssl instalados.
bool softhsm_instalado();
// Os tokens só deste teste, em pasta/tokens: SOFTHSM2_CONF vale para este processo e para os que ele inicia.
void preparar_softhsm(const std::filesystem::path& pasta);
// Um token novo com o rótulo e o PIN dados: a chave e o certificado de par sob o objeto `objeto` (CKA_ID `id`, em
// hexadecimal) e, com ac, o certificado da AC (sem chave). Falha: std::runtime_error com o comando.
void criar_token(const std::filesystem::path& pasta, const std::string& rotulo, const std::string& pin,
                 const ParCertificado& par, const std::string& objeto, const ParCertificado* ac = nullptr,
                 const std::string& id = "01");
#endif

}  // namespace quorvex::teste
