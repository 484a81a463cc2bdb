/*
 * Maps an API address to a display name, a normalized url and a database file name, so each
 * environment gets its own file. Both known addresses have fixed names; any other gets one built
 * from its host and a hash of the whole url.
 */
#include "api/ambiente_api.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "api/cliente_api.h"
#include "api/textos_api.h"

namespace quorvex::api {

namespace {

std::string normalizar(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    const auto fim_host = url.find('/', url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
    // Without a path fim_host is npos, so min() stops at the end of the string.
    for (std::size_t i = 0; i < std::min(url.size(), fim_host); ++i)
        if (url[i] >= 'A' && url[i] <= 'Z') url[i] = static_cast<char>(url[i] - 'A' + 'a');
    return url;
}

// FNV-1a de 32 bits, em hexadecimal: o mesmo endereço dá sempre o mesmo nome, em qualquer plataforma.
std::string resumo(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    std::string r;
    // Takes the top four bits first, giving eight digits with leading zeros kept.
    for (int i = 7; i >= 0; --i) r += "0123456789abcdef"[(h >> (4 * i)) & 15];
    return r;
}

std::string host_e_porta(const std::string& url) {
    const auto ini = url.find("://");
    const std::string resto = ini == std::string::npos ? url : url.substr(ini + 3);
    return resto.substr(0, resto.find('/'));
}

}  // namespace

AmbienteApi ambiente_da_api(const std::string& url_base) {
    AmbienteApi a;
    a.url = normalizar(url_base);
    if (a.url == normalizar(URL_API_PRODUCAO)) {
        a.nome = texto::nome_producao();
        a.arquivo = "quorvex.db";
    } else if (a.url == normalizar(URL_API_PRODUCAO_RESTRITA)) {
        a.nome = texto::nome_producao_restrita();
        a.arquivo = "quorvex-producao-restrita.db";
    } else {
        const std::string host = host_e_porta(a.url);
        a.nome = texto::nome_outro_endereco(host);
        std::string seguro;
        // The colon before a port becomes "-", as some file systems reject it. Addresses sharing a
        // host still differ through the hash.
        for (char c : host) seguro += (std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '-';
        a.arquivo = "quorvex-" + seguro + "-" + resumo(a.url) + ".db";
    }
    return a;
}

std::filesystem::path acervo_do_ambiente(const std::filesystem::path& pasta_base, const std::string& url_base) {
    return pasta_base / ambiente_da_api(url_base).arquivo;
}

}  // namespace quorvex::api
