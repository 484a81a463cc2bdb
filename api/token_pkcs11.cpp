#include "api/token_pkcs11.h"

#include <algorithm>
#include <cctype>

#include "api/textos_api.h"

#if defined(QUORVEX_COM_PKCS11)

// O engine é a interface de chaves externas que o OpenSSL 3.0 do Debian oferece para o libp11 (não há provedor
// PKCS#11 nesse OpenSSL); marcada como obsoleta, mas é a que o pacote libengine-pkcs11-openssl instala.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>
#include <p11-kit/uri.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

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

struct Uri {
    P11KitUri* p = p11_kit_uri_new();
    ~Uri() { p11_kit_uri_free(p); }
    Uri() = default;
    Uri(const Uri&) = delete;
    Uri& operator=(const Uri&) = delete;
};

// O módulo aberto pelo dlopen, iniciado; finalizado no fim só quando fomos nós que o iniciamos (quando o engine já
// o usa, ele fica iniciado e é compartilhado: C_Finalize aqui derrubaria as sessões dele).
class Modulo {
  public:
    explicit Modulo(const std::string& caminho) : caminho_(caminho) {
        h_ = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h_ == nullptr) {
            const char* e = dlerror();
            throw ErroCertificado(texto::modulo_pkcs11_nao_carrega(caminho, e ? e : "dlopen"));
        }
        auto obter = reinterpret_cast<CK_C_GetFunctionList>(dlsym(h_, "C_GetFunctionList"));
        if (obter == nullptr || obter(&f_) != CKR_OK || f_ == nullptr) {
            dlclose(h_);
            throw ErroCertificado(texto::modulo_pkcs11_nao_carrega(caminho, "sem C_GetFunctionList"));
        }
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        const CK_RV rv = f_->C_Initialize(&args);
        if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            finalizar_ = false;
        } else if (rv != CKR_OK) {
            dlclose(h_);
            throw ErroCertificado(texto::modulo_pkcs11_falhou(caminho, "iniciar", rv));
        }
    }
    ~Modulo() {
        if (finalizar_) f_->C_Finalize(nullptr);
        dlclose(h_);
    }
    Modulo(const Modulo&) = delete;
    Modulo& operator=(const Modulo&) = delete;
    CK_FUNCTION_LIST* operator->() const { return f_; }
    const std::string& caminho() const { return caminho_; }

  private:
    std::string caminho_;
    void* h_ = nullptr;
    CK_FUNCTION_LIST* f_ = nullptr;
    bool finalizar_ = true;
};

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
    std::string rotulo, serie;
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
        r.push_back(std::move(t));
    }
    return r;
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

// Um certificado X.509 do token, com o que a URI e o engine precisam para achá-lo de novo.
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
    Uri uri;
    std::string texto;
    std::optional<std::string> id, rotulo;
};

void ler_uri(const std::string& texto, Pedido& p) {
    p.texto = texto;
    if (!e_uri_pkcs11(texto) || p11_kit_uri_parse(texto.c_str(), P11_KIT_URI_FOR_ANY, p.uri.p) != P11_KIT_URI_OK)
        throw ErroCertificado(texto::uri_pkcs11_invalida(texto));
    if (p11_kit_uri_get_pin_value(p.uri.p) != nullptr || p11_kit_uri_get_pin_source(p.uri.p) != nullptr)
        throw ErroCertificado(texto::pin_na_uri());
    if (const CK_ATTRIBUTE* a = p11_kit_uri_get_attribute(p.uri.p, CKA_ID))
        p.id = std::string(static_cast<const char*>(a->pValue), a->ulValueLen);
    if (const CK_ATTRIBUTE* a = p11_kit_uri_get_attribute(p.uri.p, CKA_LABEL))
        p.rotulo = std::string(static_cast<const char*>(a->pValue), a->ulValueLen);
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
    for (TokenConectado& t : tokens_conectados(m)) {
        if (p11_kit_uri_match_token_info(p.uri.p, &t.info) != 1) continue;
        algum_token = true;
        Sessao s{m};
        if (m->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s.h) != CKR_OK) continue;
        std::vector<std::string> cadeia;
        std::vector<ObjetoCertificado> pessoais;
        for (auto& c : certificados_do_token(m, s.h)) {
            if (c.de_ac) {
                cadeia.push_back(c.der);
                continue;
            }
            if ((p.id && c.id != *p.id) || (p.rotulo && c.rotulo != *p.rotulo)) continue;
            pessoais.push_back(std::move(c));
        }
        for (auto& c : pessoais) achados.push_back({t, std::move(c), cadeia});
    }
    if (!algum_token) throw ErroCertificado(texto::token_ausente(p.texto));
    if (achados.empty()) {
        const auto tokens = tokens_conectados(m);
        std::string rotulo;
        for (auto t : tokens)
            if (p11_kit_uri_match_token_info(p.uri.p, &t.info) == 1) rotulo = t.rotulo;
        throw ErroCertificado(texto::certificado_ausente_no_token(rotulo, p.texto));
    }
    if (achados.size() > 1)
        throw ErroCertificado(texto::varios_certificados_no_token(achados.front().token.rotulo, achados.size()));
    return std::move(achados.front());
}

// Onde o OpenSSL procura os engines (ENGINESDIR, ou OPENSSL_ENGINES quando definido).
std::string pasta_dos_engines() {
    if (const char* env = std::getenv("OPENSSL_ENGINES"); env != nullptr && *env != '\0') return env;
    std::string v = OpenSSL_version(OPENSSL_ENGINES_DIR);  // ENGINESDIR: "/usr/lib/.../engines-3"
    const auto a = v.find('"'), b = v.rfind('"');
    return a == std::string::npos || b <= a ? std::string() : v.substr(a + 1, b - a - 1);
}

std::string ultimo_erro_openssl() {
    const unsigned long e = ERR_peek_last_error();
    char t[256] = {};
    if (e != 0) ERR_error_string_n(e, t, sizeof t);
    ERR_clear_error();
    return t[0] ? t : "sem detalhe do OpenSSL";
}

// Um engine pkcs11 por módulo, para a vida do processo: o libp11 finaliza o módulo ao descarregar, o que derrubaria
// outra chave do mesmo módulo. Carregado direto do arquivo (sem entrar na lista global do OpenSSL), para que cada
// módulo tenha o seu.
struct Engines {
    std::mutex trava;
    std::map<std::string, ENGINE*> por_modulo;
};
Engines& engines() {
    static Engines* e = new Engines;  // de propósito sem destruição: vive até o fim do processo
    return *e;
}

ENGINE* engine_do_modulo(const std::string& modulo) {
    auto& e = engines();
    if (auto it = e.por_modulo.find(modulo); it != e.por_modulo.end()) return it->second;
    const std::string so = (std::filesystem::path(pasta_dos_engines()) / "pkcs11.so").string();
    ENGINE* eng = ENGINE_by_id("dynamic");
    if (eng == nullptr) throw ErroCertificado(texto::engine_pkcs11_ausente(ultimo_erro_openssl()));
    if (ENGINE_ctrl_cmd_string(eng, "SO_PATH", so.c_str(), 0) != 1 ||
        ENGINE_ctrl_cmd_string(eng, "ID", "pkcs11", 0) != 1 || ENGINE_ctrl_cmd_string(eng, "LIST_ADD", "0", 0) != 1 ||
        ENGINE_ctrl_cmd_string(eng, "LOAD", nullptr, 0) != 1) {
        const std::string detalhe = so + ": " + ultimo_erro_openssl();
        ENGINE_free(eng);
        throw ErroCertificado(texto::engine_pkcs11_ausente(detalhe));
    }
    if (ENGINE_ctrl_cmd_string(eng, "MODULE_PATH", modulo.c_str(), 0) != 1 || ENGINE_init(eng) != 1) {
        const std::string detalhe = ultimo_erro_openssl();
        ENGINE_free(eng);
        throw ErroCertificado(texto::engine_pkcs11_ausente(detalhe));
    }
    e.por_modulo[modulo] = eng;
    return eng;
}

struct ApagaPin {
    std::string& pin;
    ~ApagaPin() {
        if (!pin.empty()) OPENSSL_cleanse(pin.data(), pin.size());
        pin.clear();
        pin.shrink_to_fit();
    }
};

void liberar_pilha(STACK_OF(X509) * p) {
    sk_X509_pop_free(p, X509_free);
}

}  // namespace

struct ChaveNoToken::Estado {
    std::string modulo, rotulo, serie;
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
        Modulo m(estado_->modulo);
        for (const auto& t : tokens_conectados(m))
            if (t.serie == estado_->serie && t.rotulo == estado_->rotulo) return true;
    } catch (const ErroCertificado&) {
    }
    return false;
}

bool ChaveNoToken::usar_no_contexto(SSL_CTX* contexto) const {
    if (SSL_CTX_use_certificate(contexto, estado_->certificado) != 1) return false;
    for (int i = 0; estado_->cadeia && i < sk_X509_num(estado_->cadeia); ++i)
        if (SSL_CTX_add1_chain_cert(contexto, sk_X509_value(estado_->cadeia, i)) != 1) return false;
    return SSL_CTX_use_PrivateKey(contexto, estado_->chave) == 1;
}

std::string modulo_pkcs11_padrao() {
    for (const char* caminho :
         {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so", "/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so",
          "/usr/lib64/p11-kit-proxy.so", "/usr/lib/p11-kit-proxy.so"}) {
        std::error_code ec;
        if (std::filesystem::exists(caminho, ec)) return caminho;
    }
    return {};
}

std::string modulo_pkcs11(const std::string& pedido) {
    if (!pedido.empty()) return pedido;
    std::string padrao = modulo_pkcs11_padrao();
    if (padrao.empty()) throw ErroCertificado(texto::sem_modulo_pkcs11());
    return padrao;
}

std::vector<CertificadoEmToken> listar_certificados_em_token(const std::string& modulo) {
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
    Pedido p;
    ler_uri(uri, p);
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
    Pedido p;
    ler_uri(uri, p);
    const std::string modulo = modulo_pkcs11(texto_modulo);
    std::lock_guard trava(engines().trava);
    std::optional<Achado> achado;
    {
        // A entrada com o PIN, pelo próprio módulo: uma tentativa só, com o código que o token deu e as tentativas
        // que ele diz restar. O engine, depois, entra com o mesmo PIN já conferido.
        Modulo m(modulo);
        achado = achar(m, p);
        const TokenConectado& t = achado->token;
        if ((t.info.flags & CKF_USER_PIN_LOCKED) != 0) throw ErroCertificado(texto::pin_bloqueado(t.rotulo));
        if (pin.empty() && (t.info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) == 0)
            throw ErroCertificado(texto::pin_vazio(t.rotulo));
        Sessao s{m};
        if (const CK_RV rv = m->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s.h); rv != CKR_OK)
            throw ErroCertificado(rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_DEVICE_REMOVED
                                      ? texto::token_ausente(p.texto)
                                      : texto::token_recusou(t.rotulo, "abrir uma sessão", rv));
        const CK_RV rv =
            m->C_Login(s.h, CKU_USER, pin.empty() ? nullptr : reinterpret_cast<CK_UTF8CHAR*>(pin.data()), pin.size());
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
        std::string id = achado->certificado.id;
        if (!id.empty()) modelo.push_back({CKA_ID, id.data(), id.size()});
        if (procurar(m, s.h, modelo).empty()) {
            const auto ident = identificar_certificado_der(achado->certificado.der);
            throw ErroCertificado(texto::sem_chave_no_token(t.rotulo, ident.titular));
        }
        // A sessão fecha aqui; sem C_Logout, que encerraria também as sessões do engine no mesmo módulo.
    }
    Certificado certificado = certificado_sem_chave(achado->certificado.der, achado->cadeia);

    ENGINE* eng = engine_do_modulo(modulo);
    const std::string rotulo = achado->token.rotulo;
    if (!pin.empty() && ENGINE_ctrl_cmd_string(eng, "PIN", pin.c_str(), 0) != 1)
        throw ErroCertificado(texto::chave_do_token_nao_abre(rotulo, ultimo_erro_openssl()));
    const std::string uri_chave = uri_do_objeto(achado->token, achado->certificado, "private");
    EVP_PKEY* chave = ENGINE_load_private_key(eng, uri_chave.c_str(), nullptr, nullptr);
    // O engine guarda uma cópia do PIN para entrar de novo quando o token pede; a nossa é apagada em seguida.
    if (chave == nullptr) throw ErroCertificado(texto::chave_do_token_nao_abre(rotulo, ultimo_erro_openssl()));

    auto estado = std::make_unique<ChaveNoToken::Estado>();
    estado->modulo = modulo;
    estado->rotulo = rotulo;
    estado->serie = achado->token.serie;
    estado->chave = chave;
    const auto* d = reinterpret_cast<const unsigned char*>(achado->certificado.der.data());
    estado->certificado = d2i_X509(nullptr, &d, static_cast<long>(achado->certificado.der.size()));
    estado->cadeia = sk_X509_new_null();
    for (const auto& der : achado->cadeia) {
        const auto* q = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* x = d2i_X509(nullptr, &q, static_cast<long>(der.size()))) sk_X509_push(estado->cadeia, x);
    }
    if (estado->certificado == nullptr || X509_check_private_key(estado->certificado, chave) != 1)
        throw ErroCertificado(texto::chave_do_token_nao_abre(rotulo, ultimo_erro_openssl()));
    certificado.definir_chave_no_token(std::make_shared<const ChaveNoToken>(std::move(estado)));
    return certificado;
}

}  // namespace quorvex::api

#else  // sem PKCS#11 nesta compilação (o pacote do Windows, por enquanto)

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
