#include "api/cliente_api.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/compactacao.h"
#include "api/textos_api.h"
#include "api/token_pkcs11.h"
#include "rede/curl.h"
#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {

using nlohmann::json;
using std::chrono::milliseconds;

namespace {

// Resposta maior que isto não é um lote de 50 documentos.
constexpr std::size_t LIMITE_RESPOSTA = 64 * 1024 * 1024;
// Retry-After acima disto é tratado como este valor (5 minutos).
constexpr milliseconds LIMITE_RETRY_AFTER{300000};

// Campo de um objeto JSON, com tolerância a diferença de maiúsculas no nome.
const json* campo(const json& objeto, const char* nome) {
    if (!objeto.is_object()) return nullptr;
    if (auto it = objeto.find(nome); it != objeto.end()) return &*it;
    const std::string procurado = nome;
    for (auto it = objeto.begin(); it != objeto.end(); ++it) {
        const std::string& k = it.key();
        if (k.size() == procurado.size() && std::equal(k.begin(), k.end(), procurado.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return &it.value();
    }
    return nullptr;
}

std::string campo_texto(const json& objeto, const char* nome) {
    const json* v = campo(objeto, nome);
    if (v == nullptr || v->is_null()) return {};
    if (v->is_string()) return v->get<std::string>();
    return v->dump();
}

std::uint64_t numero_nsu(const json& objeto) {
    const json* v = campo(objeto, "NSU");
    if (v != nullptr && v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v != nullptr && v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    if (v != nullptr && v->is_string()) {
        const std::string s = v->get<std::string>();
        if (!s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string::npos)
            return std::stoull(s);
    }
    throw ErroApi("Resposta da API com documento sem NSU válido.");
}

// "E123 - Descrição (complemento)" de cada item de Erros (ou Alertas), separados por "; ".
std::string mensagens(const json& corpo, const char* nome) {
    const json* lista = campo(corpo, nome);
    if (lista == nullptr || !lista->is_array()) return {};
    std::string r;
    for (const auto& e : *lista) {
        std::string m = e.is_object() ? campo_texto(e, "Codigo") : (e.is_string() ? e.get<std::string>() : e.dump());
        if (e.is_object()) {
            const std::string descricao = campo_texto(e, "Descricao"), complemento = campo_texto(e, "Complemento");
            if (!descricao.empty()) m += (m.empty() ? "" : " - ") + descricao;
            if (!complemento.empty()) m += " (" + complemento + ")";
        }
        if (!m.empty()) r += (r.empty() ? "" : "; ") + m;
    }
    return r;
}

std::string com_erros(const std::string& inicio, const json& corpo) {
    const std::string erros = mensagens(corpo, "Erros");
    return erros.empty() ? inicio : inicio + ": " + erros;
}

std::string maiusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Os itens de Erros (MensagemProcessamento do swagger: Codigo, Descricao, Complemento).
std::vector<texto::ErroDaApi> erros_da_api(const json& corpo) {
    std::vector<texto::ErroDaApi> r;
    const json* lista = campo(corpo, "Erros");
    if (lista == nullptr || !lista->is_array()) return r;
    for (const auto& e : *lista) {
        if (e.is_object())
            r.push_back({campo_texto(e, "Codigo"), campo_texto(e, "Descricao"), campo_texto(e, "Complemento")});
        else if (e.is_string())
            r.push_back({{}, e.get<std::string>(), {}});
    }
    return r;
}

// TipoConsulta (manual do ADN v1.1): InscricaoCertificado, CnpjBase ou Procuracao; o que vier fora disso fica como
// veio.
void ler_tipo_consulta(const json& corpo, RespostaDFe& resposta) {
    resposta.tipo_consulta_texto = campo_texto(corpo, "TipoConsulta");
    const std::string t = maiusculas(resposta.tipo_consulta_texto);
    resposta.tipo_consulta = t.empty()                     ? TipoConsulta::nao_informado
                             : t == "INSCRICAOCERTIFICADO" ? TipoConsulta::inscricao_certificado
                             : t == "CNPJBASE"             ? TipoConsulta::cnpj_base
                             : t == "PROCURACAO"           ? TipoConsulta::procuracao
                                                           : TipoConsulta::outro;
}

// Host (e porta) do endereço, para as mensagens.
std::string host_de(const std::string& url) {
    const auto ini = url.find("://");
    const std::string resto = ini == std::string::npos ? url : url.substr(ini + 3);
    return resto.substr(0, resto.find('/'));
}

// Alertas TLS que dizem que o servidor recusou o certificado do cliente (RFC 8446, 6.2).
bool alerta_de_certificado(int descricao) {
    switch (descricao) {
        case 42:   // bad_certificate
        case 43:   // unsupported_certificate
        case 44:   // certificate_revoked
        case 45:   // certificate_expired
        case 46:   // certificate_unknown
        case 48:   // unknown_ca
        case 49:   // access_denied
        case 116:  // certificate_required
            return true;
        default:
            return false;
    }
}

bool texto_de_alerta_de_certificado(const std::string& detalhe) {
    for (const char* trecho : {"alert bad certificate", "alert unknown ca", "alert certificate required",
                               "alert certificate unknown", "alert certificate expired", "alert certificate revoked",
                               "alert access denied", "alert unsupported certificate"})
        if (detalhe.find(trecho) != std::string::npos) return true;
    return false;
}

std::string segundos_texto(milliseconds t) {
    if (t.count() % 1000 == 0) return std::to_string(t.count() / 1000) + " s";
    return std::to_string(t.count()) + " ms";
}

// Retry-After em segundos ou como data HTTP; nullopt quando ausente ou ilegível.
std::optional<milliseconds> ler_retry_after(const std::string& valor) {
    if (valor.empty()) return std::nullopt;
    if (valor.find_first_not_of("0123456789") == std::string::npos && valor.size() <= 9)
        return std::min(milliseconds(std::stoll(valor) * 1000), LIMITE_RETRY_AFTER);
    const time_t quando = curl_getdate(valor.c_str(), nullptr);
    if (quando < 0) return std::nullopt;
    const auto falta = std::chrono::system_clock::from_time_t(quando) - std::chrono::system_clock::now();
    return std::clamp(std::chrono::duration_cast<milliseconds>(falta), milliseconds(0), LIMITE_RETRY_AFTER);
}

}  // namespace

struct ClienteApi::Curl {
    std::optional<HandleCurl> dono;
    CURL* h = nullptr;
    curl_slist* cabecalhos = nullptr;
    char erro[CURL_ERROR_SIZE] = {};
    std::string corpo;
    std::string retry_after;
    bool resposta_iniciada = false;  // alguma linha de cabeçalho HTTP chegou
    // O que o aperto de mão TLS mostrou (só com OpenSSL): certificado do cliente enviado, alerta recebido.
    std::atomic<bool> certificado_enviado{false};
    std::atomic<int> alerta_recebido{-1};
    const Cancelamento* cancelamento = nullptr;
    const ChaveNoToken* token = nullptr;  // certificado em token: entra no contexto TLS de cada conexão
    // Com OpenSSL: o par já lido, posto em cada contexto TLS (sem o PEM lido de novo a cada conexão).
    const Certificado* par_lido = nullptr;
    ~Curl() { curl_slist_free_all(cabecalhos); }

    static void mensagem_tls(int escrita, int, int tipo, const void* dados, size_t n, SSL*, void* eu) {
        auto* c = static_cast<Curl*>(eu);
        const auto* b = static_cast<const unsigned char*>(dados);
        if (tipo == SSL3_RT_HANDSHAKE && escrita == 1 && n >= 4 && b[0] == SSL3_MT_CERTIFICATE)
            c->certificado_enviado = true;
        if (tipo == SSL3_RT_ALERT && escrita == 0 && n >= 2) c->alerta_recebido = b[1];
    }
    static CURLcode contexto_tls(CURL*, void* contexto, void* eu) {
        auto* ctx = static_cast<SSL_CTX*>(contexto);
        SSL_CTX_set_msg_callback(ctx, &Curl::mensagem_tls);
        SSL_CTX_set_msg_callback_arg(ctx, eu);
        const auto* c = static_cast<Curl*>(eu);
        if (c->token != nullptr && !c->token->usar_no_contexto(ctx)) return CURLE_SSL_CERTPROBLEM;
        if (c->par_lido != nullptr && !c->par_lido->instalar_no_contexto_tls(ctx)) return CURLE_SSL_CERTPROBLEM;
        return CURLE_OK;
    }

    static size_t escrever(char* dados, size_t, size_t n, void* eu) {
        auto* c = static_cast<Curl*>(eu);
        if (c->corpo.size() + n > LIMITE_RESPOSTA) return 0;
        c->corpo.append(dados, n);
        return n;
    }
    static size_t cabecalho(char* dados, size_t, size_t n, void* eu) {
        auto* c = static_cast<Curl*>(eu);
        c->resposta_iniciada = true;
        std::string linha(dados, n);
        const std::string nome = "retry-after:";
        if (linha.size() > nome.size() && std::equal(nome.begin(), nome.end(), linha.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            std::string v = linha.substr(nome.size());
            const auto ini = v.find_first_not_of(" \t"), fim = v.find_last_not_of(" \t\r\n");
            c->retry_after = ini == std::string::npos ? "" : v.substr(ini, fim - ini + 1);
        }
        return n;
    }
    static int andamento(void* eu, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Curl*>(eu)->cancelamento->pedido() ? 1 : 0;
    }
};

ClienteApi::ClienteApi(const Certificado& certificado, OpcoesCliente opcoes, Registro& registro,
                       const Cancelamento& cancelamento)
    : curl_(std::make_unique<Curl>()),
      certificado_(certificado),
      opcoes_(std::move(opcoes)),
      registro_(registro),
      cancelamento_(cancelamento) {
    while (!opcoes_.url_base.empty() && opcoes_.url_base.back() == '/') opcoes_.url_base.pop_back();
    if (opcoes_.url_base.rfind("https://", 0) != 0)
        throw ErroApi("Endereço da API inválido: '" + opcoes_.url_base + "' (deve começar com https://).");
    try {
        curl_->dono.emplace();
    } catch (const ErroQuorvex&) {
        throw ErroApi("Não foi possível iniciar o libcurl.");
    }
    CURL* h = curl_->h = curl_->dono->get();
    curl_->cancelamento = &cancelamento_;

    // Certificado e chave direto da memória (sem cópia): nada vai para o disco. O Schannel (Windows) só aceita o
    // PKCS#12 da memória, com a senha aleatória desta execução; OpenSSL e os demais, o par em PEM. Do token, o
    // certificado e a chave (que fica no dispositivo) entram no contexto TLS pelo OpenSSL; do repositório do Windows,
    // o Schannel acha o certificado e a chave pela impressão digital.
    const bool schannel = curl_->dono->tls() == TlsCurl::schannel;
    const bool openssl = curl_->dono->tls() == TlsCurl::openssl;
    switch (certificado_.origem()) {
        case OrigemCertificado::token:
            // No Windows o processo escolhe o TLS ao iniciar a libcurl: reservado pelo token ao carregá-lo.
            if (!openssl) throw ErroApi(texto::tls_do_processo_sem_openssl());
            curl_->token = certificado_.chave_no_token();
            break;
        case OrigemCertificado::repositorio_windows: {
#if defined(_WIN32)
            if (!schannel) throw ErroApi(texto::tls_do_processo_sem_schannel());
#else
            throw ErroApi(texto::repositorio_windows_indisponivel());
#endif
            const std::string caminho = "CurrentUser\\MY\\" + certificado_.impressao_digital();
            curl_easy_setopt(h, CURLOPT_SSLCERT, caminho.c_str());
            break;
        }
        case OrigemCertificado::arquivo:
            if (openssl && certificado_.tem_par_lido()) {
                curl_->par_lido = &certificado_;  // posto no contexto TLS por contexto_tls, abaixo
            } else if (schannel) {
                curl_blob p12{const_cast<char*>(certificado_.pkcs12_memoria().data()),
                              certificado_.pkcs12_memoria().size(), CURL_BLOB_NOCOPY};
                curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &p12);
                curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "P12");
                curl_easy_setopt(h, CURLOPT_KEYPASSWD, certificado_.senha_pkcs12_memoria().c_str());
            } else {
                curl_blob cert{const_cast<char*>(certificado_.certificado_pem().data()),
                               certificado_.certificado_pem().size(), CURL_BLOB_NOCOPY};
                curl_blob chave{const_cast<char*>(certificado_.chave_pem().data()), certificado_.chave_pem().size(),
                                CURL_BLOB_NOCOPY};
                curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert);
                curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
                curl_easy_setopt(h, CURLOPT_SSLKEY_BLOB, &chave);
                curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
            }
            break;
    }
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (opcoes_.arquivo_ca) {
        // Só a AC do arquivo (a dos testes, a da demonstração): sem as raízes do Windows que o OpenSSL usaria.
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, 0L);
        curl_easy_setopt(h, CURLOPT_CAINFO, texto_utf8(*opcoes_.arquivo_ca).c_str());
    }
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opcoes_.limite_conexao.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(opcoes_.limite_resposta.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->erro);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Curl::escrever);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, curl_.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Curl::cabecalho);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, curl_.get());
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Curl::andamento);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, curl_.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvex/1.0");
    // A API também sabe responder em XML; o cliente lê JSON e diz isso.
    curl_->cabecalhos = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl_->cabecalhos);
    // Com OpenSSL, o aperto de mão é observado para reconhecer o certificado recusado pelo servidor (e o do token
    // entra no contexto).
    if (openssl) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Curl::contexto_tls);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, curl_.get());
    }
}

ClienteApi::~ClienteApi() = default;

// Resultado de uma requisição: a resposta, ou o motivo para tentar de novo (com a espera pedida pela API).
struct ClienteApi::Tentativa {
    std::optional<RespostaDFe> resposta;
    std::string motivo;
    std::optional<milliseconds> espera_pedida;
};

RespostaDFe ClienteApi::consultar_dfe(std::uint64_t nsu, const Inscricao& consultada, bool lote) {
    const std::string url = opcoes_.url_base + "/DFe/" + std::to_string(nsu) + "?" +
                            (consultada.cpf() ? "cpfConsulta=" : "cnpjConsulta=") + consultada.valor() +
                            (lote ? "&lote=true" : "&lote=false");
    curl_easy_setopt(curl_->h, CURLOPT_URL, url.c_str());

    auto escalar = [&](milliseconds t) {
        return milliseconds(
            static_cast<long long>(std::llround(static_cast<double>(t.count()) * opcoes_.escala_esperas)));
    };
    milliseconds espera = opcoes_.espera_inicial;
    for (int tentativa = 1;; ++tentativa) {
        if (cancelamento_.pedido()) throw Cancelada();
        Tentativa t = tentar(nsu, consultada, url, tentativa == 1 && requisicoes_ == 0);
        if (t.resposta) return std::move(*t.resposta);
        if (tentativa >= opcoes_.tentativas)
            throw ErroApi(t.motivo + "; desistindo depois de " + std::to_string(tentativa) + " tentativas.");
        // A linha diz a espera de fato (com a escala dos testes e da demonstração), não a nominal.
        const milliseconds usada = escalar(t.espera_pedida ? *t.espera_pedida : espera);
        registro_.linha(api::texto::nova_tentativa(t.motivo, segundos_texto(usada), tentativa + 1, opcoes_.tentativas));
        if (cancelamento_.esperar(usada)) throw Cancelada();
        if (!t.espera_pedida) espera = std::min(espera * 2, opcoes_.espera_maxima);
    }
}

namespace {

// O corpo JSON de uma resposta com documentos (HTTP 200): os itens do LoteDFe, em ordem de NSU.
RespostaDFe ler_lote(const json& corpo) {
    RespostaDFe resposta;
    resposta.status = maiusculas(campo_texto(corpo, "StatusProcessamento"));
    ler_tipo_consulta(corpo, resposta);
    if (const std::string alertas = mensagens(corpo, "Alertas"); !alertas.empty()) resposta.alertas.push_back(alertas);
    const json* lote = campo(corpo, "LoteDFe");
    if (lote == nullptr || !lote->is_array()) return resposta;
    for (const auto& item : *lote) {
        DocumentoDFe d;
        d.nsu = numero_nsu(item);
        d.chave = campo_texto(item, "ChaveAcesso");
        d.tipo = maiusculas(campo_texto(item, "TipoDocumento"));
        d.tipo_evento = maiusculas(campo_texto(item, "TipoEvento"));
        d.data_hora_geracao = campo_texto(item, "DataHoraGeracao");
        try {
            d.xml_gz = decodificar_base64(campo_texto(item, "ArquivoXml"));
        } catch (const ErroCompactacao& e) {
            // Só este documento fica ilegível; o resto da página segue.
            d.problema = std::string("ArquivoXml inválido (") + e.what() + ")";
        }
        resposta.documentos.push_back(std::move(d));
    }
    std::sort(resposta.documentos.begin(), resposta.documentos.end(),
              [](const DocumentoDFe& a, const DocumentoDFe& b) { return a.nsu < b.nsu; });
    return resposta;
}

}  // namespace

// Falha antes de haver resposta HTTP: certificado do servidor ou do cliente (ErroApi, sem novas tentativas) ou falha
// de rede (devolve o detalhe, para tentar de novo).
std::string ClienteApi::falha_de_conexao(int codigo, const std::string& url) const {
    const auto r = static_cast<CURLcode>(codigo);
    const std::string detalhe = curl_->erro[0] ? curl_->erro : curl_easy_strerror(r);
    // Com o token, a falha pode ser dele (retirado, sem resposta): uma linha só, sem novas tentativas.
    if (curl_->token != nullptr && !curl_->token->presente())
        throw ErroApi(texto::token_retirado(curl_->token->rotulo_token()));
    if (r == CURLE_PEER_FAILED_VERIFICATION || r == CURLE_SSL_CACERT_BADFILE)
        throw ErroApi("O certificado do servidor da API em " + host_de(url) +
                      " não pôde ser verificado; a conexão foi recusada (" + detalhe +
                      "). Confira o endereço da API e a data e hora do computador.");
    if (r == CURLE_SSL_CERTPROBLEM)
        throw ErroApi("O certificado digital não pôde ser usado na conexão com a API (" + detalhe + ").");
    // A recusa do certificado do cliente: o alerta TLS, ou (TLS 1.3) a conexão derrubada logo depois de um aperto
    // de mão em que o certificado foi enviado, sem nenhum byte de resposta HTTP.
    const bool derrubada =
        r == CURLE_SEND_ERROR || r == CURLE_RECV_ERROR || r == CURLE_GOT_NOTHING || r == CURLE_SSL_CONNECT_ERROR;
    if (alerta_de_certificado(curl_->alerta_recebido) || texto_de_alerta_de_certificado(detalhe) ||
        (curl_->certificado_enviado && !curl_->resposta_iniciada && derrubada))
        throw ErroApi("A API em " + host_de(url) +
                      " recusou o certificado digital: confira se é o certificado A1 da empresa, emitido por uma AC "
                      "ICP-Brasil e dentro da validade.");
    return detalhe;
}

ClienteApi::Tentativa ClienteApi::tentar(std::uint64_t nsu, const Inscricao& consultada, const std::string& url,
                                         bool primeira) {
    const std::string pedido = " (NSU " + std::to_string(nsu) + ")";
    CURL* h = curl_->h;
    curl_->corpo.clear();
    curl_->retry_after.clear();
    curl_->erro[0] = '\0';
    curl_->resposta_iniciada = false;
    curl_->certificado_enviado = false;
    curl_->alerta_recebido = -1;
    ++requisicoes_;
    const std::string aviso = api::texto::aguardando_api(pedido, segundos_texto(opcoes_.limite_conexao),
                                                         segundos_texto(opcoes_.limite_resposta));
    if (primeira)
        registro_.linha(aviso);
    else
        registro_.console(aviso);
    const CURLcode r = curl_easy_perform(h);
    if (r == CURLE_ABORTED_BY_CALLBACK) throw Cancelada();
    Tentativa t;
    if (r != CURLE_OK) {
        t.motivo = "Falha de rede ao consultar a API" + pedido + " (" + falha_de_conexao(r, url) + ")";
        return t;
    }
    long http = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &http);
    const json corpo = json::parse(curl_->corpo, nullptr, false);
    const bool e_json = !corpo.is_discarded() && corpo.is_object();
    const std::string status = e_json ? maiusculas(campo_texto(corpo, "StatusProcessamento")) : std::string();
    const std::string codigo_http = "HTTP " + std::to_string(http);
    if (http == 429) {
        t.motivo = "A API pediu uma pausa" + pedido + " (HTTP 429, muitas requisições)";
        t.espera_pedida = ler_retry_after(curl_->retry_after);
    } else if (http >= 500) {
        t.motivo = com_erros("A API respondeu com erro no servidor" + pedido + " (" + codigo_http + ")", corpo);
    } else if (http == 401 || http == 403) {
        throw ErroApi(com_erros("Acesso negado pela API" + pedido + " (" + codigo_http +
                                    "): confira se o certificado é da empresa consultada ou de sua matriz",
                                corpo));
    } else if (http == 404 && status != "NENHUM_DOCUMENTO_LOCALIZADO") {
        // Um 404 que não é a resposta documentada de "nada a entregar" não é a API: endereço errado ou proxy.
        throw ErroApi("O endereço da API não respondeu como esperado" + pedido + ": HTTP 404 em " + url +
                      " sem a resposta da API. Confira o endereço da API.");
    } else if (!e_json && http == 200) {
        t.motivo = "Resposta ilegível da API" + pedido + " (HTTP 200, o corpo não é JSON válido)";
    } else if (!e_json) {
        throw ErroApi("Resposta inválida da API" + pedido + " (" + codigo_http + ", corpo não é JSON).");
    } else if (status == "REJEICAO") {
        const auto erros = erros_da_api(corpo);
        throw ErroApi(api::texto::rejeicao(consultada.formatado(), consultada.cpf(), pedido, codigo_http, erros),
                      erros.empty() ? std::string() : erros.front().codigo);
    } else if (http == 404) {
        RespostaDFe vazia;
        vazia.status = status;
        ler_tipo_consulta(corpo, vazia);
        if (const auto erros = erros_da_api(corpo); !erros.empty()) vazia.codigo = erros.front().codigo;
        if (const std::string alertas = mensagens(corpo, "Alertas"); !alertas.empty()) vazia.alertas.push_back(alertas);
        t.resposta = std::move(vazia);
    } else if (http != 200) {
        throw ErroApi(com_erros("A API respondeu " + codigo_http + pedido, corpo));
    } else {
        try {
            t.resposta = ler_lote(corpo);
        } catch (const ErroApi& e) {
            throw ErroApi(std::string(e.what()) + pedido);
        }
    }
    return t;
}

}  // namespace quorvex::api
