#include "danfse/formato_danfse.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "conversion/formatos.h"

namespace quorvex::danfse::formato {

namespace {

bool so_digitos(std::string_view texto, std::size_t tamanho) {
    if (texto.size() != tamanho) return false;
    for (char c : texto)
        if (c < '0' || c > '9') return false;
    return true;
}

// Aplica uma máscara em que '#' recebe o próximo dígito: ("11222333000181", "##.###.###/####-##").
std::string mascarar(std::string_view digitos, std::string_view mascara) {
    std::string saida;
    std::size_t i = 0;
    for (char m : mascara) saida += m == '#' ? digitos[i++] : m;
    return saida;
}

// Duas casas, vírgula decimal e ponto entre milhares.
std::string decimal_br(double valor) {
    const bool negativo = valor < 0;
    const auto centavos = static_cast<std::uint64_t>(std::llround(std::fabs(valor) * 100.0));
    std::string inteiro = std::to_string(centavos / 100);
    for (int i = static_cast<int>(inteiro.size()) - 3; i > 0; i -= 3) inteiro.insert(static_cast<std::size_t>(i), ".");
    const auto resto = centavos % 100;
    return (negativo ? "-" : "") + inteiro + "," + (resto < 10 ? "0" : "") + std::to_string(resto);
}

}  // namespace

std::string ou_traco(std::string_view texto) {
    const std::string limpo = quorvex::formato::colapsar_espacos(texto);
    return limpo.empty() ? TRACO : limpo;
}

std::string moeda(std::string_view numero) {
    if (numero.empty()) return TRACO;
    const auto valor = quorvex::formato::ler_numero_estrito(numero);
    if (!valor || std::fabs(*valor) >= 1e15) return std::string(numero);
    return "R$ " + decimal_br(*valor);
}

std::string percentual(std::string_view numero) {
    if (numero.empty()) return TRACO;
    const auto valor = quorvex::formato::ler_numero_estrito(numero);
    if (!valor || std::fabs(*valor) >= 1e15) return std::string(numero);
    return decimal_br(*valor) + "%";
}

std::string data(std::string_view iso) {
    if (iso.empty()) return TRACO;
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-')
        return std::string(iso.substr(8, 2)) + "/" + std::string(iso.substr(5, 2)) + "/" +
               std::string(iso.substr(0, 4));
    return std::string(iso);
}

std::string data_hora(std::string_view iso) {
    if (iso.size() >= 19 && iso[10] == 'T') return data(iso.substr(0, 10)) + " " + std::string(iso.substr(11, 8));
    return data(iso);
}

std::string documento(std::string_view cnpj, std::string_view cpf, std::string_view nif) {
    // Numérico ou alfanumérico (TSCNPJ [0-9A-Z]{14}) com a mesma máscara: 12.ABC.345/01DE-35.
    const bool no_formato =
        cnpj.size() == 14 && cnpj.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
    if (no_formato) return mascarar(cnpj, "##.###.###/####-##");
    if (!cnpj.empty()) return std::string(cnpj);  // fora do formato: como veio
    if (so_digitos(cpf, 11)) return mascarar(cpf, "###.###.###-##");
    if (!cpf.empty()) return std::string(cpf);
    return ou_traco(nif);
}

std::string cep(std::string_view texto) {
    return so_digitos(texto, 8) ? mascarar(texto, "#####-###") : ou_traco(texto);
}

std::string telefone(std::string_view texto) {
    if (so_digitos(texto, 10)) return mascarar(texto, "(##) ####-####");
    if (so_digitos(texto, 11)) return mascarar(texto, "(##) #####-####");
    return ou_traco(texto);
}

std::string codigo_tributacao(std::string_view texto) {
    return so_digitos(texto, 6) ? mascarar(texto, "##.##.##") : ou_traco(texto);
}

std::string codigo_nbs(std::string_view texto) {
    return so_digitos(texto, 9) ? mascarar(texto, "#.####.##.##") : ou_traco(texto);
}

std::string juntar(std::initializer_list<std::string_view> partes, std::string_view separador) {
    std::string saida;
    for (auto parte : partes) {
        if (parte.empty()) continue;
        if (!saida.empty()) saida += separador;
        saida += parte;
    }
    return saida;
}

}  // namespace quorvex::danfse::formato
