#include "conversion/formatos.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::formato {

namespace {

bool espaco_ascii(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view aparar_ascii(std::string_view s) {
    while (!s.empty() && espaco_ascii(s.front())) s.remove_prefix(1);
    while (!s.empty() && espaco_ascii(s.back())) s.remove_suffix(1);
    return s;
}

// Espaços Unicode (a mesma classe de str.isspace): ASCII, separadores U+001C–U+001F, NEL, NBSP e os espaços Zs.
bool espaco_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodifica um ponto de código a partir de i; sequência inválida conta como um byte (e nunca como espaço).
char32_t proximo_ponto(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += n;
    return c;
}

// Tira espaços Unicode das pontas.
std::string_view aparar_unicode(std::string_view s) {
    std::size_t inicio = s.size(), fim = 0, i = 0;
    while (i < s.size()) {
        const std::size_t antes = i;
        if (!espaco_unicode(proximo_ponto(s, i))) {
            inicio = std::min(inicio, antes);
            fim = i;
        }
    }
    return inicio >= fim ? std::string_view() : s.substr(inicio, fim - inicio);
}

bool digito(char c) {
    return c >= '0' && c <= '9';
}

int ler_inteiro(std::string_view s, std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t k = pos; k < pos + n; ++k) v = v * 10 + (s[k] - '0');
    return v;
}

bool so_digitos(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t k = pos; k < pos + n; ++k)
        if (!digito(s[k])) return false;
    return true;
}

bool bissexto(int ano) {
    return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
}

// Hora ISO depois do "T": HH:MM[:SS[.fração]] e, opcionalmente, Z ou ±HH[:MM].
bool hora_valida(std::string_view s) {
    if (!so_digitos(s, 0, 2) || s.size() < 5 || s[2] != ':' || !so_digitos(s, 3, 2)) return false;
    if (ler_inteiro(s, 0, 2) > 23 || ler_inteiro(s, 3, 2) > 59) return false;
    std::size_t i = 5;
    if (i < s.size() && s[i] == ':') {
        if (!so_digitos(s, i + 1, 2) || ler_inteiro(s, i + 1, 2) > 59) return false;
        i += 3;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
            std::size_t j = i + 1;
            while (j < s.size() && digito(s[j])) ++j;
            if (j == i + 1) return false;
            i = j;
        }
    }
    std::string_view fuso = s.substr(i);
    if (fuso.empty() || fuso == "Z") return true;
    if (fuso[0] != '+' && fuso[0] != '-') return false;
    if (!so_digitos(fuso, 1, 2) || ler_inteiro(fuso, 1, 2) > 23) return false;
    if (fuso.size() == 3) return true;
    std::size_t m = fuso[3] == ':' ? 4 : 3;
    return fuso.size() == m + 2 && so_digitos(fuso, m, 2) && ler_inteiro(fuso, m, 2) <= 59;
}

}  // namespace

std::optional<double> ler_numero_estrito(std::string_view texto) {
    std::string_view s = aparar_unicode(texto);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // Só dígitos, ponto, expoente e sinal: recusa nan, inf, hexadecimal e vírgula antes de from_chars.
    for (char c : s)
        if (!digito(c) && c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') return std::nullopt;
    double valor = 0.0;
    auto [fim, erro] = std::from_chars(s.data(), s.data() + s.size(), valor, std::chars_format::general);
    if (erro != std::errc() || fim != s.data() + s.size() || !std::isfinite(valor)) return std::nullopt;
    return valor;
}

std::string colapsar_espacos(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    bool espaco_pendente = false;
    std::size_t i = 0;
    while (i < texto.size()) {
        // Um trecho sem espaço vai de uma vez; ASCII sem decodificar.
        std::size_t fim = i;
        while (fim < texto.size()) {
            const auto b = static_cast<unsigned char>(texto[fim]);
            if (b < 0x80) {
                if (espaco_unicode(b)) break;
                ++fim;
                continue;
            }
            std::size_t depois = fim;
            if (espaco_unicode(proximo_ponto(texto, depois))) break;
            fim = depois;
        }
        if (fim > i) {
            if (espaco_pendente) saida.push_back(' ');
            espaco_pendente = false;
            saida.append(texto.substr(i, fim - i));
            i = fim;
            continue;
        }
        proximo_ponto(texto, i);  // um espaço
        espaco_pendente = !saida.empty();
    }
    return saida;
}

std::string texto_do_double(double valor) {
    std::array<char, 64> buf{};
    // Forma científica mais curta que volta ao mesmo valor; o expoente decide entre fixa e científica.
    auto [fim, erro] = std::to_chars(buf.data(), buf.data() + buf.size(), valor, std::chars_format::scientific);
    if (erro != std::errc()) return "nan";
    std::string cientifica(buf.data(), fim);
    const auto pos_e = cientifica.find('e');
    if (pos_e == std::string::npos) return cientifica;  // inf/nan
    int expoente = 0;
    const char* inicio_expoente = cientifica.data() + pos_e + 1;
    if (*inicio_expoente == '+') ++inicio_expoente;
    std::from_chars(inicio_expoente, cientifica.data() + cientifica.size(), expoente);
    if (expoente >= 16 || expoente < -4) return cientifica;
    auto [fim_fixo, erro_fixo] = std::to_chars(buf.data(), buf.data() + buf.size(), valor, std::chars_format::fixed);
    if (erro_fixo != std::errc()) return cientifica;
    std::string fixa(buf.data(), fim_fixo);
    if (fixa.find('.') == std::string::npos) fixa += ".0";
    return fixa;
}

bool data_existe(int ano, int mes, int dia) {
    static constexpr int dias_no_mes[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (ano < 1 || mes < 1 || mes > 12 || dia < 1) return false;
    return dia <= dias_no_mes[mes - 1] + (mes == 2 && bissexto(ano) ? 1 : 0);
}

std::optional<std::string> data_iso_para_br(std::string_view texto) {
    std::string_view s = aparar_ascii(texto);
    if (s.size() < 10 || !so_digitos(s, 0, 4) || s[4] != '-' || !so_digitos(s, 5, 2) || s[7] != '-' ||
        !so_digitos(s, 8, 2))
        return std::nullopt;
    if (!data_existe(ler_inteiro(s, 0, 4), ler_inteiro(s, 5, 2), ler_inteiro(s, 8, 2))) return std::nullopt;
    if (s.size() > 10) {
        if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
        if (!hora_valida(s.substr(11))) return std::nullopt;
    }
    std::string saida;
    saida.append(s.substr(8, 2)).append("/").append(s.substr(5, 2)).append("/").append(s.substr(0, 4));
    return saida;
}

std::string formatar_valor(double valor) {
    if (std::isnan(valor)) return "indefinido";
    if (std::isinf(valor)) return valor < 0 ? "-infinito" : "infinito";
    // O maior double tem 309 dígitos inteiros: cabe com sinal, ponto e duas casas.
    std::array<char, 400> buf{};
    const auto [fim, erro] = std::to_chars(buf.data(), buf.data() + buf.size(), valor, std::chars_format::fixed, 2);
    if (erro != std::errc()) return "indefinido";
    std::string_view numero(buf.data(), static_cast<std::size_t>(fim - buf.data()));
    std::string saida;
    if (numero.front() == '-') {
        saida.push_back('-');
        numero.remove_prefix(1);
    }
    const std::size_t ponto = std::min(numero.find('.'), numero.size());
    for (std::size_t k = 0; k < ponto; ++k) {
        if (k > 0 && (ponto - k) % 3 == 0) saida.push_back(',');
        saida.push_back(numero[k]);
    }
    saida.append(numero.substr(ponto));
    return saida;
}

namespace {

// Decodifica um ponto de código estritamente (Unicode, tabela 3-7); nullopt numa sequência malformada, com
// 'proximo' depois do maior prefixo inválido (o ponto de retomada da substituição por U+FFFD).
std::optional<char32_t> decodificar_estrito(std::string_view s, std::size_t inicio, std::size_t& proximo) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(inicio);
    proximo = inicio + 1;
    if (b0 < 0x80) return b0;
    std::size_t n = 0;
    unsigned char min1 = 0x80, max1 = 0xBF;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) min1 = 0xA0;  // sobrelonga
        if (b0 == 0xED) max1 = 0x9F;  // substitutos
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) min1 = 0x90;  // sobrelonga
        if (b0 == 0xF4) max1 = 0x8F;  // acima de U+10FFFF
    } else {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (inicio + k >= s.size()) return std::nullopt;
        const unsigned char b = byte(inicio + k);
        const unsigned char minimo = k == 1 ? min1 : 0x80, maximo = k == 1 ? max1 : 0xBF;
        if (b < minimo || b > maximo) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
        proximo = inicio + k + 1;
    }
    return c;
}

}  // namespace

bool utf8_bem_formado(std::string_view texto) {
    std::size_t i = 0;
    while (i < texto.size()) {
        std::size_t proximo = 0;
        if (!decodificar_estrito(texto, i, proximo)) return false;
        i = proximo;
    }
    return true;
}

std::string utf8_seguro(std::string_view bytes) {
    static constexpr std::string_view SUBSTITUTO = "\xEF\xBF\xBD";  // U+FFFD
    std::string saida;
    saida.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t proximo = 0;
        const auto c = decodificar_estrito(bytes, i, proximo);
        if (!c || *c == 0xFFFE || *c == 0xFFFF)
            saida.append(SUBSTITUTO);
        else
            saida.append(bytes.substr(i, proximo - i));
        i = proximo;
    }
    return saida;
}

std::size_t contar_caracteres(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string texto_de_caminho(const std::filesystem::path& caminho) {
    return utf8_seguro(texto_utf8(caminho));
}

std::string link_de_arquivo(const std::filesystem::path& caminho) {
    std::string texto = texto_de_caminho(caminho);
    if constexpr (std::filesystem::path::preferred_separator != '/')
        std::replace(texto.begin(), texto.end(), static_cast<char>(std::filesystem::path::preferred_separator), '/');
    return "file:///" + texto;
}

bool chave_de_acesso_valida(std::string_view chave) {
    return quorvex::chave_de_acesso_valida(chave);
}

}  // namespace quorvex::formato
