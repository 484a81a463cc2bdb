#include "automation/webdriver/obter_chromedriver.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <system_error>
#include <vector>

#include "automation/webdriver/textos_chromedriver.h"
#include "compactacao/zip.h"
#include "interno/programa_externo.h"
#include "interno/webdriver_interno.h"
#include "rede/curl.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/path_helper.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace quorvex::webdriver {

namespace {

#ifdef _WIN32
constexpr const char* PLATAFORMA_PADRAO = "win64";
#else
constexpr const char* PLATAFORMA_PADRAO = "linux64";
#endif
constexpr const char* NOME_DRIVER = NOME_CHROMEDRIVER;

using Versao = std::vector<int>;

std::optional<std::string> primeira_versao(const std::string& texto) {
    static const std::regex padrao(R"((\d+)\.(\d+)\.(\d+)\.(\d+))");
    std::smatch m;
    if (!std::regex_search(texto, m, padrao)) return std::nullopt;
    return m.str(0);
}

Versao partes(const std::string& versao) {
    Versao v;
    std::size_t inicio = 0;
    while (inicio <= versao.size()) {
        const std::size_t fim = std::min(versao.find('.', inicio), versao.size());
        int numero = 0;
        const char* primeiro = versao.data() + inicio;
        const char* ultimo = versao.data() + fim;
        const auto [parou, erro] = std::from_chars(primeiro, ultimo, numero);
        if (erro != std::errc() || parou != ultimo) return {};
        v.push_back(numero);
        inicio = fim + 1;
    }
    return v;
}

int principal(const std::string& versao) {
    const Versao v = partes(versao);
    return v.empty() ? -1 : v.front();
}

bool url_permitida(const std::string& url, bool http_loopback) {
    if (url.rfind("https://", 0) == 0) return true;
    return http_loopback && (url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("http://127.0.0.1/", 0) == 0);
}

// ---------- download (libcurl) ----------

struct Recebido {
    std::string dados;
    std::uint64_t limite = 0;
    bool estourou = false;
};

size_t receber(char* ptr, size_t tamanho, size_t n, void* usuario) {
    auto* r = static_cast<Recebido*>(usuario);
    const std::size_t total = tamanho * n;
    if (r->dados.size() + total > r->limite) {
        r->estourou = true;
        return 0;  // interrompe a transferência
    }
    r->dados.append(ptr, total);
    return total;
}

std::string baixar(const std::string& url, const OpcoesChromedriver& opcoes) {
    if (!url_permitida(url, opcoes.permitir_http_loopback))
        throw ErroChromedriver("endereço recusado (só https é aceito): " + url);
    std::optional<HandleCurl> curl;
    try {
        curl.emplace();
    } catch (const ErroQuorvex& e) {
        throw ErroChromedriver(std::string("libcurl indisponível: ") + e.what());
    }
    Recebido recebido;
    recebido.limite = opcoes.limite_bytes;
    const char* protocolos = opcoes.permitir_http_loopback ? "https,http" : "https";
    char erro[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl->get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl->get(), CURLOPT_PROTOCOLS_STR, protocolos);
    curl_easy_setopt(curl->get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl->get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl->get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl->get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl->get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // Conexão parada (menos de 1 KB/s por 60 s) é abandonada; um download lento mas vivo continua.
    curl_easy_setopt(curl->get(), CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(curl->get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl->get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opcoes.limite_bytes));
    curl_easy_setopt(curl->get(), CURLOPT_WRITEFUNCTION, receber);
    curl_easy_setopt(curl->get(), CURLOPT_WRITEDATA, &recebido);
    curl_easy_setopt(curl->get(), CURLOPT_ERRORBUFFER, erro);
#ifdef _WIN32
    // Schannel: sem servidor de revogação alcançável, não recusa um certificado válido. OpenSSL (o processo que usa
    // um token): as raízes do Windows, que o dono do handle já pôs e que esta opção substituiria.
    curl_easy_setopt(curl->get(), CURLOPT_SSL_OPTIONS,
                     static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT | CURLSSLOPT_NATIVE_CA));
#endif
    const CURLcode r = curl_easy_perform(curl->get());
    if (recebido.estourou || r == CURLE_FILESIZE_EXCEEDED)
        throw ErroChromedriver("o arquivo em " + url + " passa do limite de " +
                               std::to_string(opcoes.limite_bytes / (1024 * 1024)) + " MB");
    if (r == CURLE_COULDNT_RESOLVE_HOST || r == CURLE_COULDNT_CONNECT || r == CURLE_OPERATION_TIMEDOUT ||
        r == CURLE_COULDNT_RESOLVE_PROXY)
        throw ErroChromedriver("sem conexão com a internet para baixar o chromedriver (" + url +
                               "): " + (erro[0] ? std::string(erro) : curl_easy_strerror(r)));
    if (r != CURLE_OK)
        throw ErroChromedriver("falha ao baixar " + url + ": " + (erro[0] ? std::string(erro) : curl_easy_strerror(r)));
    long status = 0;
    curl_easy_getinfo(curl->get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw ErroChromedriver("o servidor respondeu HTTP " + std::to_string(status) + " para " + url);
    return std::move(recebido.dados);
}

// ---------- escolha na lista de versões ----------

struct Escolha {
    std::string versao;
    std::string url;
};

// A versão exata do Chrome, senão a mais próxima da mesma versão principal (a maior abaixo dela, senão a menor
// acima), entre as que publicam o chromedriver da plataforma.
std::optional<Escolha> escolher(const nlohmann::json& lista, const std::string& versao_chrome,
                                const std::string& plataforma) {
    const Versao alvo = partes(versao_chrome);
    std::optional<Escolha> abaixo, acima;
    Versao v_abaixo, v_acima;
    if (!lista.is_object() || !lista.contains("versions") || !lista["versions"].is_array())
        throw ErroChromedriver("a lista de versões do chromedriver veio num formato desconhecido");
    for (const auto& item : lista["versions"]) {
        if (!item.is_object() || !item.contains("version") || !item["version"].is_string()) continue;
        const std::string versao = item["version"].get<std::string>();
        const Versao v = partes(versao);
        if (v.empty() || alvo.empty() || v.front() != alvo.front()) continue;
        const auto downloads = item.find("downloads");
        if (downloads == item.end() || !downloads->is_object()) continue;
        const auto drivers = downloads->find("chromedriver");
        if (drivers == downloads->end() || !drivers->is_array()) continue;
        for (const auto& d : *drivers) {
            if (!d.is_object() || d.value("platform", "") != plataforma || !d.contains("url") || !d["url"].is_string())
                continue;
            Escolha e{versao, d["url"].get<std::string>()};
            if (v == alvo) return e;
            if (v < alvo && (!abaixo || v > v_abaixo)) abaixo = e, v_abaixo = v;
            if (v > alvo && (!acima || v < v_acima)) acima = e, v_acima = v;
        }
    }
    return abaixo ? abaixo : acima;
}

// ---------- procura local ----------

bool arquivo_existe(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::optional<fs::path> compativel(const fs::path& candidato, int maior, const CallbackLinha& log) {
    if (!arquivo_existe(candidato)) return std::nullopt;
    const auto versao = versao_do_chromedriver(candidato);
    if (versao && principal(*versao) == maior) return candidato;
    log("  chromedriver ignorado (" + (versao ? "versão " + *versao : std::string("versão desconhecida")) +
        "): " + texto_utf8(candidato));
    return std::nullopt;
}

std::optional<fs::path> procurar_local(const OpcoesChromedriver& opcoes, const fs::path& base, int maior,
                                       const CallbackLinha& log) {
    if (auto p = compativel(base / NOME_DRIVER, maior, log)) return p;

    // drivers/<versão>/: o nome da pasta é a versão baixada; a maior da mesma versão principal vence.
    std::optional<fs::path> melhor;
    Versao v_melhor;
    std::error_code ec;
    for (fs::directory_iterator it(base / "drivers", ec), fim; !ec && it != fim; it.increment(ec)) {
        const std::string nome = texto_utf8(it->path().filename());
        const Versao v = partes(nome);
        if (v.size() != 4 || v.front() != maior || !arquivo_existe(it->path() / NOME_DRIVER)) continue;
        if (!melhor || v > v_melhor) melhor = it->path() / NOME_DRIVER, v_melhor = v;
    }
    if (melhor) return melhor;

    if (!opcoes.procurar_no_path) return std::nullopt;
    for (const fs::path& pasta : pastas_do_path())
        if (auto p = compativel(pasta / NOME_DRIVER, maior, log)) return p;
    return std::nullopt;
}

std::string sufixo_aleatorio() {
    std::random_device rd;
    return std::to_string(rd());
}

// Descompacta numa pasta temporária ao lado e só então a renomeia para drivers/<versão>: nunca fica um driver pela
// metade com o nome definitivo.
fs::path instalar(const ArquivoZip& zip, const fs::path& base, const std::string& versao,
                  const std::string& plataforma) {
    const fs::path drivers = base / "drivers";
    const fs::path final = drivers / versao;
    const fs::path temporaria = drivers / (".baixando-" + sufixo_aleatorio());
    fs::create_directories(drivers);
    try {
        zip.descompactar(temporaria, "chromedriver-" + plataforma + "/");
        const fs::path executavel = temporaria / NOME_DRIVER;
        if (!arquivo_existe(executavel))
            throw ErroChromedriver(std::string("o zip não tem ") + NOME_DRIVER + " em chromedriver-" + plataforma +
                                   "/");
#ifndef _WIN32
        fs::permissions(executavel, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
#endif
        std::error_code ec;
        fs::remove_all(final, ec);
        fs::rename(temporaria, final);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(temporaria, ec);
        throw;
    }
    return final / NOME_DRIVER;
}

#ifdef _WIN32

std::optional<std::string> registro(HKEY raiz) {
    wchar_t valor[128];
    DWORD tamanho = sizeof valor;
    if (RegGetValueW(raiz, L"Software\\Google\\Chrome\\BLBeacon", L"version", RRF_RT_REG_SZ, nullptr, valor,
                     &tamanho) != ERROR_SUCCESS)
        return std::nullopt;
    std::string texto;
    for (const wchar_t* c = valor; *c; ++c) texto.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    return primeira_versao(texto);
}

std::optional<std::string> recurso_de_versao(const fs::path& exe) {
    DWORD descarte = 0;
    const DWORD tamanho = GetFileVersionInfoSizeW(exe.c_str(), &descarte);
    if (tamanho == 0) return std::nullopt;
    std::vector<unsigned char> dados(tamanho);
    if (!GetFileVersionInfoW(exe.c_str(), 0, tamanho, dados.data())) return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(dados.data(), L"\\", reinterpret_cast<void**>(&info), &n) || info == nullptr)
        return std::nullopt;
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

std::optional<fs::path> pasta_de_ambiente(const wchar_t* nome) {
    const wchar_t* valor = _wgetenv(nome);
    if (valor == nullptr || *valor == 0) return std::nullopt;
    return fs::path(valor);
}

#endif

}  // namespace

std::optional<std::string> versao_do_chromedriver(const fs::path& executavel) {
    const auto saida = saida_de_programa(executavel, {"--version"});
    if (!saida || saida->find("ChromeDriver") == std::string::npos) return std::nullopt;
    return primeira_versao(*saida);
}

std::optional<std::string> versao_do_chrome(const std::optional<fs::path>& navegador) {
#ifdef _WIN32
    if (!navegador) {
        if (auto v = registro(HKEY_CURRENT_USER)) return v;
        if (auto v = registro(HKEY_LOCAL_MACHINE)) return v;
    }
    std::vector<fs::path> candidatos;
    if (navegador) candidatos.push_back(*navegador);
    for (const wchar_t* variavel : {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA"})
        if (auto pasta = pasta_de_ambiente(variavel))
            candidatos.push_back(*pasta / "Google" / "Chrome" / "Application" / "chrome.exe");
    for (const auto& exe : candidatos)
        if (auto v = recurso_de_versao(exe)) return v;
    return std::nullopt;
#else
    std::vector<fs::path> candidatos;
    if (navegador) candidatos.push_back(*navegador);
    for (const char* nome : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"})
        candidatos.emplace_back(nome);
    for (const auto& programa : candidatos) {
        const auto saida = saida_de_programa(programa, {"--version"});
        if (!saida) continue;
        if (auto v = primeira_versao(*saida)) return v;
    }
    return std::nullopt;
#endif
}

namespace {

// O zip da versão escolhida, baixado e conferido (é um zip e traz o executável esperado).
ArquivoZip baixar_zip_conferido(const Escolha& escolha, const std::string& plataforma, const OpcoesChromedriver& opcoes,
                                const CallbackLinha& log) {
    if (!url_permitida(escolha.url, opcoes.permitir_http_loopback))
        throw ErroChromedriver("endereço de download recusado (só https é aceito): " + escolha.url);
    log(texto::baixando(escolha.versao, plataforma));
    std::string bytes = baixar(escolha.url, opcoes);
    const auto tamanho = bytes.size();
    std::optional<ArquivoZip> zip;
    try {
        zip.emplace(std::move(bytes));
    } catch (const ErroZip& e) {
        throw ErroChromedriver(std::string("o arquivo baixado não é um zip válido do chromedriver: ") + e.what());
    }
    const std::string esperado = "chromedriver-" + plataforma + "/" + NOME_DRIVER;
    const bool tem_driver = std::any_of(zip->entradas().begin(), zip->entradas().end(),
                                        [&](const EntradaZip& e) { return e.nome == esperado; });
    if (!tem_driver) throw ErroChromedriver("o zip baixado não contém " + esperado);
    log(texto::zip_conferido(tamanho, zip->entradas().size(), esperado));
    return std::move(*zip);
}

// Descompacta em drivers/ e confere que o executável roda e é da versão do Chrome; senão não deixa nada.
fs::path instalar_conferido(const ArquivoZip& zip, const fs::path& base, const Escolha& escolha,
                            const std::string& plataforma, int maior, const CallbackLinha& log) {
    fs::path driver;
    try {
        driver = instalar(zip, base, escolha.versao, plataforma);
    } catch (const ErroZip& e) {
        throw ErroChromedriver(std::string("o zip do chromedriver está corrompido: ") + e.what());
    } catch (const fs::filesystem_error& e) {
        throw ErroChromedriver("não foi possível gravar o chromedriver em " + texto_utf8(base / "drivers") + ": " +
                               e.what());
    }
    log(texto::descompactado(driver.parent_path()));
    const auto versao_driver = versao_do_chromedriver(driver);
    if (!versao_driver || principal(*versao_driver) != maior) {
        std::error_code ec;
        fs::remove_all(driver.parent_path(), ec);
        throw ErroChromedriver("o chromedriver baixado não executa ou não é da versão " + std::to_string(maior));
    }
    log(texto::pronto(*versao_driver));
    return driver;
}

}  // namespace

fs::path obter_chromedriver(const OpcoesChromedriver& opcoes, const CallbackLinha& log_recebido) {
    const CallbackLinha log = log_recebido ? log_recebido : [](const std::string&) {};
    const fs::path base = opcoes.pasta_programa.value_or(get_base_dir());
    const std::string plataforma = opcoes.plataforma.empty() ? PLATAFORMA_PADRAO : opcoes.plataforma;

    std::optional<std::string> versao_chrome = opcoes.versao_chrome;
    if (!versao_chrome) versao_chrome = versao_do_chrome(opcoes.navegador);
    if (!versao_chrome)
        throw ErroChromedriver("não foi possível descobrir a versão do Google Chrome: ele está instalado?");
    const int maior = principal(*versao_chrome);
    log(texto::versao_do_chrome(*versao_chrome));

    if (auto local = procurar_local(opcoes, base, maior, log)) {
        log(texto::encontrado(maior, *local));
        return *local;
    }

    log(texto::consultando_versoes(maior));
    nlohmann::json lista;
    try {
        lista = nlohmann::json::parse(baixar(opcoes.url_versoes, opcoes));
    } catch (const nlohmann::json::exception&) {
        throw ErroChromedriver("a lista de versões do chromedriver não é um JSON válido");
    }
    const auto escolha = escolher(lista, *versao_chrome, plataforma);
    if (!escolha)
        throw ErroChromedriver("não há chromedriver publicado para o Chrome " + std::to_string(maior) + " (" +
                               plataforma + "); atualize o Chrome ou coloque o " + NOME_DRIVER +
                               " da mesma versão na pasta do programa");
    const ArquivoZip zip = baixar_zip_conferido(*escolha, plataforma, opcoes, log);
    return instalar_conferido(zip, base, *escolha, plataforma, maior, log);
}

std::optional<fs::path> chromedriver_para_execucao(const std::optional<fs::path>& navegador, const CallbackLinha& log) {
    const auto versao = versao_do_chrome(navegador);
    if (!versao) {
        if (log) log(texto::versao_nao_identificada());
        return std::nullopt;
    }
    OpcoesChromedriver opcoes;
    opcoes.navegador = navegador;
    opcoes.versao_chrome = versao;
    return obter_chromedriver(opcoes, log);
}

}  // namespace quorvex::webdriver
