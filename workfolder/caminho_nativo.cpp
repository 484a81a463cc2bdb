#include "workfolder/caminho_nativo.h"

#include <stdexcept>

#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>
#endif

namespace quorvex {

namespace fs = std::filesystem;

fs::path caminho_de_utf8(const std::string& texto) {
    return fs::path(std::u8string(texto.begin(), texto.end()));
}

#ifdef _WIN32

std::wstring texto_largo(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring saida(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), saida.data(), n);
    return saida;
}

namespace {

bool so_ascii(const std::wstring& texto) {
    for (wchar_t c : texto)
        if (c == 0 || c > 0x7F) return false;
    return true;
}

std::string ascii(const std::wstring& texto) {
    return std::string(texto.begin(), texto.end());
}

// Nome curto (8.3) de uma pasta ou arquivo existente; vazio quando o sistema não o fornece.
std::wstring nome_curto(const std::wstring& longo) {
    const DWORD n = GetShortPathNameW(longo.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring curto(n, L'\0');
    const DWORD escritos = GetShortPathNameW(longo.c_str(), curto.data(), n);
    if (escritos == 0 || escritos >= n) return {};
    curto.resize(escritos);
    return curto;
}

// Texto na página ANSI só quando a volta dá o mesmo texto (sem caracteres trocados por "?" ou parecidos).
bool em_ansi_sem_perda(const std::wstring& texto, std::string& saida) {
    if (texto.empty()) return true;
    BOOL perdeu = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, texto.data(), static_cast<int>(texto.size()),
                                      nullptr, 0, nullptr, &perdeu);
    if (n <= 0 || perdeu) return false;
    std::string estreito(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, texto.data(), static_cast<int>(texto.size()), estreito.data(), n,
                        nullptr, &perdeu);
    const int m = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, estreito.data(), n, nullptr, 0);
    std::wstring volta(static_cast<std::size_t>(m > 0 ? m : 0), L'\0');
    if (m <= 0 || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, estreito.data(), n, volta.data(), m) != m ||
        volta != texto || perdeu)
        return false;
    saida = std::move(estreito);
    return true;
}

}  // namespace

std::string caminho_para_c_estreito(const fs::path& caminho) {
    const fs::path absoluto = fs::absolute(caminho).make_preferred();
    const std::wstring longo = absoluto.native();
    if (so_ascii(longo)) return ascii(longo);

    // A parte que existe vira nome curto; o restante (o arquivo ainda por criar) vai como está.
    fs::path existente = absoluto;
    fs::path restante;
    std::error_code erro;
    while (!existente.empty() && !fs::exists(existente, erro)) {
        if (existente == existente.parent_path()) break;
        restante = restante.empty() ? existente.filename() : existente.filename() / restante;
        existente = existente.parent_path();
    }
    const std::wstring curto = nome_curto(existente.native());
    if (!curto.empty()) {
        const std::wstring montado = restante.empty() ? curto : (fs::path(curto) / restante).native();
        if (so_ascii(montado)) return ascii(montado);
    }

    std::string ansi;
    if (em_ansi_sem_perda(longo, ansi)) return ansi;
    throw ErroQuorvex("o caminho " + texto_utf8(absoluto) +
                      " tem caracteres que a biblioteca não consegue abrir neste Windows (sem nomes curtos "
                      "8.3 nesta unidade); use uma pasta com nome sem acentos");
}

#else

std::string caminho_para_c_estreito(const fs::path& caminho) {
    return texto_utf8(caminho);
}

#endif

}  // namespace quorvex
