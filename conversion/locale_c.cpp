#include "conversion/locale_c.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "workfolder/erros.h"

namespace quorvex {

#ifdef _WIN32

LocaleNumericoC::LocaleNumericoC() {
    // Com o locale por thread ligado, setlocale passa a valer só para esta thread.
    modo_anterior_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (const char* atual = std::setlocale(LC_NUMERIC, nullptr)) numerico_anterior_ = _strdup(atual);
    std::setlocale(LC_NUMERIC, "C");
}

LocaleNumericoC::~LocaleNumericoC() {
    if (numerico_anterior_ != nullptr) {
        std::setlocale(LC_NUMERIC, numerico_anterior_);
        std::free(numerico_anterior_);
    }
    if (modo_anterior_ == _DISABLE_PER_THREAD_LOCALE) _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
}

#else

LocaleNumericoC::LocaleNumericoC() {
    // Parte do locale em vigor na thread e troca só LC_NUMERIC; o resto (hora, textos) fica como estava.
    locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    if (base == static_cast<locale_t>(0)) throw ErroQuorvex("não foi possível preparar o locale numérico C");
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", base);
    if (c == static_cast<locale_t>(0)) {
        freelocale(base);
        throw ErroQuorvex("não foi possível preparar o locale numérico C");
    }
    locale_c_ = c;
    locale_anterior_ = uselocale(c);
}

LocaleNumericoC::~LocaleNumericoC() {
    uselocale(locale_anterior_);
    freelocale(locale_c_);
}

#endif

}  // namespace quorvex
