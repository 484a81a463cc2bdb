#include "api/uri_pkcs11.h"

#include <algorithm>
#include <array>
#include <utility>

#include "api/certificado.h"
#include "api/textos_api.h"

namespace quorvex::api {

namespace {

int valor_hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Desfaz a codificação por cento; nullopt quando um % não tem dois dígitos hexadecimais.
std::optional<std::string> decodificar(std::string_view v) {
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '%') {
            r.push_back(v[i]);
            continue;
        }
        if (i + 2 >= v.size()) return std::nullopt;
        const int a = valor_hexa(v[i + 1]), b = valor_hexa(v[i + 2]);
        if (a < 0 || b < 0) return std::nullopt;
        r.push_back(static_cast<char>(a * 16 + b));
        i += 2;
    }
    return r;
}

bool igual_sem_caixa(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

UriPkcs11 ler_uri_pkcs11(std::string_view texto) {
    const std::string original(texto);
    auto invalida = [&] { return ErroCertificado(texto::uri_pkcs11_invalida(original)); };
    constexpr std::string_view prefixo = "pkcs11:";
    if (texto.size() < prefixo.size() || !igual_sem_caixa(texto.substr(0, prefixo.size()), prefixo)) throw invalida();
    texto.remove_prefix(prefixo.size());
    // O PIN antes de tudo: um endereço malformado que o traga também não o repete na linha de erro.
    if (texto.find("pin-value") != std::string_view::npos || texto.find("pin-source") != std::string_view::npos)
        throw ErroCertificado(texto::pin_na_uri());
    const std::size_t interrogacao = texto.find('?');
    const std::string_view caminho = texto.substr(0, interrogacao);
    const std::string_view consulta = interrogacao == std::string_view::npos ? "" : texto.substr(interrogacao + 1);

    // Consulta: o PIN nunca; module-name/module-path e os de fabricante não mudam nada aqui (o módulo vem à parte).
    for (std::size_t ini = 0; ini <= consulta.size() && !consulta.empty();) {
        const std::size_t fim = std::min(consulta.find('&', ini), consulta.size());
        const std::string_view par = consulta.substr(ini, fim - ini);
        const std::string_view nome = par.substr(0, par.find('='));
        if (nome == "pin-value" || nome == "pin-source") throw ErroCertificado(texto::pin_na_uri());
        ini = fim + 1;
    }

    UriPkcs11 r;
    const std::array<std::pair<std::string_view, std::optional<std::string> UriPkcs11::*>, 7> atributos{{
        {"token", &UriPkcs11::token},
        {"manufacturer", &UriPkcs11::fabricante},
        {"model", &UriPkcs11::modelo},
        {"serial", &UriPkcs11::serie},
        {"object", &UriPkcs11::objeto},
        {"id", &UriPkcs11::id},
        {"type", &UriPkcs11::tipo},
    }};
    for (std::size_t ini = 0; ini < caminho.size();) {
        const std::size_t fim = std::min(caminho.find(';', ini), caminho.size());
        const std::string_view par = caminho.substr(ini, fim - ini);
        ini = fim + 1;
        if (par.empty()) continue;
        const std::size_t igual = par.find('=');
        if (igual == std::string_view::npos) throw invalida();
        const std::string_view nome = par.substr(0, igual);
        if (nome == "pin-value" || nome == "pin-source") throw ErroCertificado(texto::pin_na_uri());
        const auto valor = decodificar(par.substr(igual + 1));
        if (!valor) throw invalida();
        bool conhecido = false;
        for (const auto& [n, campo] : atributos) {
            if (n != nome) continue;
            if ((r.*campo).has_value()) throw invalida();  // repetido
            r.*campo = *valor;
            conhecido = true;
        }
        // Atributos do slot e da biblioteca (slot-id, library-…) e outros: uma restrição que não sabemos conferir
        // não é ignorada em silêncio.
        if (!conhecido) throw invalida();
    }
    if (r.tipo && *r.tipo != "cert" && *r.tipo != "private" && *r.tipo != "public" && *r.tipo != "secret-key" &&
        *r.tipo != "data")
        throw invalida();
    return r;
}

bool token_corresponde(const UriPkcs11& uri, const std::string& rotulo, const std::string& fabricante,
                       const std::string& modelo, const std::string& serie) {
    return (!uri.token || *uri.token == rotulo) && (!uri.fabricante || *uri.fabricante == fabricante) &&
           (!uri.modelo || *uri.modelo == modelo) && (!uri.serie || *uri.serie == serie);
}

}  // namespace quorvex::api
