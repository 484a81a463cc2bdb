// Locale numérico "C" só na thread que chama, enquanto o guarda existir: o libxlsxwriter escreve números (larguras,
// valores) com printf, e um LC_NUMERIC pt_BR do processo trocaria o ponto por vírgula e estragaria a planilha.
// O locale global do processo nunca muda, salvo no Windows com o msvcrt.dll (mingw-w64), que não tem locale por
// thread: lá a troca vale para o processo enquanto o guarda existe (a janela já usa LC_NUMERIC "C").
#pragma once

#include "workfolder/nao_copiavel.h"

#ifndef _WIN32
#include <locale.h>
#endif

namespace quorvex {

class LocaleNumericoC : private NaoCopiavel {
  public:
    LocaleNumericoC();
    ~LocaleNumericoC();

  private:
#ifdef _WIN32
    int modo_anterior_ = 0;              // retorno de _configthreadlocale antes do guarda
    char* numerico_anterior_ = nullptr;  // LC_NUMERIC da thread antes do guarda (cópia própria)
#else
    locale_t locale_c_;         // criado pelo guarda: o locale da thread com LC_NUMERIC "C"
    locale_t locale_anterior_;  // o da thread antes do guarda (LC_GLOBAL_LOCALE quando não havia um próprio)
#endif
};

}  // namespace quorvex
