// Caminhos entre std::filesystem e QString, sempre em UTF-8 (no Windows, string() perderia os acentos).
#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string>

namespace quorvex {

inline QString texto_caminho(const std::filesystem::path& caminho) {
    const auto u8 = caminho.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(u8.data()), static_cast<qsizetype>(u8.size()));
}

inline std::filesystem::path caminho_do_texto(const QString& texto) {
    const QByteArray u8 = texto.toUtf8();
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(u8.constData()), static_cast<std::size_t>(u8.size())));
}

}  // namespace quorvex
