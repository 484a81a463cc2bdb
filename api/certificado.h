// Certificado digital A1 (ICP-Brasil) da empresa: PKCS#12 lido com a senha, só na memória.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "workfolder/cnpj.h"
#include "workfolder/erros.h"

namespace quorvex::api {

// Certificado recusado ou ilegível; what() é a mensagem em português para o usuário.
class ErroCertificado : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
    ErroCertificado(const std::string& mensagem, std::chrono::sys_seconds valido_ate, std::string titular = {})
        : ErroQuorvex(mensagem), valido_ate_(valido_ate), titular_(std::move(titular)) {}
    // A validade lida do arquivo, quando a recusa é por ela (vencido, ainda não válido).
    const std::optional<std::chrono::sys_seconds>& valido_ate() const { return valido_ate_; }
    // O titular lido do arquivo, quando ele chegou a abrir (vazio com a senha errada ou um arquivo ilegível).
    const std::string& titular() const { return titular_; }

  private:
    std::optional<std::chrono::sys_seconds> valido_ate_;
    std::string titular_;
};

// De onde vem a chave do certificado: um arquivo .pfx (chave na memória), um token ou cartão PKCS#11 (A3: a chave
// nunca sai do dispositivo) ou o repositório de certificados do Windows (a chave fica com o Windows).
enum class OrigemCertificado { arquivo, token, repositorio_windows };

// A chave que continua no token; definida em token_pkcs11.cpp (o cliente da API a usa no aperto de mão TLS).
class ChaveNoToken;

// O que um certificado ICP-Brasil diz de quem é, lido do X.509.
struct IdentificacaoCertificado {
    std::string titular;
    std::string cnpj;  // 14 caracteres; vazio quando não traz CNPJ
    std::string cpf;   // 11 dígitos (e-CPF); vazio quando não traz CPF
    std::chrono::sys_seconds valido_de{};
    std::chrono::sys_seconds valido_ate{};
    // "EMPRESA LTDA · CNPJ 12.345.678/0001-95 · válido até 31/08/2027"
    std::string resumo() const;
};
// O certificado em DER (como vem de um token ou do repositório do Windows); ErroCertificado quando não é X.509.
IdentificacaoCertificado identificar_certificado_der(const std::string& der);
// SHA-1 do DER em hexadecimal maiúsculo: a impressão digital que o Windows mostra.
std::string impressao_digital_der(const std::string& der);

// Certificado e chave em PEM, só na memória, para o libcurl. Não copiável; a chave é apagada na destruição.
// Vindo de um token ou do repositório do Windows, não há chave em PEM: só o certificado e a referência à chave.
class Certificado {
  public:
    Certificado(std::string titular, std::string cnpj, std::chrono::sys_seconds valido_de,
                std::chrono::sys_seconds valido_ate, std::string certificado_pem, std::string chave_pem,
                std::string cpf = {});
    ~Certificado();
    Certificado(const Certificado&) = delete;
    Certificado& operator=(const Certificado&) = delete;
    Certificado(Certificado&&) noexcept;  // a string da chave muda de dono, sem cópia

    const std::string& titular() const { return titular_; }
    // Os 14 caracteres do CNPJ (numérico ou alfanumérico); vazio quando o certificado não traz CNPJ (e-CPF).
    const std::string& cnpj() const { return cnpj_; }
    // 11 dígitos do e-CPF (o do contador, por exemplo); vazio num e-CNPJ.
    const std::string& cpf() const { return cpf_; }
    // A inscrição do titular: o CNPJ do e-CNPJ ou o CPF do e-CPF; nullopt quando o certificado não traz nenhum.
    std::optional<Inscricao> inscricao() const;
    std::chrono::sys_seconds valido_de() const { return valido_de_; }
    std::chrono::sys_seconds valido_ate() const { return valido_ate_; }
    // "Certificado: EMPRESA LTDA · CNPJ 12.345.678/0001-95 · válido até 31/08/2027"
    std::string resumo() const;

    // Certificado (com a cadeia que veio no arquivo) e chave privada em PEM, para CURLOPT_SSLCERT_BLOB/SSLKEY_BLOB.
    const std::string& certificado_pem() const { return certificado_pem_; }
    const std::string& chave_pem() const { return chave_pem_; }

    // O mesmo par num PKCS#12 na memória, protegido por uma senha aleatória desta execução (não a do usuário):
    // o Schannel do Windows só aceita o certificado do cliente nesse formato. Montado na primeira vez que é pedido
    // (com OpenSSL ninguém pede: um lote de centenas de empresas não paga a cifragem de cada um). ErroCertificado
    // quando não se monta.
    const std::string& pkcs12_memoria() const;
    const std::string& senha_pkcs12_memoria() const;

    // Com OpenSSL: o certificado, a cadeia e a chave, já lidos ao abrir o arquivo, postos no contexto TLS dado (um
    // SSL_CTX*), sem ler o PEM de novo a cada conexão (o certificado do escritório serve a centenas delas num lote).
    // false quando não há o par lido (o certificado montado à mão) ou o contexto o recusa.
    bool tem_par_lido() const { return par_lido_ != nullptr; }
    bool instalar_no_contexto_tls(void* ssl_ctx) const;

    OrigemCertificado origem() const;
    // A chave no token (origem token); nullptr nas outras origens.
    const ChaveNoToken* chave_no_token() const { return token_.get(); }
    void definir_chave_no_token(std::shared_ptr<const ChaveNoToken> token) { token_ = std::move(token); }
    // Impressão digital (SHA-1, hexadecimal) no repositório do Windows; vazia nas outras origens.
    const std::string& impressao_digital() const { return impressao_digital_; }
    void definir_impressao_digital(std::string impressao) { impressao_digital_ = std::move(impressao); }

  private:
    std::string titular_;
    std::string cnpj_;
    std::string cpf_;
    std::chrono::sys_seconds valido_de_;
    std::chrono::sys_seconds valido_ate_;
    std::string certificado_pem_;
    std::string chave_pem_;
    struct Pkcs12NaMemoria;
    void preparar_pkcs12() const;
    std::unique_ptr<Pkcs12NaMemoria> pkcs12_;
    struct ParLido;
    std::shared_ptr<const ParLido> par_lido_;
    std::shared_ptr<const ChaveNoToken> token_;
    std::string impressao_digital_;
    friend Certificado carregar_certificado_da_memoria(const std::string& conteudo_pfx, std::string& senha);
};

// Confere a validade do certificado em DER na data de hoje e monta o Certificado sem chave em PEM (token ou
// repositório do Windows), com os certificados da cadeia que vieram junto. Lança ErroCertificado.
Certificado certificado_sem_chave(const std::string& der, const std::vector<std::string>& cadeia_der = {});

// Lê o .pfx/.p12 com a senha e confere: senha, chave privada presente e do certificado, validade na data de hoje.
// A senha é apagada (OPENSSL_cleanse) e esvaziada antes de retornar, com sucesso ou não. Lança ErroCertificado.
Certificado carregar_certificado(const std::filesystem::path& arquivo, std::string& senha);
Certificado carregar_certificado_da_memoria(const std::string& conteudo_pfx, std::string& senha);

// "12345678000195" -> "12.345.678/0001-95"; outro texto volta como está.
std::string formatar_cnpj(const std::string& cnpj);
// CNPJ ou CPF formatado ("123.456.789-09"); outro texto volta como está.
std::string formatar_inscricao(const std::string& inscricao);
// "52998224725" -> "529.982.247-25"; outro texto volta como está.
std::string formatar_cpf(const std::string& cpf);
// dd/mm/aaaa
std::string data_certificado(std::chrono::sys_seconds t);

}  // namespace quorvex::api
