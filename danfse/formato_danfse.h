// Formatos do DANFSe (sem locale): valores em reais, percentuais, datas, CNPJ/CPF, CEP e códigos.
// Texto vazio vira o traço "-"; texto que não tem o formato esperado sai como veio.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::danfse::formato {

inline constexpr const char* TRACO = "-";

std::string ou_traco(std::string_view texto);
std::string moeda(std::string_view numero);       // "1234.5" -> "R$ 1.234,50"
std::string percentual(std::string_view numero);  // "2" -> "2,00%"
std::string data(std::string_view iso);           // "2025-01-31" -> "31/01/2025"
std::string data_hora(std::string_view iso);      // "2025-01-31T23:30:00-03:00" -> "31/01/2025 23:30:00"
std::string documento(std::string_view cnpj, std::string_view cpf, std::string_view nif);
std::string cep(std::string_view texto);
// DDD + número (TSTelefone): "1123456789" -> "(11) 2345-6789", "11923456789" -> "(11) 92345-6789"; outro tamanho
// (exterior, com o código do país) sai como veio.
std::string telefone(std::string_view texto);           // "01001000" -> "01001-000"
std::string codigo_tributacao(std::string_view texto);  // "010101" -> "01.01.01"
std::string codigo_nbs(std::string_view texto);         // "115022000" -> "1.1502.20.00"
// Junta as partes não vazias com o separador.
std::string juntar(std::initializer_list<std::string_view> partes, std::string_view separador);

}  // namespace quorvex::danfse::formato
