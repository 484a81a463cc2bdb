#include "workfolder/cnpj.h"

namespace quorvex {

std::optional<Cnpj> Cnpj::ler(std::string_view texto) {
    std::string d;
    for (char c : texto) {
        if (c >= '0' && c <= '9')
            d += c;
        else if (c != '.' && c != '/' && c != '-')
            return std::nullopt;
    }
    if (d.size() != 14) return std::nullopt;
    return Cnpj(std::move(d));
}

std::string Cnpj::formatado() const {
    const std::string& c = digitos_;
    return c.substr(0, 2) + "." + c.substr(2, 3) + "." + c.substr(5, 3) + "/" + c.substr(8, 4) + "-" + c.substr(12, 2);
}

}  // namespace quorvex
