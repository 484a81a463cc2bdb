// O dono de um handle da libcurl, com a iniciação global da biblioteca feita uma só vez no processo (antes do
// primeiro handle, em qualquer thread). Todo uso da libcurl no programa passa por aqui.
#pragma once

#include <curl/curl.h>

#include "workfolder/erros.h"
#include "workfolder/nao_copiavel.h"

namespace quorvex {

class HandleCurl : private NaoCopiavel {
  public:
    // Lança ErroQuorvex quando a libcurl não pôde ser iniciada ou o handle não pôde ser criado.
    HandleCurl();
    ~HandleCurl();

    CURL* get() const { return h_; }

  private:
    CURL* h_ = nullptr;
};

}  // namespace quorvex
