// Hora local do computador (fuso do sistema), para as mensagens e os nomes de arquivo.
#pragma once

#include <chrono>
#include <string>

namespace quorvex::api {

// "14:05"
std::string hora_minuto_local(std::chrono::system_clock::time_point quando);
// "20250131-140501"
std::string carimbo_local(std::chrono::system_clock::time_point quando);

}  // namespace quorvex::api
