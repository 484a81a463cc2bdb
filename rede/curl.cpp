#include "rede/curl.h"

#include <mutex>
#include <optional>

namespace quorvex {

namespace {

#if defined(_WIN32)
constexpr TlsCurl TLS_PADRAO = TlsCurl::schannel;
#else
constexpr TlsCurl TLS_PADRAO = TlsCurl::openssl;
#endif

bool compilado(TlsCurl tls) {
#if defined(_WIN32)
    (void)tls;
    return true;
#else
    return tls == TlsCurl::openssl;
#endif
}

struct EstadoCurl {
    std::mutex trava;
    bool iniciada = false;
    bool ok = false;
    std::optional<TlsCurl> reservado;
    TlsCurl em_uso = TLS_PADRAO;
};

EstadoCurl& estado() {
    static EstadoCurl e;
    return e;
}

// curl_global_init não é seguro entre threads: uma vez só, com o TLS escolhido antes (curl_global_sslset, sempre
// explícito: a variável CURL_SSL_BACKEND do ambiente não escolhe nada aqui).
bool iniciar_curl_global(TlsCurl& tls) {
    auto& e = estado();
    std::lock_guard trava(e.trava);
    if (!e.iniciada) {
        e.iniciada = true;
#if defined(_WIN32)
        const TlsCurl pedido = e.reservado.value_or(TLS_PADRAO);
        curl_global_sslset(pedido == TlsCurl::openssl ? CURLSSLBACKEND_OPENSSL : CURLSSLBACKEND_SCHANNEL, nullptr,
                           nullptr);
#endif
        e.ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        // O que de fato ficou (uma compilação sem o OpenSSL fica no Schannel, e o cliente da API diz isso): depois
        // de iniciada, curl_global_sslset só responde se o TLS pedido é o que está em uso. O texto da versão não
        // serve: com os dois, ele lista ambos.
        e.em_uso = curl_global_sslset(CURLSSLBACKEND_SCHANNEL, nullptr, nullptr) == CURLSSLSET_OK ? TlsCurl::schannel
                                                                                                  : TlsCurl::openssl;
    }
    tls = e.em_uso;
    return e.ok;
}

}  // namespace

bool reservar_tls(TlsCurl tls) {
    if (!compilado(tls)) return false;
    auto& e = estado();
    std::lock_guard trava(e.trava);
    if (e.iniciada) return e.em_uso == tls;
    if (e.reservado && *e.reservado != tls) return false;
    e.reservado = tls;
    return true;
}

HandleCurl::HandleCurl() {
    if (!iniciar_curl_global(tls_)) throw ErroQuorvex("libcurl: não foi possível iniciar a biblioteca");
    h_ = curl_easy_init();
    if (h_ == nullptr) throw ErroQuorvex("libcurl: não foi possível criar o handle");
#if defined(_WIN32)
    // OpenSSL no Windows: a confiança no servidor vem das raízes do próprio Windows (não há um arquivo de AC do
    // sistema); quem dá um arquivo de AC troca isso (o cliente da API, com o dos testes).
    if (tls_ == TlsCurl::openssl) curl_easy_setopt(h_, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

HandleCurl::~HandleCurl() {
    if (h_ != nullptr) curl_easy_cleanup(h_);
}

}  // namespace quorvex
