/*
 * Builds a SoftHSM2 token by calling the module's PKCS#11 function table directly. The
 * configuration file and its environment variable have to be in place before the module is first
 * initialised in the process, because SoftHSM2 reads them at that point. Creation is one fixed
 * sequence: initialise, label a free slot, set the user PIN as security officer, log in as the
 * user, then import the key and certificates. OpenSSL supplies the key components and DER as byte
 * strings, which an attribute template keeps alive until C_CreateObject has read them.
 */
#include "tests/api/token_teste.h"

#define OPENSSL_SUPPRESS_DEPRECATED  // EC_KEY e RSA: os componentes da chave para o C_CreateObject
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quorvex::teste {

namespace fs = std::filesystem;

namespace {

// The code appears in decimal, while the PKCS#11 header lists it in hexadecimal:
// CKR_PIN_INCORRECT, 0xA0, reads "C_Login = 160".
void exigir(CK_RV rv, const char* funcao) {
    if (rv != CKR_OK) throw std::runtime_error(std::string("token de teste: ") + funcao + " = " + std::to_string(rv));
}

// Big-endian bytes without leading zeros, the form PKCS#11 uses for big integers: 65537 becomes
// the three bytes 01 00 01.
std::string bytes(const BIGNUM* n) {
    std::string r(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(r.data()));
    return r;
}

// Given a null pointer, i2d_X509 allocates the buffer itself, so it is copied and then released
// with OPENSSL_free.
std::string der_de(X509* x) {
    unsigned char* p = nullptr;
    const int n = i2d_X509(x, &p);
    std::string r(reinterpret_cast<char*>(p), static_cast<std::size_t>(n));
    OPENSSL_free(p);
    return r;
}

std::string sujeito_de(X509* x) {
    unsigned char* p = nullptr;
    const int n = i2d_X509_NAME(X509_get_subject_name(x), &p);
    std::string r(reinterpret_cast<char*>(p), static_cast<std::size_t>(n));
    OPENSSL_free(p);
    return r;
}

// Only C_GetFunctionList is looked up by name; the other calls go through the table it returns. A
// library that does not load and one without that symbol both leave f null and end in the same
// exception.
CK_FUNCTION_LIST* funcoes(const fs::path& modulo) {
#if defined(_WIN32)
    HMODULE h = LoadLibraryW(modulo.wstring().c_str());  // fica carregado: o programa abre o mesmo módulo
    void* f = h ? reinterpret_cast<void*>(GetProcAddress(h, "C_GetFunctionList")) : nullptr;
#else
    void* h = dlopen(modulo.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* f = h ? dlsym(h, "C_GetFunctionList") : nullptr;
#endif
    if (f == nullptr) throw std::runtime_error("token de teste: módulo " + modulo.string() + " não carrega");
    CK_FUNCTION_LIST* lista = nullptr;
    exigir(reinterpret_cast<CK_C_GetFunctionList>(f)(&lista), "C_GetFunctionList");
    return lista;
}

// CK_ATTRIBUTE stores just a pointer and a length, so this object must stay alive and in place
// until C_CreateObject returns. The reserve of 32 must cover every attribute added: an RSA key
// with restricted mechanisms uses 17.
struct Atributos {
    std::vector<CK_ATTRIBUTE> lista;
    std::vector<std::string> valores;  // donos dos bytes (reservados antes: os ponteiros não mudam)
    Atributos() { valores.reserve(32); }
    void texto(CK_ATTRIBUTE_TYPE t, std::string v) {
        valores.push_back(std::move(v));
        lista.push_back({t, valores.back().data(), static_cast<CK_ULONG>(valores.back().size())});
    }
    // Copies the raw bytes of v, so T must have exactly the width PKCS#11 expects. That is why
    // constants such as CKO_PRIVATE_KEY are passed with an explicit type instead of the one the
    // macro happens to have.
    template <typename T>
    void valor(CK_ATTRIBUTE_TYPE t, T v) {
        texto(t, std::string(reinterpret_cast<const char*>(&v), sizeof v));
    }
};

}  // namespace

std::optional<fs::path> modulo_softhsm() {
#if defined(_WIN32)
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const fs::path dll = fs::path(std::wstring(exe, n)).parent_path() / "libsofthsm2.dll";
#else
    const fs::path dll = "/usr/lib/softhsm/libsofthsm2.so";
#endif
    std::error_code ec;
    // With the error_code overload, a failure to query the path counts as an absent module instead
    // of throwing.
    if (!fs::exists(dll, ec)) return std::nullopt;
    return dll;
}

void preparar_tokens(const fs::path& pasta) {
    fs::create_directories(pasta / "tokens");
    const fs::path conf = pasta / "softhsm2.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // environment variable points to it.
    std::ofstream(conf) << "directories.tokendir = " << (pasta / "tokens").string()
                        << "\nobjectstore.backend = file\nlog.level = ERROR\n";
#if defined(_WIN32)
    _putenv_s("SOFTHSM2_CONF", conf.string().c_str());
#else
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);
#endif
}

void criar_token_pkcs11(const fs::path& modulo, const std::string& rotulo, const std::string& pin,
                        const ParCertificado& par, const std::string& objeto, const std::string& id,
                        const ParCertificado* ac, const std::vector<unsigned long>& mecanismos) {
    CK_FUNCTION_LIST* f = funcoes(modulo);
    // Já iniciado pelo programa neste processo: fica como está (e com a configuração que ele leu).
    const CK_RV iniciar = f->C_Initialize(nullptr);
    if (iniciar != CKR_CRYPTOKI_ALREADY_INITIALIZED) exigir(iniciar, "C_Initialize");
    // Finalises only when this call did the initialising, also when an exception leaves the
    // function; otherwise it would end the sessions the program still has open in the same module.
    struct Finaliza {
        CK_FUNCTION_LIST* f;
        bool agir;
        ~Finaliza() {
            if (agir) f->C_Finalize(nullptr);
        }
    } finaliza{f, iniciar == CKR_OK};

    // O primeiro slot com token não iniciado; o SoftHSM2 muda o número do slot ao iniciá-lo.
    CK_ULONG n = 0;
    // The first call, with a null list, only returns the count; the second fills the vector sized
    // from it.
    exigir(f->C_GetSlotList(CK_FALSE, nullptr, &n), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(n);
    exigir(f->C_GetSlotList(CK_FALSE, slots.data(), &n), "C_GetSlotList");
    // PKCS#11 labels are 32 bytes padded with spaces and without a terminator: "EMPRESA A3" takes
    // 10 bytes and 22 spaces follow. The label must therefore fit in 32 bytes.
    std::string so_pin = "9999", campo(32, ' ');
    campo.replace(0, rotulo.size(), rotulo);
    bool iniciado = false;
    for (CK_SLOT_ID s : slots) {
        CK_TOKEN_INFO info{};
        // Initialised tokens are skipped because C_InitToken would erase their objects.
        if (f->C_GetTokenInfo(s, &info) != CKR_OK || (info.flags & CKF_TOKEN_INITIALIZED) != 0) continue;
        exigir(f->C_InitToken(s, reinterpret_cast<CK_UTF8CHAR*>(so_pin.data()), so_pin.size(),
                              reinterpret_cast<CK_UTF8CHAR*>(campo.data())),
               "C_InitToken");
        iniciado = true;
        break;
    }
    if (!iniciado) throw std::runtime_error("token de teste: nenhum slot livre");
    // The slots are listed again, count included, since the numbers read before C_InitToken may no
    // longer be valid. The new token is then recognised by its full padded label, so each call
    // needs a label of its own.
    exigir(f->C_GetSlotList(CK_TRUE, nullptr, &n), "C_GetSlotList");
    slots.resize(n);
    exigir(f->C_GetSlotList(CK_TRUE, slots.data(), &n), "C_GetSlotList");
    CK_SESSION_HANDLE s = CK_INVALID_HANDLE;
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slot, &info) == CKR_OK && std::string(reinterpret_cast<char*>(info.label), 32) == campo)
            exigir(f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s), "C_OpenSession");
    }
    if (s == CK_INVALID_HANDLE) throw std::runtime_error("token de teste: token " + rotulo + " não apareceu");
    std::string p = pin;
    // Only the security officer can set the first user PIN, and only the user can create private
    // objects, hence the logout between the two logins.
    exigir(f->C_Login(s, CKU_SO, reinterpret_cast<CK_UTF8CHAR*>(so_pin.data()), so_pin.size()), "C_Login(SO)");
    exigir(f->C_InitPIN(s, reinterpret_cast<CK_UTF8CHAR*>(p.data()), p.size()), "C_InitPIN");
    exigir(f->C_Logout(s), "C_Logout");
    exigir(f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(p.data()), p.size()), "C_Login");

    const CK_BBOOL sim = CK_TRUE;
    // A chave privada, com os componentes que o OpenSSL tem (RSA ou EC P-256).
    Atributos chave;
    chave.valor<CK_OBJECT_CLASS>(CKA_CLASS, CKO_PRIVATE_KEY);
    chave.valor(CKA_TOKEN, sim);
    chave.valor(CKA_PRIVATE, sim);
    chave.valor(CKA_SENSITIVE, sim);
    chave.valor(CKA_SIGN, sim);
    chave.texto(CKA_ID, id);
    chave.texto(CKA_LABEL, objeto);
    // An empty list leaves the attribute out, so the template sets no restriction. The length is
    // in bytes: two mechanisms take 16 where CK_MECHANISM_TYPE has 8.
    if (!mecanismos.empty()) {
        std::vector<CK_MECHANISM_TYPE> tipos(mecanismos.begin(), mecanismos.end());
        chave.texto(CKA_ALLOWED_MECHANISMS,
                    std::string(reinterpret_cast<const char*>(tipos.data()), tipos.size() * sizeof(CK_MECHANISM_TYPE)));
    }
    // A null result means the key is not RSA and selects the EC branch. The get0 pointers still
    // belong to the key and are not freed.
    if (const RSA* rsa = EVP_PKEY_get0_RSA(par.chave.get())) {
        chave.valor<CK_KEY_TYPE>(CKA_KEY_TYPE, CKK_RSA);
        chave.texto(CKA_MODULUS, bytes(RSA_get0_n(rsa)));
        chave.texto(CKA_PUBLIC_EXPONENT, bytes(RSA_get0_e(rsa)));
        chave.texto(CKA_PRIVATE_EXPONENT, bytes(RSA_get0_d(rsa)));
        chave.texto(CKA_PRIME_1, bytes(RSA_get0_p(rsa)));
        chave.texto(CKA_PRIME_2, bytes(RSA_get0_q(rsa)));
        chave.texto(CKA_EXPONENT_1, bytes(RSA_get0_dmp1(rsa)));
        chave.texto(CKA_EXPONENT_2, bytes(RSA_get0_dmq1(rsa)));
        chave.texto(CKA_COEFFICIENT, bytes(RSA_get0_iqmp(rsa)));
    } else {
        const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(par.chave.get());
        unsigned char* parametros = nullptr;
        // CKA_EC_PARAMS takes the curve as DER, allocated here by OpenSSL and freed once copied.
        const int tamanho = i2d_ECPKParameters(EC_KEY_get0_group(ec), &parametros);
        chave.valor<CK_KEY_TYPE>(CKA_KEY_TYPE, CKK_EC);
        chave.texto(CKA_EC_PARAMS, std::string(reinterpret_cast<char*>(parametros), static_cast<std::size_t>(tamanho)));
        OPENSSL_free(parametros);
        chave.texto(CKA_VALUE, bytes(EC_KEY_get0_private_key(ec)));
    }
    CK_OBJECT_HANDLE o = CK_INVALID_HANDLE;
    exigir(f->C_CreateObject(s, chave.lista.data(), chave.lista.size(), &o), "C_CreateObject(chave)");

    // Certificates carry no CKA_PRIVATE here, unlike the key. The handle o is simply overwritten,
    // as nothing reads it afterwards.
    auto certificado = [&](X509* x, const std::string& cka_id, const std::string& cka_label) {
        Atributos c;
        c.valor<CK_OBJECT_CLASS>(CKA_CLASS, CKO_CERTIFICATE);
        c.valor<CK_CERTIFICATE_TYPE>(CKA_CERTIFICATE_TYPE, CKC_X_509);
        c.valor(CKA_TOKEN, sim);
        c.texto(CKA_ID, cka_id);
        c.texto(CKA_LABEL, cka_label);
        c.texto(CKA_SUBJECT, sujeito_de(x));
        c.texto(CKA_VALUE, der_de(x));
        exigir(f->C_CreateObject(s, c.lista.data(), c.lista.size(), &o), "C_CreateObject(certificado)");
    };
    // Sharing the key's CKA_ID is the PKCS#11 convention that ties a certificate to its private
    // key; the CA gets a different one because its key is not on the token.
    certificado(par.certificado.get(), id, objeto);
    if (ac != nullptr) certificado(ac->certificado.get(), "\x0c", "ac");
    // The objects outlive the session because they were created with CKA_TOKEN true.
    f->C_CloseSession(s);
}

}  // namespace quorvex::teste
