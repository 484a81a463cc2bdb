/*
 * Turns a stored description of a certificate's origin into an open certificate. The factories
 * fill tipo, referencia and modulo, and both identification and opening switch on tipo to reach
 * the token, Windows store or file code. A process that may use tokens calls preparar_tls_para
 * before its first connection, since the TLS choice is process-wide.
 */
#include "api/fonte_certificado.h"

#include <algorithm>

#include "api/repositorio_windows.h"
#include "api/token_pkcs11.h"
#include "rede/curl.h"
#include "workfolder/caminho_nativo.h"

namespace quorvex::api {

namespace {

void apagar(std::string& segredo) {
    // The fill must precede clear(): afterwards the string has size zero and the range would be
    // empty.
    std::fill(segredo.begin(), segredo.end(), '\0');
    segredo.clear();
}

}  // namespace

FonteCertificado FonteCertificado::arquivo(std::string caminho) {
    return {Tipo::arquivo, std::move(caminho), {}};
}

FonteCertificado FonteCertificado::token(std::string uri, std::string modulo) {
    return {Tipo::token, std::move(uri), std::move(modulo)};
}

FonteCertificado FonteCertificado::repositorio_windows(std::string impressao_digital) {
    return {Tipo::repositorio_windows, std::move(impressao_digital), {}};
}

FonteCertificado FonteCertificado::do_texto(const std::string& texto, const std::string& modulo) {
    return e_uri_pkcs11(texto) ? token(texto, modulo) : arquivo(texto);
}

std::optional<IdentificacaoCertificado> identificar_sem_segredo(const FonteCertificado& fonte) {
    switch (fonte.tipo) {
        case FonteCertificado::Tipo::token:
            return achar_certificado_em_token(fonte.referencia, fonte.modulo).identificacao;
        case FonteCertificado::Tipo::repositorio_windows:
            return achar_no_repositorio_windows(fonte.referencia).identificacao;
        case FonteCertificado::Tipo::arquivo:
            break;
    }
    return std::nullopt;
}

void preparar_tls_para(const std::vector<FonteCertificado>& fontes) {
    // One token among the sources is enough to reserve OpenSSL; an empty list reserves nothing.
    if (std::any_of(fontes.begin(), fontes.end(),
                    [](const FonteCertificado& f) { return f.tipo == FonteCertificado::Tipo::token; }))
        reservar_tls(TlsCurl::openssl);  // já fixado no outro: o token diz isso numa linha ao abrir
}

Certificado abrir_certificado(const FonteCertificado& fonte, std::string& segredo) {
    switch (fonte.tipo) {
        case FonteCertificado::Tipo::token:
            return carregar_certificado_de_token(fonte.referencia, fonte.modulo, segredo);
        case FonteCertificado::Tipo::repositorio_windows:
            // This loader takes no secret, so the branch wipes it here, before loading, and an
            // exception still leaves the caller's string empty.
            apagar(segredo);
            return carregar_do_repositorio_windows(fonte.referencia);
        case FonteCertificado::Tipo::arquivo:
            break;
    }
    // Only the file case breaks out to here; its referencia is UTF-8 and becomes a native path
    // first.
    return carregar_certificado(caminho_de_utf8(fonte.referencia), segredo);
}

}  // namespace quorvex::api
