// Transporte HTTP sobre libcurl: um handle por transporte (reaproveita a conexão com o chromedriver).
#include <curl/curl.h>

#include <stdexcept>
#include <string>

#include "automation/webdriver/webdriver.h"
#include "interno/webdriver_interno.h"
#include "rede/curl.h"
#include "workfolder/erros.h"

namespace quorvex::webdriver {

namespace {

std::size_t acumular(char* dados, std::size_t tamanho, std::size_t quantidade, void* destino) {
    static_cast<std::string*>(destino)->append(dados, tamanho * quantidade);
    return tamanho * quantidade;
}

class TransporteCurl final : public TransporteHttp {
  public:
    explicit TransporteCurl(std::chrono::milliseconds limite) : limite_(limite), curl_(handle_.get()) {
        cabecalhos_ = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
        cabecalhos_ = curl_slist_append(cabecalhos_, "Expect:");  // sem a espera do 100-continue
    }
    ~TransporteCurl() override { curl_slist_free_all(cabecalhos_); }
    TransporteCurl(const TransporteCurl&) = delete;
    TransporteCurl& operator=(const TransporteCurl&) = delete;

    RespostaHttp requisitar(const std::string& metodo, const std::string& url, const std::string& corpo) override {
        curl_easy_reset(curl_);  // mantém a conexão aberta
        std::string recebido;
        char erro[CURL_ERROR_SIZE] = {};
        const long limite_ms = static_cast<long>(limite_.count());
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");  // o driver é local; proxy do ambiente não se aplica
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, limite_ms);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, std::min(limite_ms, 10000L));
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, cabecalhos_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, acumular);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &recebido);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, erro);
        if (metodo == "POST") {
            curl_easy_setopt(curl_, CURLOPT_POST, 1L);
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, corpo.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
        } else if (metodo == "DELETE") {
            curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "DELETE");
        } else {
            curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        }
        const CURLcode codigo = curl_easy_perform(curl_);
        if (codigo != CURLE_OK) {
            std::string texto = erro[0] ? erro : curl_easy_strerror(codigo);
            throw ErroQuorvex(metodo + " " + url + ": " + texto);
        }
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return {static_cast<int>(status), std::move(recebido)};
    }

  private:
    std::chrono::milliseconds limite_;
    HandleCurl handle_;
    CURL* curl_;
    curl_slist* cabecalhos_ = nullptr;
};

}  // namespace

std::unique_ptr<TransporteHttp> criar_transporte_curl(std::chrono::milliseconds limite_requisicao) {
    return std::make_unique<TransporteCurl>(limite_requisicao);
}

}  // namespace quorvex::webdriver
