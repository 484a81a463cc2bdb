// Inscrições federais (CNPJ, CPF) e a chave de acesso da NFS-e, conferidas num lugar só.
//
// CNPJ: 12 caracteres [0-9A-Z] (8 da raiz, 4 da ordem) e 2 dígitos verificadores numéricos, calculados pelo
// módulo 11 com cada caractere valendo o seu código ASCII menos 48 ('0' = 0, 'A' = 17). O CNPJ só de números é o caso
// particular; o alfanumérico é atribuído desde julho de 2026 (IN RFB nº 2.229/2024; Nota Técnica COCAD/SUARA/RFB
// nº 49/2024, cujo exemplo é 12.ABC.345/01DE-35). O leiaute nacional aceita ambos: TSCNPJ = [0-9A-Z]{14}
// (tiposSimples_v1.01.xsd do pacote de 24/11/2026).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class Cnpj {
  public:
    // Com ou sem a pontuação ("12.ABC.345/01DE-35", "12abc34501de35"), letras em minúscula ou maiúscula e espaços nas
    // pontas; só vale com os dois dígitos verificadores certos. Outro texto: nullopt.
    static std::optional<Cnpj> ler(std::string_view texto);
    // Por que o texto não é um CNPJ, numa linha (vazio quando é).
    static std::string problema(std::string_view texto);
    // Os 14 caracteres, letras em maiúscula, sem pontuação: a forma das notas, da API e das pastas.
    const std::string& valor() const { return valor_; }
    std::string formatado() const;  // "12.ABC.345/01DE-35"
    std::string raiz() const { return valor_.substr(0, 8); }
    bool alfanumerico() const { return valor_.find_first_not_of("0123456789") != std::string::npos; }
    bool operator==(const Cnpj&) const = default;

  private:
    explicit Cnpj(std::string valor) : valor_(std::move(valor)) {}
    std::string valor_;
};

// Os dois dígitos verificadores dos 12 primeiros caracteres ([0-9A-Z]); vazio quando eles não servem.
std::string digitos_verificadores_cnpj(std::string_view base12);

class Cpf {
  public:
    // 11 dígitos com ou sem a pontuação "123.456.789-09", com os dígitos verificadores certos.
    static std::optional<Cpf> ler(std::string_view texto);
    const std::string& valor() const { return valor_; }
    std::string formatado() const;  // "123.456.789-09"
    bool operator==(const Cpf&) const = default;

  private:
    explicit Cpf(std::string valor) : valor_(std::move(valor)) {}
    std::string valor_;
};

// A inscrição consultada na API: um CNPJ (cnpjConsulta) ou um CPF (cpfConsulta), nunca os dois.
class Inscricao {
  public:
    Inscricao(const Cnpj& cnpj) : valor_(cnpj.valor()), cpf_(false) {}  // NOLINT: conversão desejada
    Inscricao(const Cpf& cpf) : valor_(cpf.valor()), cpf_(true) {}      // NOLINT
    // CNPJ ou CPF, como Cnpj::ler e Cpf::ler os aceitam.
    static std::optional<Inscricao> ler(std::string_view texto);
    const std::string& valor() const { return valor_; }
    bool cpf() const { return cpf_; }
    std::string formatado() const;
    bool operator==(const Inscricao&) const = default;

  private:
    std::string valor_;
    bool cpf_;
};

// Chave de acesso da NFS-e (o Id de infNFSe sem o "NFS"): 50 caracteres, com letras só na inscrição federal do
// emitente. O pacote de esquemas de 24/11/2026 traz duas formas: TSIdNFSe "NFS[0-9]{9}[0-9A-Z]{14}[0-9]{27}" (a regra
// de formação: município, ambiente e tipo de inscrição antes da inscrição) e TSChaveNFSe "[0-9]{6}([0-9A-Z]{14})
// [0-9]{30}"; vale a chave que atende a qualquer uma das duas.
bool chave_de_acesso_valida(std::string_view chave);

}  // namespace quorvex
