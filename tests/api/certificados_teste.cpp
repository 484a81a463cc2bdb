/*
 * Makes throwaway X.509 certificates in memory with OpenSSL and, outside Windows, loads them into
 * SoftHSM2 tokens. Every certificate starts unsigned in novo, gets its issuer and extensions, and
 * is signed last, by its own key in gerar_ac or by the AC's key in emitir. gerar_material_tls
 * chains these steps and packs the client into a .pfx. The token half writes PEM files to a folder
 * and runs command-line tools on them. preparar_softhsm must run before criar_token, because those
 * tools find the token folder through the environment it sets.
 */
#include "tests/api/certificados_teste.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quorvex::teste {

// Defined here rather than in the header, which only forward-declares the OpenSSL types.
void LiberaX509::operator()(X509* x) const noexcept {
    X509_free(x);
}
void LiberaChave::operator()(EVP_PKEY* k) const noexcept {
    EVP_PKEY_free(k);
}

namespace {

void exigir(bool ok, const char* o_que) {
    if (!ok) throw std::runtime_error(std::string("certificado de teste: falha em ") + o_que);
}

// Takes ownership of bio. dados points into the BIO's own memory, so the text is copied before the
// BIO is freed.
std::string ler_bio(BIO* bio) {
    char* dados = nullptr;
    long n = BIO_get_mem_data(bio, &dados);
    std::string r(dados, static_cast<std::size_t>(n));
    BIO_free(bio);
    return r;
}

// Needs the public key of x already set, since "hash" is computed from it, and "keyid" reads the
// key identifier of emissor. X509_add_ext stores a copy, so ext is freed here.
void extensao(X509* x, X509* emissor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, emissor, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    exigir(ext != nullptr, "extensão");
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// The result has no issuer, extensions or signature yet; the caller adds them in that order.
// inicio_s and fim_s are offsets in seconds from now, so -3600 means valid since an hour ago.
ParCertificado novo(const std::string& cn, long inicio_s, long fim_s, bool rsa = false) {
    ParCertificado par;
    par.chave.reset(rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
    exigir(par.chave != nullptr, "chave");
    par.certificado.reset(X509_new());
    X509* x = par.certificado.get();
    // The version field counts from zero: 2 means X.509 v3, the one that allows extensions.
    X509_set_version(x, 2);
    // Shared by all calls so that no two certificates of one AC repeat a serial within the
    // process; the first gets 1001. Atomic, so threads can generate at once.
    static std::atomic<long> serie{1000};
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serie);
    X509_gmtime_adj(X509_getm_notBefore(x), inicio_s);
    X509_gmtime_adj(X509_getm_notAfter(x), fim_s);
    X509_set_pubkey(x, par.chave.get());
    X509_NAME* nome = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    return par;
}

}  // namespace

std::string ParCertificado::certificado_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificado.get());
    return ler_bio(bio);
}

std::string ParCertificado::chave_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    // With no cipher and no password, the key comes out unencrypted, as the openssl pkey call in
    // criar_token needs.
    PEM_write_bio_PrivateKey(bio, chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return ler_bio(bio);
}

ParCertificado gerar_ac(const std::string& nome) {
    ParCertificado ac = novo(nome, -3600, 10L * 365 * 24 * 3600);
    X509* x = ac.certificado.get();
    X509_set_issuer_name(x, X509_get_subject_name(x));
    extensao(x, x, NID_basic_constraints, "critical,CA:TRUE");
    extensao(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
    // emitir copies this identifier into the "keyid" of each certificate it issues.
    extensao(x, x, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature size, or 0 on failure. It comes last because the signature
    // covers the extensions.
    exigir(X509_sign(x, ac.chave.get(), EVP_sha256()) > 0, "assinatura da AC");
    return ac;
}

ParCertificado emitir(const ParCertificado& ac, const DadosCertificado& d) {
    ParCertificado par = novo(d.nome_comum, d.inicio_s, d.fim_s, d.rsa);
    X509* x = par.certificado.get();
    // Must equal the AC's subject, or verifiers can't link the certificate to it.
    X509_set_issuer_name(x, X509_get_subject_name(ac.certificado.get()));
    extensao(x, ac.certificado.get(), NID_basic_constraints, "critical,CA:FALSE");
    // An RSA key can encrypt a session key; an EC key can only take part in a key agreement.
    extensao(x, ac.certificado.get(), NID_key_usage,
             d.rsa ? "critical,digitalSignature,keyEncipherment" : "critical,digitalSignature,keyAgreement");
    extensao(x, ac.certificado.get(), NID_ext_key_usage, d.servidor ? "serverAuth" : "clientAuth");
    extensao(x, ac.certificado.get(), NID_authority_key_identifier, "keyid");

    // All alternative names go into one extension. Each set0 or push call hands over ownership, so
    // GENERAL_NAMES_free releases the whole tree.
    GENERAL_NAMES* nomes = sk_GENERAL_NAME_new_null();
    if (!d.ip_alternativo.empty()) {
        GENERAL_NAME* g = GENERAL_NAME_new();
        GENERAL_NAME_set0_value(g, GEN_IPADD, a2i_IPADDRESS(d.ip_alternativo.c_str()));
        sk_GENERAL_NAME_push(nomes, g);
    }
    if (!d.cnpj_alternativo.empty()) {
        ASN1_OCTET_STRING* valor = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(valor, reinterpret_cast<const unsigned char*>(d.cnpj_alternativo.data()),
                              static_cast<int>(d.cnpj_alternativo.size()));
        ASN1_TYPE* tipo = ASN1_TYPE_new();
        ASN1_TYPE_set(tipo, V_ASN1_OCTET_STRING, valor);
        GENERAL_NAME* g = GENERAL_NAME_new();
        GENERAL_NAME_set0_othername(g, OBJ_txt2obj("2.16.76.1.3.3", 1), tipo);
        sk_GENERAL_NAME_push(nomes, g);
    }
    if (!d.cpf_alternativo.empty()) {
        // For an 11-digit CPF: 8 + 11 + 26 zeros + 6 = 51 characters, with the CPF at offsets 8 to
        // 18. Another CPF length would shift everything after it.
        const std::string dados = "25101982" + d.cpf_alternativo + std::string(11 + 15, '0') + "SSPDF ";
        ASN1_OCTET_STRING* valor = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(valor, reinterpret_cast<const unsigned char*>(dados.data()),
                              static_cast<int>(dados.size()));
        ASN1_TYPE* tipo = ASN1_TYPE_new();
        ASN1_TYPE_set(tipo, V_ASN1_OCTET_STRING, valor);
        GENERAL_NAME* g = GENERAL_NAME_new();
        GENERAL_NAME_set0_othername(g, OBJ_txt2obj("2.16.76.1.3.1", 1), tipo);
        sk_GENERAL_NAME_push(nomes, g);
    }
    if (sk_GENERAL_NAME_num(nomes) > 0) X509_add1_ext_i2d(x, NID_subject_alt_name, nomes, 0, 0);
    GENERAL_NAMES_free(nomes);
    exigir(X509_sign(x, ac.chave.get(), EVP_sha256()) > 0, "assinatura");
    return par;
}

std::string gerar_pfx(const ParCertificado& par, const ParCertificado& ac, const std::string& senha, bool com_chave) {
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    // The stack only borrows the AC's pointer, hence sk_X509_free below, which frees the stack but
    // not the certificate.
    sk_X509_push(cadeia, ac.certificado.get());
    PKCS12* p12 = PKCS12_create(senha.c_str(), "quorvex teste", com_chave ? par.chave.get() : nullptr,
                                par.certificado.get(), cadeia, 0, 0, 0, 0, 0);
    sk_X509_free(cadeia);
    exigir(p12 != nullptr, "PKCS12_create");
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, which must go back through OPENSSL_free.
    const int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    exigir(n > 0, "i2d_PKCS12");
    std::string r(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return r;
}

MaterialTls gerar_material_tls(const std::string& cnpj, const std::string& nome) {
    MaterialTls m;
    m.ac = gerar_ac("AC Quorvex de Teste");
    DadosCertificado servidor;
    servidor.nome_comum = "127.0.0.1";
    // Clients match an IP address against the alternative name, so the common name alone would not
    // do.
    servidor.ip_alternativo = "127.0.0.1";
    servidor.servidor = true;
    m.servidor = emitir(m.ac, servidor);
    DadosCertificado cliente;
    cliente.nome_comum = nome + ":" + cnpj;
    cliente.cnpj_alternativo = cnpj;
    m.cliente = emitir(m.ac, cliente);
    m.pfx = gerar_pfx(m.cliente, m.ac, m.senha);
    return m;
}

#ifndef _WIN32
namespace {

void gravar(const std::filesystem::path& caminho, const std::string& conteudo) {
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f << conteudo;
    // Also catches a failed open, which leaves the stream in error.
    if (!f) throw std::runtime_error("token de teste: não foi possível gravar " + caminho.string());
}

}  // namespace

bool softhsm_instalado() {
    return std::filesystem::exists(MODULO_SOFTHSM) && std::system("command -v softhsm2-util >/dev/null 2>&1") == 0 &&
           std::system("command -v pkcs11-tool >/dev/null 2>&1") == 0 &&
           std::system("command -v openssl >/dev/null 2>&1") == 0;
}

void preparar_softhsm(const std::filesystem::path& pasta) {
    std::filesystem::create_directories(pasta / "tokens");
    gravar(pasta / "softhsm2.conf", "directories.tokendir = " + (pasta / "tokens").string() +
                                        "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", (pasta / "softhsm2.conf").c_str(), 1);
}

// rotulo is quoted and may hold spaces; pin, objeto and id must be single shell words. The
// temporary file names are fixed, so calls sharing a folder can't overlap.
void criar_token(const std::filesystem::path& pasta, const std::string& rotulo, const std::string& pin,
                 const ParCertificado& par, const std::string& objeto, const ParCertificado* ac,
                 const std::string& id) {
    gravar(pasta / "c.pem", par.certificado_pem());
    gravar(pasta / "k.pem", par.chave_pem());
    if (ac != nullptr) gravar(pasta / "ac.pem", ac->certificado_pem());
    // Selects the token by label because SoftHSM assigns a new slot number on initialization.
    const std::string m =
        std::string(" --module ") + MODULO_SOFTHSM + " --token-label '" + rotulo + "' --login --pin " + pin;
    // The && chain stops at the first failure, so exit code 0 means every step worked. Key and
    // certificate share id and label so that readers can pair them.
    std::string preparo = "cd '" + pasta.string() + "' && softhsm2-util --init-token --free --label '" + rotulo +
                          "' --pin " + pin +
                          " --so-pin 9999 >/dev/null && openssl x509 -in c.pem -outform DER -out c.der && "
                          "openssl pkey -in k.pem -outform DER -out k.der && pkcs11-tool" +
                          m + " --write-object k.der --type privkey --id " + id + " --label " + objeto +
                          " >/dev/null 2>&1 && pkcs11-tool" + m + " --write-object c.der --type cert --id " + id +
                          " --label " + objeto + " >/dev/null 2>&1 && rm k.der k.pem c.der c.pem";
    // The AC takes id 0c, so par needs a different one.
    if (ac != nullptr)
        preparo += " && openssl x509 -in ac.pem -outform DER -out ac.der && pkcs11-tool" + m +
                   " --write-object ac.der --type cert --id 0c --label ac >/dev/null 2>&1 && rm ac.der";
    if (std::system(preparo.c_str()) != 0) throw std::runtime_error("token de teste: " + preparo);
}
#endif

}  // namespace quorvex::teste
