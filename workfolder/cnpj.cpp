#include "workfolder/cnpj.h"

#include "workfolder/textos_workfolder.h"

namespace quorvex {

namespace {

bool digito(char c) {
    return c >= '0' && c <= '9';
}
bool alfanumerico(char c) {
    return digito(c) || (c >= 'A' && c <= 'Z');
}

// Tira a pontuação de costume e os espaços das pontas; letras para maiúscula. nullopt com qualquer outro caractere.
std::optional<std::string> sem_pontuacao(std::string_view texto) {
    while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
    while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
    std::string r;
    for (char c : texto) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (alfanumerico(c))
            r += c;
        else if (c != '.' && c != '/' && c != '-')
            return std::nullopt;
    }
    return r;
}

// Módulo 11 com pesos de 2 a 9 da direita para a esquerda (recomeçando em 2); resto 0 ou 1 dá dígito 0.
char digito_modulo_11(std::string_view s, int peso_maximo) {
    int soma = 0, peso = 2;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == peso_maximo ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
}

bool formato_cnpj(const std::string& s) {
    if (s.size() != 14) return false;
    for (std::size_t i = 0; i < 12; ++i)
        if (!alfanumerico(s[i])) return false;
    return digito(s[12]) && digito(s[13]);
}

}  // namespace

std::string digitos_verificadores_cnpj(std::string_view base12) {
    if (base12.size() != 12) return {};
    for (char c : base12)
        if (!alfanumerico(c)) return {};
    std::string s(base12);
    s += digito_modulo_11(s, 9);
    s += digito_modulo_11(s, 9);
    return s.substr(12);
}

std::optional<Cnpj> Cnpj::ler(std::string_view texto) {
    auto s = sem_pontuacao(texto);
    if (!s || !formato_cnpj(*s) || digitos_verificadores_cnpj(std::string_view(*s).substr(0, 12)) != s->substr(12))
        return std::nullopt;
    return Cnpj(std::move(*s));
}

std::string Cnpj::problema(std::string_view texto) {
    const auto s = sem_pontuacao(texto);
    if (!s || !formato_cnpj(*s)) return texto_inscricao::cnpj_mal_formado(texto);
    const std::string certos = digitos_verificadores_cnpj(std::string_view(*s).substr(0, 12));
    if (certos != s->substr(12))
        return texto_inscricao::cnpj_digito_errado(texto, s->substr(12, 1) != certos.substr(0, 1));
    return {};
}

std::string Cnpj::formatado() const {
    const std::string& c = valor_;
    return c.substr(0, 2) + "." + c.substr(2, 3) + "." + c.substr(5, 3) + "/" + c.substr(8, 4) + "-" + c.substr(12, 2);
}

std::optional<Cpf> Cpf::ler(std::string_view texto) {
    auto s = sem_pontuacao(texto);
    if (!s || s->size() != 11) return std::nullopt;
    for (char c : *s)
        if (!digito(c)) return std::nullopt;
    std::string base = s->substr(0, 9);
    base += digito_modulo_11(base, 11);
    base += digito_modulo_11(base, 11);
    if (base != *s) return std::nullopt;
    return Cpf(std::move(*s));
}

std::string Cpf::formatado() const {
    return valor_.substr(0, 3) + "." + valor_.substr(3, 3) + "." + valor_.substr(6, 3) + "-" + valor_.substr(9, 2);
}

std::optional<Inscricao> Inscricao::ler(std::string_view texto) {
    if (const auto cnpj = Cnpj::ler(texto)) return Inscricao(*cnpj);
    if (const auto cpf = Cpf::ler(texto)) return Inscricao(*cpf);
    return std::nullopt;
}

std::string Inscricao::formatado() const {
    return cpf_ ? Cpf::ler(valor_)->formatado() : Cnpj::ler(valor_)->formatado();
}

bool chave_de_acesso_valida(std::string_view chave) {
    // Letras permitidas em [de, ate); dígitos no resto.
    const auto na_forma = [&](std::size_t de, std::size_t ate) {
        for (std::size_t i = 0; i < chave.size(); ++i)
            if (!(i >= de && i < ate ? alfanumerico(chave[i]) : digito(chave[i]))) return false;
        return true;
    };
    return chave.size() == 50 && (na_forma(9, 23) || na_forma(6, 20));
}

}  // namespace quorvex
