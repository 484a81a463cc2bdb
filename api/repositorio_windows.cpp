#include "api/repositorio_windows.h"

#include <cctype>

#include "api/textos_api.h"
#include "rede/curl.h"

#ifdef _WIN32
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// windows.h antes: wincrypt.h e ncrypt.h usam os tipos dele.
#include <ncrypt.h>
#include <wincrypt.h>
#endif

namespace quorvex::api {

std::string normalizar_impressao_digital(const std::string& texto) {
    std::string r;
    for (unsigned char c : texto) {
        if (c == ' ' || c == ':' || c == '\t') continue;
        if (!std::isxdigit(c)) return {};
        r.push_back(static_cast<char>(std::toupper(c)));
    }
    return r.size() == 40 ? r : std::string();
}

#ifdef _WIN32

namespace {

struct Repositorio {
    HCERTSTORE h = CertOpenSystemStoreW(0, L"MY");
    Repositorio() {
        if (h == nullptr) throw ErroCertificado(texto::repositorio_windows_nao_abre(GetLastError()));
    }
    ~Repositorio() { CertCloseStore(h, 0); }
    Repositorio(const Repositorio&) = delete;
    Repositorio& operator=(const Repositorio&) = delete;
};

// Tem chave privada associada (de um CSP ou do CNG): a propriedade de onde a chave está.
bool tem_chave(PCCERT_CONTEXT c) {
    DWORD n = 0;
    return CertGetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &n) != FALSE;
}

std::string der_de(PCCERT_CONTEXT c) {
    return std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
}

// Percorre o repositório; o visitante devolve false para parar.
template <typename Visitar>
void percorrer(Visitar visitar) {
    Repositorio r;
    PCCERT_CONTEXT c = nullptr;
    // CertEnumCertificatesInStore libera o contexto anterior a cada passo; ao parar antes do fim, liberamos nós.
    while ((c = CertEnumCertificatesInStore(r.h, c)) != nullptr) {
        if (!visitar(c)) {
            CertFreeCertificateContext(c);
            return;
        }
    }
}

}  // namespace

std::vector<CertificadoNoRepositorio> listar_repositorio_windows() {
    std::vector<CertificadoNoRepositorio> lista;
    percorrer([&](PCCERT_CONTEXT c) {
        if (!tem_chave(c)) return true;
        const std::string der = der_de(c);
        try {
            CertificadoNoRepositorio e{impressao_digital_der(der), identificar_certificado_der(der)};
            if (!e.identificacao.cnpj.empty() || !e.identificacao.cpf.empty()) lista.push_back(std::move(e));
        } catch (const ErroCertificado&) {
        }
        return true;
    });
    return lista;
}

namespace {

// O DER do certificado com a impressão digital dada; com_chave diz se há chave privada associada.
std::string der_da_impressao(const std::string& pedida, bool& com_chave) {
    const std::string impressao = normalizar_impressao_digital(pedida);
    if (impressao.empty()) throw ErroCertificado(texto::impressao_digital_invalida(pedida));
    std::string achado;
    percorrer([&](PCCERT_CONTEXT c) {
        const std::string der = der_de(c);
        if (impressao_digital_der(der) != impressao) return true;
        achado = der;
        com_chave = tem_chave(c);
        return false;
    });
    if (achado.empty()) throw ErroCertificado(texto::impressao_digital_ausente(impressao));
    return achado;
}

}  // namespace

CertificadoNoRepositorio achar_no_repositorio_windows(const std::string& impressao_digital) {
    bool com_chave = false;
    const std::string der = der_da_impressao(impressao_digital, com_chave);
    return {impressao_digital_der(der), identificar_certificado_der(der)};
}

Certificado carregar_do_repositorio_windows(const std::string& impressao_digital) {
    // A chave do repositório só se usa pelo Schannel, o TLS padrão do processo.
    if (!reservar_tls(TlsCurl::schannel)) throw ErroCertificado(texto::tls_do_processo_sem_schannel());
    bool com_chave = false;
    const std::string der = der_da_impressao(impressao_digital, com_chave);
    if (!com_chave) throw ErroCertificado(texto::sem_chave_no_repositorio(impressao_digital_der(der)));
    Certificado certificado = certificado_sem_chave(der);
    certificado.definir_impressao_digital(impressao_digital_der(der));
    return certificado;
}

void conferir_sem_janela(const Certificado& certificado) {
    if (certificado.origem() != OrigemCertificado::repositorio_windows) return;
    const std::string impressao = certificado.impressao_digital();
    PCCERT_CONTEXT achado = nullptr;
    percorrer([&](PCCERT_CONTEXT c) {
        if (impressao_digital_der(der_de(c)) != impressao) return true;
        achado = CertDuplicateCertificateContext(c);
        return false;
    });
    if (achado == nullptr) throw ErroCertificado(texto::impressao_digital_ausente(impressao));
    struct Contexto {
        PCCERT_CONTEXT c;
        ~Contexto() { CertFreeCertificateContext(c); }
    } dono{achado};
    // Silencioso: o provedor recusa (NTE_SILENT_CONTEXT e afins) em vez de abrir a janela do PIN.
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE chave = 0;
    DWORD tipo = 0;
    BOOL liberar = FALSE;
    // Só estes códigos dizem que faltou a pessoa (a janela do PIN, o cartão a autenticar); outro erro da assinatura
    // de teste não impede o Schannel de tentar com a chave do seu jeito.
    auto pede_janela = [](DWORD codigo) {
        const auto c = static_cast<unsigned long>(codigo);
        return c == 0x80090022UL /* NTE_SILENT_CONTEXT */ || c == 0x8010006FUL /* SCARD_W_CARD_NOT_AUTHENTICATED */ ||
               c == 0x8010006EUL /* SCARD_W_CANCELLED_BY_USER */ || c == 0x8010000CUL /* SCARD_E_NO_SMARTCARD */;
    };
    if (!CryptAcquireCertificatePrivateKey(achado, CRYPT_ACQUIRE_SILENT_FLAG | CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG,
                                           nullptr, &chave, &tipo, &liberar)) {
        const DWORD codigo = GetLastError();
        if (pede_janela(codigo)) throw ErroCertificado(texto::repositorio_pede_janela(impressao, codigo));
        return;
    }
    // Um resumo qualquer (SHA-1 no CSP: o PROV_RSA_FULL de chaves antigas não conhece o SHA-256; SHA-256 no CNG): só
    // a assinatura silenciosa importa.
    BYTE resumo[32] = {};
    bool assinou = false;
    DWORD erro = 0;
    if (tipo == CERT_NCRYPT_KEY_SPEC) {
        BCRYPT_PKCS1_PADDING_INFO preenchimento{BCRYPT_SHA256_ALGORITHM};
        DWORD tamanho = 0;
        SECURITY_STATUS s = NCryptSignHash(chave, &preenchimento, resumo, sizeof resumo, nullptr, 0, &tamanho,
                                           BCRYPT_PAD_PKCS1 | NCRYPT_SILENT_FLAG);
        std::string assinatura(tamanho, '\0');
        if (s == ERROR_SUCCESS)
            s = NCryptSignHash(chave, &preenchimento, resumo, sizeof resumo, reinterpret_cast<BYTE*>(assinatura.data()),
                               tamanho, &tamanho, BCRYPT_PAD_PKCS1 | NCRYPT_SILENT_FLAG);
        assinou = s == ERROR_SUCCESS;
        erro = static_cast<DWORD>(s);
        if (liberar) NCryptFreeObject(chave);
    } else {
        HCRYPTHASH hash = 0;
        DWORD tamanho = 0;
        if (CryptCreateHash(chave, CALG_SHA1, 0, 0, &hash) && CryptSetHashParam(hash, HP_HASHVAL, resumo, 0) &&
            CryptSignHashW(hash, tipo, nullptr, 0, nullptr, &tamanho)) {
            std::string assinatura(tamanho, '\0');
            assinou = CryptSignHashW(hash, tipo, nullptr, 0, reinterpret_cast<BYTE*>(assinatura.data()), &tamanho);
        }
        erro = GetLastError();
        if (hash != 0) CryptDestroyHash(hash);
        if (liberar) CryptReleaseContext(chave, 0);
    }
    if (!assinou && pede_janela(erro)) throw ErroCertificado(texto::repositorio_pede_janela(impressao, erro));
}

#else

void conferir_sem_janela(const Certificado&) {}

std::vector<CertificadoNoRepositorio> listar_repositorio_windows() {
    throw ErroCertificado(texto::repositorio_windows_indisponivel());
}
CertificadoNoRepositorio achar_no_repositorio_windows(const std::string&) {
    throw ErroCertificado(texto::repositorio_windows_indisponivel());
}
Certificado carregar_do_repositorio_windows(const std::string&) {
    throw ErroCertificado(texto::repositorio_windows_indisponivel());
}

#endif

}  // namespace quorvex::api
