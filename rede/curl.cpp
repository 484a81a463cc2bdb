#include "rede/curl.h"

#include <mutex>

namespace quorvex {

namespace {

// curl_global_init não é seguro entre threads: uma vez só, guardando o resultado.
bool iniciar_curl_global() {
    static std::once_flag uma_vez;
    static bool iniciado = false;
    std::call_once(uma_vez, [] { iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return iniciado;
}

}  // namespace

HandleCurl::HandleCurl() {
    if (!iniciar_curl_global()) throw ErroQuorvex("libcurl: não foi possível iniciar a biblioteca");
    h_ = curl_easy_init();
    if (h_ == nullptr) throw ErroQuorvex("libcurl: não foi possível criar o handle");
}

HandleCurl::~HandleCurl() {
    if (h_ != nullptr) curl_easy_cleanup(h_);
}

}  // namespace quorvex
