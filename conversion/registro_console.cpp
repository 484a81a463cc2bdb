#include "registro_console.h"

#include <iostream>

namespace quorvex {

void RegistroConsole::linha(const std::string& texto) {
    std::cout << texto << std::endl;
    if (callback_) callback_(texto);
}

void RegistroConsole::console(const std::string& texto) {
    std::cout << texto << std::endl;
}

}  // namespace quorvex
