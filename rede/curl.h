// O dono de um handle da libcurl, com a iniciação global da biblioteca feita uma só vez no processo (antes do
// primeiro handle, em qualquer thread). Todo uso da libcurl no programa passa por aqui.
#pragma once

#include <curl/curl.h>

#include "workfolder/erros.h"
#include "workfolder/nao_copiavel.h"

namespace quorvex {

// O TLS da libcurl. No Windows a compilação tem os dois: o Schannel (padrão: repositório de certificados do Windows e
// .pfx) e o OpenSSL (a chave que fica no token PKCS#11); no Linux, só o OpenSSL. É um só no processo, fixado quando a
// libcurl inicia.
enum class TlsCurl { schannel, openssl };

// Reserva o TLS do processo para quem o exige, antes de a libcurl iniciar: o primeiro pedido vale. true quando é (ou
// será) esse; false quando a libcurl já iniciou com o outro, o outro já foi reservado ou esta compilação não o tem.
bool reservar_tls(TlsCurl tls);

class HandleCurl : private NaoCopiavel {
  public:
    // Lança ErroQuorvex quando a libcurl não pôde ser iniciada ou o handle não pôde ser criado.
    HandleCurl();
    ~HandleCurl();

    CURL* get() const { return h_; }
    // O TLS do processo (a libcurl já iniciou aqui).
    TlsCurl tls() const { return tls_; }

  private:
    CURL* h_ = nullptr;
    TlsCurl tls_ = TlsCurl::openssl;
};

}  // namespace quorvex
