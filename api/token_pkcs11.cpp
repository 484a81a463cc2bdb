#include "api/token_pkcs11.h"

#include <algorithm>
#include <cctype>

#include "api/textos_api.h"

#if defined(QUORVEX_COM_PKCS11)

// A chave no token entra no OpenSSL como uma chave RSA ou EC com métodos próprios (RSA_METHOD, EC_KEY_METHOD) que
// assinam pelo C_Sign do módulo: a interface de chaves externas que o OpenSSL 3.0 ainda tem sem um provedor PKCS#11,
// marcada como obsoleta. A mesma no Linux e no Windows, dentro da libcrypto do próprio programa.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "api/modulos_pkcs11.h"
#include "api/uri_pkcs11.h"
#include "rede/curl.h"
#include "workfolder/caminho_nativo.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quorvex::api {

namespace {

// Um campo de texto do PKCS#11 (preenchido com espaços à direita, sem terminador).
std::string campo_fixo(const unsigned char* dados, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(dados), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Codificação por cento da RFC 7512 (caracteres não reservados ficam como estão).
std::string codificar(const std::string& bytes) {
    std::string r;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            r.push_back(static_cast<char>(c));
        } else {
            r.push_back('%');
            r.push_back("0123456789ABCDEF"[c >> 4]);
            r.push_back("0123456789ABCDEF"[c & 15]);
        }
    }
    return r;
}

// Toda abertura e fechamento de módulo passa por esta trava: um C_Finalize nunca cruza com outro uso do módulo.
std::mutex& trava_dos_modulos() {
    static std::mutex* m = new std::mutex;  // de propósito sem destruição: vive até o fim do processo
    return *m;
}

// A biblioteca do módulo, carregada pelo caminho (no Windows, a DLL do fabricante pelo caminho largo: pode ter
// acentos). Lança ErroCertificado: arquivo ausente, biblioteca que não carrega ou que não é PKCS#11.
class Biblioteca {
  public:
    explicit Biblioteca(const std::string& caminho) {
        std::error_code ec;
        if (!std::filesystem::exists(caminho_de_utf8(caminho), ec))
            throw ErroCertificado(texto::modulo_pkcs11_nao_encontrado(caminho));
#if defined(_WIN32)
        // Com o caminho completo, as DLLs de que o módulo depende são procuradas na pasta dele.
        const std::wstring largo = std::filesystem::absolute(caminho_de_utf8(caminho), ec).wstring();
        h_ = LoadLibraryExW(largo.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (h_ == nullptr) {
            const DWORD e = GetLastError();
            if (e == ERROR_BAD_EXE_FORMAT) throw ErroCertificado(texto::modulo_pkcs11_nao_e_biblioteca(caminho));
            throw ErroCertificado(texto::modulo_pkcs11_nao_carrega(caminho, "erro " + std::to_string(e)));
        }
        obter_ =
            reinterpret_cast<CK_C_GetFunctionList>(reinterpret_cast<void*>(GetProcAddress(h_, "C_GetFunctionList")));
#else
        h_ = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h_ == nullptr) {
            const char* e = dlerror();
            throw ErroCertificado(texto::modulo_pkcs11_nao_carrega(caminho, e ? e : "dlopen"));
        }
        obter_ = reinterpret_cast<CK_C_GetFunctionList>(dlsym(h_, "C_GetFunctionList"));
#endif
        if (obter_ == nullptr) {
            fechar();
            throw ErroCertificado(texto::modulo_pkcs11_sem_funcoes(caminho));
        }
    }
    ~Biblioteca() {
        fechar();
    }
    Biblioteca(const Biblioteca&) = delete;
    Biblioteca& operator=(const Biblioteca&) = delete;
    CK_C_GetFunctionList obter() const {
        return obter_;
    }

  private:
    void fechar() {
#if defined(_WIN32)
        if (h_ != nullptr) FreeLibrary(h_);
#else
        if (h_ != nullptr) dlclose(h_);
#endif
        h_ = nullptr;
    }
#if defined(_WIN32)
    HMODULE h_ = nullptr;
#else
    void* h_ = nullptr;
#endif
    CK_C_GetFunctionList obter_ = nullptr;
};

// O módulo aberto e iniciado; finalizado no fim só quando fomos nós que o iniciamos (quando uma chave já o usa, ele
// fica iniciado e é compartilhado: C_Finalize aqui derrubaria as sessões dela).
class Modulo {
  public:
    explicit Modulo(const std::string& caminho) : caminho_(caminho), biblioteca_(caminho) {
        if (biblioteca_.obter()(&f_) != CKR_OK || f_ == nullptr)
            throw ErroCertificado(texto::modulo_pkcs11_sem_funcoes(caminho));
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        const CK_RV rv = f_->C_Initialize(&args);
        if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED)
            finalizar_ = false;
        else if (rv != CKR_OK)
            throw ErroCertificado(texto::modulo_pkcs11_falhou(caminho, "iniciar", rv));
    }
    ~Modulo() {
        if (finalizar_) f_->C_Finalize(nullptr);
    }
    Modulo(const Modulo&) = delete;
    Modulo& operator=(const Modulo&) = delete;
    CK_FUNCTION_LIST* operator->() const { return f_; }
    CK_FUNCTION_LIST* funcoes() const { return f_; }
    const std::string& caminho() const { return caminho_; }

  private:
    std::string caminho_;
    Biblioteca biblioteca_;
    CK_FUNCTION_LIST* f_ = nullptr;
    bool finalizar_ = true;
};

// O módulo de onde saiu uma chave fica aberto e iniciado até o fim do processo: as sessões das chaves dependem dele.
Modulo& modulo_permanente(const std::string& caminho) {
    static auto* abertos = new std::map<std::string, Modulo*>;  // sem destruição, como o módulo
    if (auto it = abertos->find(caminho); it != abertos->end()) return *it->second;
    auto* m = new Modulo(caminho);
    (*abertos)[caminho] = m;
    return *m;
}

struct Sessao {
    const Modulo& m;
    CK_SESSION_HANDLE h = CK_INVALID_HANDLE;
    ~Sessao() {
        if (h != CK_INVALID_HANDLE) m->C_CloseSession(h);
    }
};

struct TokenConectado {
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info{};
    std::string rotulo, serie, fabricante, modelo;
};

std::vector<TokenConectado> tokens_conectados(const Modulo& m) {
    CK_ULONG n = 0;
    if (const CK_RV rv = m->C_GetSlotList(CK_TRUE, nullptr, &n); rv != CKR_OK)
        throw ErroCertificado(texto::modulo_pkcs11_falhou(m.caminho(), "listar os leitores", rv));
    std::vector<CK_SLOT_ID> slots(n);
    if (n > 0)
        if (const CK_RV rv = m->C_GetSlotList(CK_TRUE, slots.data(), &n); rv != CKR_OK)
            throw ErroCertificado(texto::modulo_pkcs11_falhou(m.caminho(), "listar os leitores", rv));
    slots.resize(n);
    std::vector<TokenConectado> r;
    for (CK_SLOT_ID s : slots) {
        TokenConectado t;
        t.slot = s;
        if (m->C_GetTokenInfo(s, &t.info) != CKR_OK) continue;  // retirado entre as duas chamadas
        t.rotulo = campo_fixo(t.info.label, sizeof t.info.label);
        t.serie = campo_fixo(t.info.serialNumber, sizeof t.info.serialNumber);
        t.fabricante = campo_fixo(t.info.manufacturerID, sizeof t.info.manufacturerID);
        t.modelo = campo_fixo(t.info.model, sizeof t.info.model);
        r.push_back(std::move(t));
    }
    return r;
}

bool corresponde(const UriPkcs11& uri, const TokenConectado& t) {
    return token_corresponde(uri, t.rotulo, t.fabricante, t.modelo, t.serie);
}

std::string atributo(const Modulo& m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo) {
    CK_ATTRIBUTE a{tipo, nullptr, 0};
    if (m->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
    std::string valor(a.ulValueLen, '\0');
    a.pValue = valor.data();
    if (m->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
    valor.resize(a.ulValueLen);
    return valor;
}

std::vector<CK_OBJECT_HANDLE> procurar(const Modulo& m, CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> modelo) {
    std::vector<CK_OBJECT_HANDLE> r;
    if (m->C_FindObjectsInit(s, modelo.data(), modelo.size()) != CKR_OK) return r;
    CK_OBJECT_HANDLE lote[32];
    CK_ULONG n = 0;
    while (m->C_FindObjects(s, lote, 32, &n) == CKR_OK && n > 0) r.insert(r.end(), lote, lote + n);
    m->C_FindObjectsFinal(s);
    return r;
}

// O token assina com esta chave sem preenchimento (CKM_RSA_X_509, o que o PSS do TLS 1.3 pede)? Nem todo cartão
// oferece o mecanismo, e a chave pode restringi-lo (CKA_ALLOWED_MECHANISMS).
bool assina_rsa_sem_preenchimento(const Modulo& m, CK_SLOT_ID slot, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE chave) {
    CK_MECHANISM_INFO info{};
    if (m->C_GetMechanismInfo(slot, CKM_RSA_X_509, &info) != CKR_OK || (info.flags & CKF_SIGN) == 0) return false;
    const std::string permitidos = atributo(m, s, chave, CKA_ALLOWED_MECHANISMS);
    if (permitidos.empty()) return true;
    for (std::size_t i = 0; i + sizeof(CK_MECHANISM_TYPE) <= permitidos.size(); i += sizeof(CK_MECHANISM_TYPE)) {
        CK_MECHANISM_TYPE tipo;
        std::memcpy(&tipo, permitidos.data() + i, sizeof tipo);
        if (tipo == CKM_RSA_X_509) return true;
    }
    return false;
}

// Um certificado X.509 do token, com o que a URI precisa para achá-lo de novo.
struct ObjetoCertificado {
    std::string der, id, rotulo;
    bool de_ac = false;
};

std::vector<ObjetoCertificado> certificados_do_token(const Modulo& m, CK_SESSION_HANDLE s) {
    CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE tipo = CKC_X_509;
    std::vector<ObjetoCertificado> r;
    for (CK_OBJECT_HANDLE o :
         procurar(m, s, {{CKA_CLASS, &classe, sizeof classe}, {CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo}})) {
        ObjetoCertificado c{atributo(m, s, o, CKA_VALUE), atributo(m, s, o, CKA_ID), atributo(m, s, o, CKA_LABEL)};
        const auto* p = reinterpret_cast<const unsigned char*>(c.der.data());
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(c.der.size()));
        if (x == nullptr) {
            ERR_clear_error();
            continue;
        }
        c.de_ac = X509_check_ca(x) != 0;
        X509_free(x);
        r.push_back(std::move(c));
    }
    return r;
}

std::string uri_do_objeto(const TokenConectado& t, const ObjetoCertificado& c, const char* tipo) {
    std::string r = "pkcs11:token=" + codificar(t.rotulo) + ";serial=" + codificar(t.serie);
    if (!c.id.empty())
        r += ";id=" + codificar(c.id);
    else
        r += ";object=" + codificar(c.rotulo);
    return r + ";type=" + tipo;
}

// O que a URI pede: token (pelos campos de token) e objeto (rótulo e id).
struct Pedido {
    UriPkcs11 uri;
    std::string texto;
};

Pedido ler_pedido(const std::string& texto) {
    return {ler_uri_pkcs11(texto), texto};
}

// O token e o certificado (de pessoa) que a URI aponta: exatamente um, senão ErroCertificado.
struct Achado {
    TokenConectado token;
    ObjetoCertificado certificado;
    std::vector<std::string> cadeia;  // os certificados de AC do mesmo token, na ordem em que estão
};

Achado achar(const Modulo& m, const Pedido& p) {
    std::vector<Achado> achados;
    bool algum_token = false;
    std::string rotulo;
    for (TokenConectado& t : tokens_conectados(m)) {
        if (!corresponde(p.uri, t)) continue;
        algum_token = true;
        rotulo = t.rotulo;
        Sessao s{m};
        if (m->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s.h) != CKR_OK) continue;
        std::vector<std::string> cadeia;
        std::vector<ObjetoCertificado> pessoais;
        for (auto& c : certificados_do_token(m, s.h)) {
            if (c.de_ac) {
                cadeia.push_back(c.der);
                continue;
            }
            if ((p.uri.id && c.id != *p.uri.id) || (p.uri.objeto && c.rotulo != *p.uri.objeto)) continue;
            pessoais.push_back(std::move(c));
        }
        for (auto& c : pessoais) achados.push_back({t, std::move(c), cadeia});
    }
    if (!algum_token) throw ErroCertificado(texto::token_ausente(p.texto));
    if (achados.empty()) throw ErroCertificado(texto::certificado_ausente_no_token(rotulo, p.texto));
    if (achados.size() > 1)
        throw ErroCertificado(texto::varios_certificados_no_token(achados.front().token.rotulo, achados.size()));
    return std::move(achados.front());
}

std::string ultimo_erro_openssl() {
    const unsigned long e = ERR_peek_last_error();
    char t[256] = {};
    if (e != 0) ERR_error_string_n(e, t, sizeof t);
    ERR_clear_error();
    return t[0] ? t : "sem detalhe do OpenSSL";
}

struct ApagaPin {
    std::string& pin;
    ~ApagaPin() {
        if (!pin.empty()) OPENSSL_cleanse(pin.data(), pin.size());
        pin.clear();
        pin.shrink_to_fit();
    }
};

// A chave privada no token, presa à chave RSA ou EC do OpenSSL (ex_data): a sessão aberta com o PIN e o objeto.
// Liberada com a chave do OpenSSL (que fecha a sessão). O PIN fica só enquanto a chave vive, para entrar de novo
// quando o token pede (chave que exige o PIN a cada uso, ou entrada perdida), e é apagado ao fim.
struct ChaveExterna {
    CK_FUNCTION_LIST* f = nullptr;
    CK_SESSION_HANDLE sessao = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE objeto = CK_INVALID_HANDLE;
    bool pin_a_cada_uso = false;  // CKA_ALWAYS_AUTHENTICATE
    std::string pin;
    std::mutex trava;  // uma operação por vez na sessão
    ~ChaveExterna() {
        if (sessao != CK_INVALID_HANDLE) f->C_CloseSession(sessao);
        if (!pin.empty()) OPENSSL_cleanse(pin.data(), pin.size());
    }

    CK_RV entrar(CK_USER_TYPE quem) {
        return f->C_Login(sessao, quem, pin.empty() ? nullptr : reinterpret_cast<CK_UTF8CHAR*>(pin.data()), pin.size());
    }
    CK_RV uma_assinatura(CK_MECHANISM& mecanismo, const unsigned char* dados, CK_ULONG n, unsigned char* saida,
                         CK_ULONG& tamanho) {
        if (const CK_RV rv = f->C_SignInit(sessao, &mecanismo, objeto); rv != CKR_OK) return rv;
        if (pin_a_cada_uso)
            if (const CK_RV rv = entrar(CKU_CONTEXT_SPECIFIC); rv != CKR_OK) return rv;
        return f->C_Sign(sessao, const_cast<unsigned char*>(dados), n, saida, &tamanho);
    }
    // Assina pelo token; false quando ele recusa (retirado, por exemplo).
    bool assinar(CK_MECHANISM_TYPE tipo, const unsigned char* dados, std::size_t n, unsigned char* saida,
                 CK_ULONG& tamanho) {
        std::lock_guard t(trava);
        CK_MECHANISM mecanismo{tipo, nullptr, 0};
        const CK_ULONG capacidade = tamanho;
        CK_RV rv = uma_assinatura(mecanismo, dados, n, saida, tamanho);
        if (rv == CKR_USER_NOT_LOGGED_IN && entrar(CKU_USER) == CKR_OK) {
            tamanho = capacidade;
            rv = uma_assinatura(mecanismo, dados, n, saida, tamanho);
        }
        return rv == CKR_OK;
    }
};

void liberar_chave_externa(void*, void* p, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ChaveExterna*>(p);
}

int indice_rsa() {
    static const int i = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, liberar_chave_externa);
    return i;
}
int indice_ec() {
    static const int i = EC_KEY_get_ex_new_index(0, nullptr, nullptr, nullptr, liberar_chave_externa);
    return i;
}

// RSA: PKCS#1 v1.5 (TLS 1.2) pelo CKM_RSA_PKCS; sem preenchimento (o PSS, que o OpenSSL já codificou) pelo
// CKM_RSA_X_509.
int rsa_assinar(int n, const unsigned char* de, unsigned char* para, RSA* rsa, int preenchimento) {
    auto* c = static_cast<ChaveExterna*>(RSA_get_ex_data(rsa, indice_rsa()));
    if (c == nullptr || (preenchimento != RSA_PKCS1_PADDING && preenchimento != RSA_NO_PADDING)) return -1;
    CK_ULONG tamanho = static_cast<CK_ULONG>(RSA_size(rsa));
    if (!c->assinar(preenchimento == RSA_PKCS1_PADDING ? CKM_RSA_PKCS : CKM_RSA_X_509, de, static_cast<std::size_t>(n),
                    para, tamanho))
        return -1;
    return static_cast<int>(tamanho);
}
int rsa_decifrar(int, const unsigned char*, unsigned char*, RSA*, int) {
    return -1;  // o cliente TLS só assina
}

const RSA_METHOD* metodo_rsa() {
    static RSA_METHOD* m = [] {
        RSA_METHOD* r = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        RSA_meth_set1_name(r, "quorvex-pkcs11");
        RSA_meth_set_priv_enc(r, rsa_assinar);
        RSA_meth_set_priv_dec(r, rsa_decifrar);
        return r;
    }();
    return m;
}

// ECDSA pelo CKM_ECDSA: o token devolve r||s, cada um do tamanho da ordem da curva.
ECDSA_SIG* ec_assinar_sig(const unsigned char* resumo, int n, const BIGNUM*, const BIGNUM*, EC_KEY* ec) {
    auto* c = static_cast<ChaveExterna*>(EC_KEY_get_ex_data(ec, indice_ec()));
    if (c == nullptr) return nullptr;
    const int metade = (EC_GROUP_order_bits(EC_KEY_get0_group(ec)) + 7) / 8;
    std::vector<unsigned char> rs(2 * static_cast<std::size_t>(metade));
    CK_ULONG tamanho = rs.size();
    if (!c->assinar(CKM_ECDSA, resumo, static_cast<std::size_t>(n), rs.data(), tamanho) || tamanho != rs.size())
        return nullptr;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(rs.data(), metade, nullptr);
    BIGNUM* s = BN_bin2bn(rs.data() + metade, metade, nullptr);
    if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return nullptr;
    }
    return sig;
}
int ec_assinar(int, const unsigned char* resumo, int n, unsigned char* assinatura, unsigned int* tamanho,
               const BIGNUM* kinv, const BIGNUM* r, EC_KEY* ec) {
    ECDSA_SIG* sig = ec_assinar_sig(resumo, n, kinv, r, ec);
    if (sig == nullptr) return 0;
    unsigned char* p = assinatura;
    const int t = i2d_ECDSA_SIG(sig, &p);
    ECDSA_SIG_free(sig);
    if (t <= 0) return 0;
    *tamanho = static_cast<unsigned int>(t);
    return 1;
}

const EC_KEY_METHOD* metodo_ec() {
    static EC_KEY_METHOD* m = [] {
        EC_KEY_METHOD* e = EC_KEY_METHOD_new(EC_KEY_OpenSSL());
        int (*preparar)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**) = nullptr;
        EC_KEY_METHOD_get_sign(e, nullptr, &preparar, nullptr);
        EC_KEY_METHOD_set_sign(e, ec_assinar, preparar, ec_assinar_sig);
        return e;
    }();
    return m;
}

// A chave do OpenSSL com a parte pública do certificado e a privada no token; nullptr quando o tipo não é RSA nem EC.
EVP_PKEY* chave_do_token(X509* certificado, std::unique_ptr<ChaveExterna> externa) {
    EVP_PKEY* publica = X509_get0_pubkey(certificado);
    if (publica == nullptr) return nullptr;
    EVP_PKEY* chave = EVP_PKEY_new();
    if (chave == nullptr) return nullptr;
    if (EVP_PKEY_get_base_id(publica) == EVP_PKEY_RSA) {
        const RSA* p = EVP_PKEY_get0_RSA(publica);
        const BIGNUM *n = nullptr, *e = nullptr;
        RSA_get0_key(p, &n, &e, nullptr);
        RSA* rsa = RSA_new();
        if (rsa != nullptr && RSA_set_method(rsa, metodo_rsa()) == 1 &&
            RSA_set0_key(rsa, BN_dup(n), BN_dup(e), nullptr) == 1) {
            RSA_set_flags(rsa, RSA_FLAG_EXT_PKEY);
            RSA_set_ex_data(rsa, indice_rsa(), externa.release());
            if (EVP_PKEY_assign_RSA(chave, rsa) == 1) return chave;
        }
        RSA_free(rsa);
    } else if (EVP_PKEY_get_base_id(publica) == EVP_PKEY_EC) {
        const EC_KEY* p = EVP_PKEY_get0_EC_KEY(publica);
        EC_KEY* ec = EC_KEY_new();
        if (ec != nullptr && EC_KEY_set_method(ec, metodo_ec()) == 1 &&
            EC_KEY_set_group(ec, EC_KEY_get0_group(p)) == 1 &&
            EC_KEY_set_public_key(ec, EC_KEY_get0_public_key(p)) == 1) {
            EC_KEY_set_ex_data(ec, indice_ec(), externa.release());
            if (EVP_PKEY_assign_EC_KEY(chave, ec) == 1) return chave;
        }
        EC_KEY_free(ec);
    }
    EVP_PKEY_free(chave);
    return nullptr;
}

void liberar_pilha(STACK_OF(X509) * p) {
    sk_X509_pop_free(p, X509_free);
}

}  // namespace

struct ChaveNoToken::Estado {
    std::string modulo, rotulo, serie;
    // Chave RSA que o token não assina sem preenchimento (CKM_RSA_X_509): o PSS do TLS 1.3 não passa por ela, então o
    // aperto de mão fica no TLS 1.2 com assinaturas PKCS#1 v1.5 (CKM_RSA_PKCS).
    bool so_pkcs1 = false;
    EVP_PKEY* chave = nullptr;
    X509* certificado = nullptr;
    STACK_OF(X509) * cadeia = nullptr;
    ~Estado() {
        EVP_PKEY_free(chave);
        X509_free(certificado);
        liberar_pilha(cadeia);
    }
};

ChaveNoToken::ChaveNoToken(std::unique_ptr<Estado> estado) : estado_(std::move(estado)) {}
ChaveNoToken::~ChaveNoToken() = default;

const std::string& ChaveNoToken::rotulo_token() const {
    return estado_->rotulo;
}

bool ChaveNoToken::presente() const {
    try {
        std::lock_guard trava(trava_dos_modulos());
        Modulo m(estado_->modulo);
        for (const auto& t : tokens_conectados(m))
            if (t.serie == estado_->serie && t.rotulo == estado_->rotulo) return true;
    } catch (const ErroCertificado&) {
    }
    return false;
}

bool ChaveNoToken::usar_no_contexto(SSL_CTX* contexto) const {
    if (estado_->so_pkcs1 && (SSL_CTX_set_max_proto_version(contexto, TLS1_2_VERSION) != 1 ||
                              SSL_CTX_set1_client_sigalgs_list(contexto, "RSA+SHA256:RSA+SHA384:RSA+SHA512") != 1))
        return false;
    if (SSL_CTX_use_certificate(contexto, estado_->certificado) != 1) return false;
    for (int i = 0; estado_->cadeia && i < sk_X509_num(estado_->cadeia); ++i)
        if (SSL_CTX_add1_chain_cert(contexto, sk_X509_value(estado_->cadeia, i)) != 1) return false;
    return SSL_CTX_use_PrivateKey(contexto, estado_->chave) == 1;
}

std::string modulo_pkcs11_padrao() {
#if defined(_WIN32)
    return {};  // no Windows não há um módulo do sistema: é a DLL do fabricante
#else
    // O p11-kit é o primeiro dos módulos usuais, procurado nas mesmas pastas que a lista da janela.
    const auto achados = procurar_modulos_pkcs11(pastas_de_modulos_usuais(), {nomes_de_modulos_linux().front()});
    return achados.empty() ? std::string() : achados.front().caminho.string();
#endif
}

std::string modulo_pkcs11(const std::string& pedido) {
    if (!pedido.empty()) return pedido;
    std::string padrao = modulo_pkcs11_padrao();
    if (padrao.empty()) throw ErroCertificado(texto::sem_modulo_pkcs11());
    return padrao;
}

std::vector<CertificadoEmToken> listar_certificados_em_token(const std::string& modulo) {
    std::lock_guard trava(trava_dos_modulos());
    Modulo m(modulo_pkcs11(modulo));
    std::vector<CertificadoEmToken> r;
    for (const auto& t : tokens_conectados(m)) {
        Sessao s{m};
        if (m->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s.h) != CKR_OK) continue;
        for (const auto& c : certificados_do_token(m, s.h)) {
            if (c.de_ac) continue;
            CertificadoEmToken e;
            e.uri = uri_do_objeto(t, c, "cert");
            e.token = t.rotulo;
            e.rotulo_objeto = c.rotulo;
            try {
                e.identificacao = identificar_certificado_der(c.der);
            } catch (const ErroCertificado&) {
                continue;
            }
            r.push_back(std::move(e));
        }
    }
    return r;
}

CertificadoEmToken achar_certificado_em_token(const std::string& uri, const std::string& modulo) {
    const Pedido p = ler_pedido(uri);
    std::lock_guard trava(trava_dos_modulos());
    Modulo m(modulo_pkcs11(modulo));
    const Achado a = achar(m, p);
    CertificadoEmToken e;
    e.uri = uri_do_objeto(a.token, a.certificado, "cert");
    e.token = a.token.rotulo;
    e.rotulo_objeto = a.certificado.rotulo;
    e.identificacao = identificar_certificado_der(a.certificado.der);
    return e;
}

Certificado carregar_certificado_de_token(const std::string& uri, const std::string& texto_modulo, std::string& pin) {
    ApagaPin apaga{pin};
    const Pedido p = ler_pedido(uri);
    const std::string modulo = modulo_pkcs11(texto_modulo);
    // A chave só serve ao TLS do OpenSSL; no Windows o processo o escolhe antes da primeira conexão.
    if (!reservar_tls(TlsCurl::openssl)) throw ErroCertificado(texto::tls_do_processo_sem_openssl());
    std::lock_guard trava(trava_dos_modulos());
    Modulo& m = modulo_permanente(modulo);
    const Achado achado = achar(m, p);
    const TokenConectado& t = achado.token;
    if ((t.info.flags & CKF_USER_PIN_LOCKED) != 0) throw ErroCertificado(texto::pin_bloqueado(t.rotulo));
    if (pin.empty() && (t.info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) == 0)
        throw ErroCertificado(texto::pin_vazio(t.rotulo));

    // A sessão da chave: aberta aqui, fica com a chave (fechá-la, a última do token, sairia dele).
    auto externa = std::make_unique<ChaveExterna>();
    externa->f = m.funcoes();
    if (const CK_RV rv = m->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &externa->sessao);
        rv != CKR_OK) {
        externa->sessao = CK_INVALID_HANDLE;
        throw ErroCertificado(rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_DEVICE_REMOVED
                                  ? texto::token_ausente(p.texto)
                                  : texto::token_recusou(t.rotulo, "abrir uma sessão", rv));
    }
    // A entrada com o PIN: uma tentativa só, com o código que o token deu e as tentativas que ele diz restar.
    externa->pin = pin;
    const CK_RV rv = externa->entrar(CKU_USER);
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE) {
        CK_TOKEN_INFO depois = t.info;
        m->C_GetTokenInfo(t.slot, &depois);
        if ((depois.flags & CKF_USER_PIN_LOCKED) != 0) throw ErroCertificado(texto::pin_bloqueado(t.rotulo));
        throw ErroCertificado(texto::pin_incorreto(t.rotulo, (depois.flags & CKF_USER_PIN_FINAL_TRY) != 0,
                                                   (depois.flags & CKF_USER_PIN_COUNT_LOW) != 0));
    }
    if (rv == CKR_PIN_LOCKED) throw ErroCertificado(texto::pin_bloqueado(t.rotulo));
    if (rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_DEVICE_REMOVED || rv == CKR_SESSION_HANDLE_INVALID)
        throw ErroCertificado(texto::token_ausente(p.texto));
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
        throw ErroCertificado(texto::token_recusou(t.rotulo, "o PIN", rv));

    CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
    std::vector<CK_ATTRIBUTE> modelo{{CKA_CLASS, &classe, sizeof classe}};
    std::string id = achado.certificado.id;
    if (!id.empty()) modelo.push_back({CKA_ID, id.data(), static_cast<CK_ULONG>(id.size())});
    const auto chaves = procurar(m, externa->sessao, modelo);
    if (chaves.empty()) {
        const auto ident = identificar_certificado_der(achado.certificado.der);
        throw ErroCertificado(texto::sem_chave_no_token(t.rotulo, ident.titular));
    }
    externa->objeto = chaves.front();
    const std::string sempre = atributo(m, externa->sessao, externa->objeto, CKA_ALWAYS_AUTHENTICATE);
    externa->pin_a_cada_uso = sempre.size() == sizeof(CK_BBOOL) && sempre[0] != 0;
    const bool rsa_sem_preenchimento = assina_rsa_sem_preenchimento(m, t.slot, externa->sessao, externa->objeto);

    Certificado certificado = certificado_sem_chave(achado.certificado.der, achado.cadeia);
    auto estado = std::make_unique<ChaveNoToken::Estado>();
    estado->modulo = modulo;
    estado->rotulo = t.rotulo;
    estado->serie = t.serie;
    const auto* d = reinterpret_cast<const unsigned char*>(achado.certificado.der.data());
    estado->certificado = d2i_X509(nullptr, &d, static_cast<long>(achado.certificado.der.size()));
    if (estado->certificado == nullptr)
        throw ErroCertificado(texto::chave_do_token_nao_abre(t.rotulo, ultimo_erro_openssl()));
    estado->chave = chave_do_token(estado->certificado, std::move(externa));
    if (estado->chave == nullptr)
        throw ErroCertificado(texto::chave_do_token_nao_abre(t.rotulo, "chave que não é RSA nem EC"));
    estado->so_pkcs1 = EVP_PKEY_get_base_id(estado->chave) == EVP_PKEY_RSA && !rsa_sem_preenchimento;
    estado->cadeia = sk_X509_new_null();
    for (const auto& der : achado.cadeia) {
        const auto* q = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* x = d2i_X509(nullptr, &q, static_cast<long>(der.size()))) sk_X509_push(estado->cadeia, x);
    }
    if (X509_check_private_key(estado->certificado, estado->chave) != 1)
        throw ErroCertificado(texto::chave_do_token_nao_abre(t.rotulo, ultimo_erro_openssl()));
    certificado.definir_chave_no_token(std::make_shared<const ChaveNoToken>(std::move(estado)));
    return certificado;
}

}  // namespace quorvex::api

#else  // sem PKCS#11 nesta compilação (sem o cabeçalho pkcs11.h)

namespace quorvex::api {

struct ChaveNoToken::Estado {
    std::string rotulo;
};
ChaveNoToken::ChaveNoToken(std::unique_ptr<Estado> estado) : estado_(std::move(estado)) {}
ChaveNoToken::~ChaveNoToken() = default;
const std::string& ChaveNoToken::rotulo_token() const {
    return estado_->rotulo;
}
bool ChaveNoToken::presente() const {
    return false;
}
bool ChaveNoToken::usar_no_contexto(SSL_CTX*) const {
    return false;
}

std::string modulo_pkcs11_padrao() {
    return {};
}
std::string modulo_pkcs11(const std::string&) {
    throw ErroCertificado(texto::pkcs11_indisponivel());
}
std::vector<CertificadoEmToken> listar_certificados_em_token(const std::string&) {
    throw ErroCertificado(texto::pkcs11_indisponivel());
}
CertificadoEmToken achar_certificado_em_token(const std::string&, const std::string&) {
    throw ErroCertificado(texto::pkcs11_indisponivel());
}
Certificado carregar_certificado_de_token(const std::string&, const std::string&, std::string& pin) {
    std::fill(pin.begin(), pin.end(), '\0');
    pin.clear();
    throw ErroCertificado(texto::pkcs11_indisponivel());
}

}  // namespace quorvex::api

#endif

namespace quorvex::api {

// Com ou sem PKCS#11 nesta compilação: o texto diz se é um endereço de token.
bool e_uri_pkcs11(std::string_view texto) {
    constexpr std::string_view prefixo = "pkcs11:";
    return texto.size() >= prefixo.size() &&
           std::equal(prefixo.begin(), prefixo.end(), texto.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace quorvex::api
