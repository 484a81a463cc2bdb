/*
 * Formats a time point as local-time text, with both public functions sharing one conversion and
 * one two-digit padder.
 */
#include "api/hora_local.h"

#include <ctime>

namespace quorvex::api {

namespace {

std::tm local(std::chrono::system_clock::time_point quando) {
    const std::time_t t = std::chrono::system_clock::to_time_t(quando);
    std::tm r{};
#ifdef _WIN32
    localtime_s(&r, &t);
#else
    localtime_r(&t, &r);
#endif
    return r;
}

// Keeps the last two decimal digits: 5 gives "05", 123 gives "23".
std::string dois(int n) {
    return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

std::string hora_minuto_local(std::chrono::system_clock::time_point quando) {
    const std::tm t = local(quando);
    return dois(t.tm_hour) + ":" + dois(t.tm_min);
}

std::string carimbo_local(std::chrono::system_clock::time_point quando) {
    const std::tm t = local(quando);
    // tm counts years from 1900 and months from 0, so 125 and 0 become "202501".
    return std::to_string(t.tm_year + 1900) + dois(t.tm_mon + 1) + dois(t.tm_mday) + "-" + dois(t.tm_hour) +
           dois(t.tm_min) + dois(t.tm_sec);
}

}  // namespace quorvex::api
