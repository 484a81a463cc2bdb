#include "tests/support/registro_teste.h"

#include <algorithm>

namespace quorvex::teste {

void RegistroTeste::linha(const std::string& l) {
    linhas.push_back(l);
    texto += l + "\n";
    if (ao_escrever) ao_escrever(l);
}

void RegistroTeste::console(const std::string& l) {
    linhas_console.push_back(l);
    texto += l + "\n";
}

void RegistroTeste::progresso(const Progresso& p) {
    if (ao_progredir) ao_progredir(p);
}

bool RegistroTeste::tem(const std::string& l) const {
    return std::find(linhas.begin(), linhas.end(), l) != linhas.end();
}

int RegistroTeste::com(std::initializer_list<const char*> trechos) const {
    return static_cast<int>(std::count_if(linhas.begin(), linhas.end(), [&](const std::string& l) {
        return std::all_of(trechos.begin(), trechos.end(),
                           [&](const char* t) { return l.find(t) != std::string::npos; });
    }));
}

}  // namespace quorvex::teste
