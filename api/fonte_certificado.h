// De onde vem o certificado de uma execução: o arquivo .pfx/.p12, um token ou cartão PKCS#11 (pkcs11:…, com o
// módulo) ou o repositório pessoal do Windows (pela impressão digital). É o que uma interface (linha de comando,
// janela, inventário do escritório) guarda para abrir o certificado de novo; o segredo (senha do arquivo ou PIN do
// token) nunca faz parte dela.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/certificado.h"

namespace quorvex::api {

struct FonteCertificado {
    enum class Tipo { arquivo, token, repositorio_windows };
    Tipo tipo = Tipo::arquivo;
    // O caminho do arquivo (UTF-8), a URI pkcs11: ou a impressão digital (SHA-1 em hexadecimal).
    std::string referencia;
    // Só no token: o arquivo do módulo PKCS#11; vazio = o padrão (p11-kit-proxy.so no Linux).
    std::string modulo;

    static FonteCertificado arquivo(std::string caminho);
    static FonteCertificado token(std::string uri, std::string modulo = {});
    static FonteCertificado repositorio_windows(std::string impressao_digital);
    // O texto de um campo "certificado": pkcs11:… é token; o resto, arquivo.
    static FonteCertificado do_texto(const std::string& texto, const std::string& modulo = {});

    // O repositório do Windows não pede segredo (o Windows cuida da chave); arquivo pede a senha, token o PIN.
    bool pede_segredo() const { return tipo != Tipo::repositorio_windows; }
    bool operator==(const FonteCertificado&) const = default;
};

// Quem é o titular, sem segredo (o certificado do token e o do repositório são públicos): serve para achar o PIN no
// cofre de credenciais pelo CNPJ antes de entrar no token. nullopt para o arquivo (que só abre com a senha). Lança
// ErroCertificado (token ausente, endereço inválido, impressão digital que não está no repositório).
std::optional<IdentificacaoCertificado> identificar_sem_segredo(const FonteCertificado& fonte);

// O TLS da libcurl é um só por processo (no Windows, o Schannel ou o OpenSSL), fixado na primeira conexão. Quem
// conhece de antemão as fontes do processo (o lote, pelo inventário) o escolhe antes: com algum certificado em token,
// o OpenSSL, que a chave no token exige; as do repositório do Windows, então, recusam numa linha ao abrir.
void preparar_tls_para(const std::vector<FonteCertificado>& fontes);

// Abre o certificado da fonte com o segredo (senha do arquivo ou PIN do token; ignorado no repositório do Windows),
// que é apagado ao voltar, com sucesso ou não. Lança ErroCertificado com a linha para a pessoa.
Certificado abrir_certificado(const FonteCertificado& fonte, std::string& segredo);

}  // namespace quorvex::api
