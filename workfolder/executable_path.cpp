// Caminho do executável em execução, por plataforma.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace quorvex {

namespace fs = std::filesystem;

static fs::path caminho_do_executavel() {
#if defined(_WIN32)
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw ErroQuorvex("GetModuleFileNameW falhou");
        if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
#elif defined(__APPLE__)
    uint32_t tamanho = 0;
    _NSGetExecutablePath(nullptr, &tamanho);
    std::vector<char> buffer(tamanho + 1);
    if (_NSGetExecutablePath(buffer.data(), &tamanho) != 0) throw ErroQuorvex("_NSGetExecutablePath falhou");
    return fs::weakly_canonical(fs::path(buffer.data()));
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

fs::path get_base_dir() {
    return caminho_do_executavel().parent_path();
}

}  // namespace quorvex
