#include "api/certificado.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {

namespace fs = std::filesystem;

namespace {

constexpr const char* OID_CNPJ_ICP_BRASIL = "2.16.76.1.3.3";
// Dados da pessoa física titular do e-CPF: as 8 primeiras posições são a data de nascimento (ddmmaaaa) e as 11
// seguintes o CPF; depois vêm NIS, RG e órgão expedidor. O texto oficial do DOC-ICP-04 (Requisitos Mínimos para as
// Políticas de Certificados na ICP-Brasil) não pôde ser lido aqui; o mesmo leiaute posicional (8 da data, 11 do CPF)
// está no texto oficial do ITI para o atributo de estudante (OID 2.16.76.1.10.1, DOU de 27/12/2018).
constexpr const char* OID_PESSOA_FISICA_ICP_BRASIL = "2.16.76.1.3.1";

template <typename T, void (*F)(T*)>
struct Liberador {
    void operator()(T* p) const noexcept { F(p); }
};
using Pkcs12 = std::unique_ptr<PKCS12, Liberador<PKCS12, PKCS12_free>>;
using X509Ptr = std::unique_ptr<X509, Liberador<X509, X509_free>>;
using ChavePtr = std::unique_ptr<EVP_PKEY, Liberador<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Liberador<BIO, BIO_free_all>>;
void liberar_pilha_x509(STACK_OF(X509) * pilha) {
    sk_X509_pop_free(pilha, X509_free);
}
using PilhaX509 = std::unique_ptr<STACK_OF(X509), Liberador<STACK_OF(X509), liberar_pilha_x509>>;
void liberar_nomes(GENERAL_NAMES* nomes) {
    GENERAL_NAMES_free(nomes);
}

// Apaga a senha em qualquer saída da função.
struct ApagaSenha {
    std::string& senha;
    ~ApagaSenha() {
        if (!senha.empty()) OPENSSL_cleanse(senha.data(), senha.size());
        senha.clear();
        senha.shrink_to_fit();
    }
};

// Arquivos .pfx antigos (RC2-40) precisam do provedor "legacy" do OpenSSL 3: carregado só quando um arquivo pede.
void carregar_provedor_legado() {
    static std::once_flag uma_vez;
    std::call_once(uma_vez, [] {
        OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        ERR_clear_error();
    });
}

std::string texto_asn1(const ASN1_STRING* s) {
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0) return {};
    std::string r(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return r;
}

bool so_digitos(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// O valor (texto) do otherName do nome alternativo com o OID dado; vazio quando não há.
std::string outro_nome_alternativo(X509* x, const char* oid_procurado) {
    auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    if (nomes == nullptr) return {};
    std::unique_ptr<GENERAL_NAMES, Liberador<GENERAL_NAMES, liberar_nomes>> dono(nomes);
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* nome = sk_GENERAL_NAME_value(nomes, i);
        if (nome->type != GEN_OTHERNAME) continue;
        char oid[64];
        OBJ_obj2txt(oid, sizeof oid, nome->d.otherName->type_id, 1);
        if (std::string(oid) != oid_procurado) continue;
        const ASN1_TYPE* valor = nome->d.otherName->value;
        if (valor == nullptr || valor->value.asn1_string == nullptr) continue;
        switch (valor->type) {
            case V_ASN1_OCTET_STRING:
            case V_ASN1_PRINTABLESTRING:
            case V_ASN1_UTF8STRING:
            case V_ASN1_IA5STRING: {
                const ASN1_STRING* s = valor->value.asn1_string;
                return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                   static_cast<std::size_t>(ASN1_STRING_length(s)));
            }
            default:
                break;
        }
    }
    return {};
}

// CNPJ no nome alternativo (otherName 2.16.76.1.3.3), como o ICP-Brasil define.
std::string cnpj_do_nome_alternativo(X509* x) {
    const auto lido = Cnpj::ler(outro_nome_alternativo(x, OID_CNPJ_ICP_BRASIL));
    return lido ? lido->valor() : std::string();
}

// CPF do e-CPF: posições 9 a 19 do otherName 2.16.76.1.3.1 (depois da data de nascimento).
std::string cpf_do_nome_alternativo(X509* x) {
    const std::string valor = outro_nome_alternativo(x, OID_PESSOA_FISICA_ICP_BRASIL);
    if (valor.size() < 19) return {};
    const auto lido = Cpf::ler(valor.substr(8, 11));
    return lido ? lido->valor() : std::string();
}

std::chrono::sys_seconds instante(const ASN1_TIME* t) {
    std::tm tm{};
    if (ASN1_TIME_to_tm(t, &tm) != 1) throw ErroCertificado("O certificado tem uma data de validade ilegível.");
#ifdef _WIN32
    return std::chrono::sys_seconds(std::chrono::seconds(_mkgmtime(&tm)));
#else
    return std::chrono::sys_seconds(std::chrono::seconds(timegm(&tm)));
#endif
}

}  // namespace

std::string data_certificado(std::chrono::sys_seconds t) {
    const auto dia = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t));
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02u/%02u/%04d", static_cast<unsigned>(dia.day()),
                  static_cast<unsigned>(dia.month()), static_cast<int>(dia.year()));
    return texto;
}

namespace {

std::string data_texto(std::chrono::sys_seconds t) {
    return data_certificado(t);
}

// PEM numa memória que o OpenSSL apaga ao liberar (BIO_s_secmem); a string recebe o conteúdo de uma vez só.
template <typename Escrever>
std::string pem(Escrever escrever) {
    BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio || !escrever(bio.get())) throw ErroCertificado("Não foi possível preparar o certificado na memória.");
    char* dados = nullptr;
    long n = BIO_get_mem_data(bio.get(), &dados);
    return std::string(dados, static_cast<std::size_t>(n));
}

}  // namespace

Certificado::Certificado(std::string titular, std::string cnpj, std::chrono::sys_seconds valido_de,
                         std::chrono::sys_seconds valido_ate, std::string certificado_pem, std::string chave_pem,
                         std::string cpf)
    : titular_(std::move(titular)),
      cnpj_(std::move(cnpj)),
      cpf_(std::move(cpf)),
      valido_de_(valido_de),
      valido_ate_(valido_ate),
      certificado_pem_(std::move(certificado_pem)),
      chave_pem_(std::move(chave_pem)),
      pkcs12_(std::make_unique<Pkcs12NaMemoria>()) {}

struct Certificado::Pkcs12NaMemoria {
    std::once_flag uma_vez;
    std::string pkcs12, senha;
    ~Pkcs12NaMemoria() {
        for (std::string* segredo : {&pkcs12, &senha})
            if (!segredo->empty()) OPENSSL_cleanse(segredo->data(), segredo->size());
    }
};

// O par como o OpenSSL o leu do PKCS#12; cada parte com a sua referência.
struct Certificado::ParLido {
    X509* cert = nullptr;
    EVP_PKEY* chave = nullptr;
    STACK_OF(X509) * cadeia = nullptr;
    ParLido(X509* c, EVP_PKEY* k, STACK_OF(X509) * p) : cert(c), chave(k), cadeia(p) {}
    ~ParLido() {
        X509_free(cert);
        EVP_PKEY_free(chave);
        sk_X509_pop_free(cadeia, X509_free);
    }
    ParLido(const ParLido&) = delete;
    ParLido& operator=(const ParLido&) = delete;
};

bool Certificado::instalar_no_contexto_tls(void* ssl_ctx) const {
    if (!par_lido_ || ssl_ctx == nullptr) return false;
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    if (SSL_CTX_use_certificate(ctx, par_lido_->cert) != 1) return false;
    for (int i = 0; par_lido_->cadeia != nullptr && i < sk_X509_num(par_lido_->cadeia); ++i)
        if (SSL_CTX_add1_chain_cert(ctx, sk_X509_value(par_lido_->cadeia, i)) != 1) return false;
    return SSL_CTX_use_PrivateKey(ctx, par_lido_->chave) == 1 && SSL_CTX_check_private_key(ctx) == 1;
}

Certificado::Certificado(Certificado&&) noexcept = default;

Certificado::~Certificado() {
    if (!chave_pem_.empty()) OPENSSL_cleanse(chave_pem_.data(), chave_pem_.size());
}

const std::string& Certificado::pkcs12_memoria() const {
    preparar_pkcs12();
    return pkcs12_->pkcs12;
}

const std::string& Certificado::senha_pkcs12_memoria() const {
    preparar_pkcs12();
    return pkcs12_->senha;
}

std::string Certificado::resumo() const {
    std::string r = "Certificado: " + titular_;
    if (!cnpj_.empty()) r += " · CNPJ " + formatar_cnpj(cnpj_);
    if (cnpj_.empty() && !cpf_.empty()) r += " · CPF " + formatar_inscricao(cpf_);
    return r + " · válido até " + data_texto(valido_ate_);
}

std::optional<Inscricao> Certificado::inscricao() const {
    if (!cnpj_.empty()) return Inscricao::ler(cnpj_);
    if (!cpf_.empty()) return Inscricao::ler(cpf_);
    return std::nullopt;
}

std::string formatar_inscricao(const std::string& inscricao) {
    const auto lida = Inscricao::ler(inscricao);
    return lida ? lida->formatado() : inscricao;
}

std::string formatar_cnpj(const std::string& c) {
    const auto cnpj = Cnpj::ler(c);
    return cnpj ? cnpj->formatado() : c;
}

Certificado carregar_certificado(const fs::path& arquivo, std::string& senha) {
    ApagaSenha apaga{senha};
    std::error_code ec;
    std::ifstream f(arquivo, std::ios::binary);
    if (!fs::is_regular_file(arquivo, ec) || !f)
        throw ErroCertificado("Não foi possível ler o arquivo do certificado: " + texto_utf8(arquivo));
    const std::string conteudo(std::istreambuf_iterator<char>(f), {});
    return carregar_certificado_da_memoria(conteudo, senha);
}

namespace {

// Chave, certificado do titular e cadeia de um PKCS#12 já aberto.
struct ConteudoPkcs12 {
    ChavePtr chave;
    X509Ptr cert;
    PilhaX509 cadeia;
};

// Abre o PKCS#12 com a senha (conferida pelo MAC antes) e confere que a chave é a do certificado.
ConteudoPkcs12 abrir_pkcs12(const std::string& conteudo_pfx, const std::string& senha) {
    const auto* p = reinterpret_cast<const unsigned char*>(conteudo_pfx.data());
    Pkcs12 p12(d2i_PKCS12(nullptr, &p, static_cast<long>(conteudo_pfx.size())));
    if (!p12) {
        ERR_clear_error();
        throw ErroCertificado("O arquivo não é um certificado digital PKCS#12 (.pfx ou .p12) válido.");
    }
    // Senha vazia: o padrão admite "" e a ausência de senha, que dão chaves diferentes.
    const char* pass = senha.c_str();
    if (PKCS12_mac_present(p12.get()) && PKCS12_verify_mac(p12.get(), pass, static_cast<int>(senha.size())) != 1) {
        if (senha.empty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1) {
            pass = nullptr;
        } else {
            ERR_clear_error();
            throw ErroCertificado("Senha do certificado incorreta.");
        }
    }

    EVP_PKEY* chave_bruta = nullptr;
    X509* cert_bruto = nullptr;
    STACK_OF(X509)* cadeia_bruta = nullptr;
    int ok = PKCS12_parse(p12.get(), pass, &chave_bruta, &cert_bruto, &cadeia_bruta);
    if (ok != 1) {
        // Senha conferida pelo MAC: a falha é de algoritmo antigo; tenta de novo com o provedor legado.
        ERR_clear_error();
        EVP_PKEY_free(chave_bruta);
        X509_free(cert_bruto);
        sk_X509_pop_free(cadeia_bruta, X509_free);
        chave_bruta = nullptr;
        cert_bruto = nullptr;
        cadeia_bruta = nullptr;
        carregar_provedor_legado();
        ok = PKCS12_parse(p12.get(), pass, &chave_bruta, &cert_bruto, &cadeia_bruta);
    }
    ConteudoPkcs12 c{ChavePtr(chave_bruta), X509Ptr(cert_bruto), PilhaX509(cadeia_bruta)};
    if (ok != 1) {
        ERR_clear_error();
        throw ErroCertificado(
            "Não foi possível abrir o certificado (senha incorreta ou algoritmo de proteção não suportado).");
    }
    // Sem chave, o PKCS12_parse não tem como escolher o certificado do titular: tudo vai para a cadeia.
    if (!c.chave)
        throw ErroCertificado(
            "O arquivo não contém a chave privada do certificado (exporte o .pfx incluindo a chave privada).");
    if (!c.cert) throw ErroCertificado("O arquivo não contém um certificado.");
    if (X509_check_private_key(c.cert.get(), c.chave.get()) != 1) {
        ERR_clear_error();
        throw ErroCertificado("A chave privada do arquivo não corresponde ao certificado.");
    }
    return c;
}

// CPF do e-CPF: o do nome alternativo; sem ele, o do CN ("NOME:CPF").
std::string cpf_do_certificado(X509* cert, const std::string& depois_dos_dois_pontos) {
    if (std::string cpf = cpf_do_nome_alternativo(cert); !cpf.empty()) return cpf;
    const auto lido = Cpf::ler(depois_dos_dois_pontos);
    return lido ? lido->valor() : std::string();
}

// Titular, CNPJ e CPF: o CN do ICP-Brasil é "NOME:CNPJ" (ou "NOME:CPF"); os oficiais estão no nome alternativo.
IdentificacaoCertificado identificar(X509* cert) {
    IdentificacaoCertificado id;
    id.cnpj = cnpj_do_nome_alternativo(cert);
    const X509_NAME* sujeito = X509_get_subject_name(cert);
    const int pos = X509_NAME_get_index_by_NID(sujeito, NID_commonName, -1);
    if (pos >= 0) id.titular = texto_asn1(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(sujeito, pos)));
    std::string fim;
    if (auto dois_pontos = id.titular.rfind(':'); dois_pontos != std::string::npos) {
        fim = id.titular.substr(dois_pontos + 1);
        // Pessoa jurídica (CNPJ, numérico ou alfanumérico) ou física (CPF, 11 dígitos) depois dos dois pontos.
        const auto lido = fim.size() == 14 ? Cnpj::ler(fim) : std::nullopt;
        if (lido || (so_digitos(fim) && fim.size() == 11)) {
            if (id.cnpj.empty() && lido) id.cnpj = lido->valor();
            id.titular.resize(dois_pontos);
        }
    }
    if (id.cnpj.empty()) id.cpf = cpf_do_certificado(cert, fim);
    id.valido_de = instante(X509_get0_notBefore(cert));
    id.valido_ate = instante(X509_get0_notAfter(cert));
    return id;
}

// Recusa o certificado fora da validade na data de hoje, dizendo a data (e o titular, para quem adiciona vários).
void conferir_validade(X509* cert, const IdentificacaoCertificado& id) {
    if (X509_cmp_current_time(X509_get0_notBefore(cert)) > 0)
        throw ErroCertificado("O certificado ainda não é válido (válido a partir de " + data_texto(id.valido_de) + ").",
                              id.valido_ate, id.titular);
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) < 0)
        throw ErroCertificado("O certificado venceu em " + data_texto(id.valido_ate) + ".", id.valido_ate, id.titular);
}

X509Ptr ler_der(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) {
        ERR_clear_error();
        throw ErroCertificado("O certificado guardado no dispositivo está ilegível (não é um X.509).");
    }
    return cert;
}

}  // namespace

// PKCS#12 da memória com senha aleatória, para bibliotecas TLS que só aceitam esse formato (Schannel), montado do
// par em PEM.
void Certificado::preparar_pkcs12() const {
    std::call_once(pkcs12_->uma_vez, [this] {
        BioPtr bio_cert(BIO_new_mem_buf(certificado_pem_.data(), static_cast<int>(certificado_pem_.size())));
        BioPtr bio_chave(BIO_new_mem_buf(chave_pem_.data(), static_cast<int>(chave_pem_.size())));
        X509Ptr cert(bio_cert ? PEM_read_bio_X509(bio_cert.get(), nullptr, nullptr, nullptr) : nullptr);
        ChavePtr chave(bio_chave ? PEM_read_bio_PrivateKey(bio_chave.get(), nullptr, nullptr, nullptr) : nullptr);
        PilhaX509 cadeia(sk_X509_new_null());
        while (cert && cadeia) {
            X509* outro = PEM_read_bio_X509(bio_cert.get(), nullptr, nullptr, nullptr);
            if (outro == nullptr) break;
            sk_X509_push(cadeia.get(), outro);
        }
        ERR_clear_error();  // o fim do PEM da cadeia é um "erro" de leitura
        if (!cert || !chave || !cadeia) throw ErroCertificado("Não foi possível preparar o certificado na memória.");
        unsigned char aleatorio[24];
        if (RAND_bytes(aleatorio, sizeof aleatorio) != 1)
            throw ErroCertificado("Não foi possível preparar o certificado na memória.");
        std::string senha_memoria;
        senha_memoria.reserve(2 * sizeof aleatorio);
        for (unsigned char b : aleatorio) {
            senha_memoria.push_back("0123456789abcdef"[b >> 4]);
            senha_memoria.push_back("0123456789abcdef"[b & 15]);
        }
        OPENSSL_cleanse(aleatorio, sizeof aleatorio);
        // 3DES e MAC SHA-1: o que o Schannel aceita em todas as versões do Windows (o padrão do OpenSSL 3, AES com
        // PBKDF2, só nas recentes). A senha é aleatória e o arquivo nunca sai da memória.
        constexpr int pbe = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
        Pkcs12 copia(PKCS12_create(senha_memoria.c_str(), nullptr, chave.get(), cert.get(), cadeia.get(), pbe, pbe,
                                   PKCS12_DEFAULT_ITER, -1, 0));
        if (copia &&
            PKCS12_set_mac(copia.get(), senha_memoria.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha1()) != 1)
            copia.reset();
        unsigned char* der = nullptr;
        const int n = copia ? i2d_PKCS12(copia.get(), &der) : -1;
        if (n <= 0) {
            OPENSSL_cleanse(senha_memoria.data(), senha_memoria.size());
            throw ErroCertificado("Não foi possível preparar o certificado na memória.");
        }
        pkcs12_->pkcs12.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
        pkcs12_->senha = std::move(senha_memoria);
        OPENSSL_clear_free(der, static_cast<std::size_t>(n));
    });
}

Certificado carregar_certificado_da_memoria(const std::string& conteudo_pfx, std::string& senha) {
    ApagaSenha apaga{senha};
    ERR_clear_error();
    const ConteudoPkcs12 c = abrir_pkcs12(conteudo_pfx, senha);

    IdentificacaoCertificado id = identificar(c.cert.get());
    conferir_validade(c.cert.get(), id);

    std::string cert_pem = pem([&](BIO* bio) {
        if (PEM_write_bio_X509(bio, c.cert.get()) != 1) return false;
        for (int i = 0; c.cadeia && i < sk_X509_num(c.cadeia.get()); ++i)
            if (PEM_write_bio_X509(bio, sk_X509_value(c.cadeia.get(), i)) != 1) return false;
        return true;
    });
    std::string chave_pem = pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, c.chave.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    Certificado resultado(std::move(id.titular), std::move(id.cnpj), id.valido_de, id.valido_ate, std::move(cert_pem),
                          std::move(chave_pem), std::move(id.cpf));
    X509_up_ref(c.cert.get());
    EVP_PKEY_up_ref(c.chave.get());
    resultado.par_lido_ = std::make_shared<const Certificado::ParLido>(
        c.cert.get(), c.chave.get(), c.cadeia ? X509_chain_up_ref(c.cadeia.get()) : nullptr);
    return resultado;
}

IdentificacaoCertificado identificar_certificado_der(const std::string& der) {
    ERR_clear_error();
    return identificar(ler_der(der).get());
}

std::string impressao_digital_der(const std::string& der) {
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(der.data(), der.size(), resumo, &n, EVP_sha1(), nullptr) != 1) return {};
    std::string r;
    for (unsigned int i = 0; i < n; ++i) {
        r.push_back("0123456789ABCDEF"[resumo[i] >> 4]);
        r.push_back("0123456789ABCDEF"[resumo[i] & 15]);
    }
    return r;
}

Certificado certificado_sem_chave(const std::string& der, const std::vector<std::string>& cadeia_der) {
    ERR_clear_error();
    const X509Ptr cert = ler_der(der);
    IdentificacaoCertificado id = identificar(cert.get());
    conferir_validade(cert.get(), id);
    std::string cert_pem = pem([&](BIO* bio) {
        if (PEM_write_bio_X509(bio, cert.get()) != 1) return false;
        for (const auto& outro : cadeia_der)
            if (PEM_write_bio_X509(bio, ler_der(outro).get()) != 1) return false;
        return true;
    });
    return Certificado(std::move(id.titular), std::move(id.cnpj), id.valido_de, id.valido_ate, std::move(cert_pem), {},
                       std::move(id.cpf));
}

OrigemCertificado Certificado::origem() const {
    if (token_) return OrigemCertificado::token;
    if (!impressao_digital_.empty()) return OrigemCertificado::repositorio_windows;
    return OrigemCertificado::arquivo;
}

std::string IdentificacaoCertificado::resumo() const {
    std::string r = titular;
    if (!cnpj.empty())
        r += " · CNPJ " + formatar_cnpj(cnpj);
    else if (!cpf.empty())
        r += " · CPF " + formatar_cpf(cpf);
    return r + " · válido até " + data_certificado(valido_ate);
}

std::string formatar_cpf(const std::string& cpf) {
    const auto lido = Cpf::ler(cpf);
    return lido ? lido->formatado() : cpf;
}

}  // namespace quorvex::api
