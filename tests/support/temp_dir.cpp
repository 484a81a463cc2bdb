#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvex::teste {

namespace fs = std::filesystem;

namespace {
// Texto UTF-8 do caminho; string() no Windows passa pela página ANSI e falha com nomes não latinos.
std::string utf8(const fs::path& caminho) {
    const auto u8 = caminho.u8string();
    return std::string(u8.begin(), u8.end());
}
}  // namespace

PastaTemporaria::PastaTemporaria(const std::string& prefixo) {
    std::random_device rd;
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        fs::path p = fs::temp_directory_path() / (prefixo + "-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            caminho_ = p;
            return;
        }
    }
    throw std::runtime_error("não foi possível criar pasta temporária");
}

PastaTemporaria::~PastaTemporaria() {
    std::error_code ec;
    // Devolve a permissão de escrita antes de apagar (testes de pasta somente leitura).
    for (auto it = fs::recursive_directory_iterator(caminho_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(caminho_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(caminho_, ec);
}

void gravar_arquivo(const fs::path& caminho, const std::string& conteudo) {
    std::ofstream f(caminho, std::ios::binary);
    if (!f) throw std::runtime_error("não foi possível gravar " + utf8(caminho));
    f << conteudo;
}

std::string ler_arquivo(const fs::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw std::runtime_error("não foi possível ler " + utf8(caminho));
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> nomes_em(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& entrada : fs::directory_iterator(pasta)) nomes.push_back(utf8(entrada.path().filename()));
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

std::string substituir(std::string texto, const std::string& de, const std::string& para) {
    const auto pos = texto.find(de);
    if (pos == std::string::npos) throw std::runtime_error("trecho não encontrado na fixture: " + de);
    return texto.replace(pos, de.size(), para);
}

bool sob_o_wine() {
#ifdef _WIN32
    // O ntdll do Wine exporta wine_get_version; o do Windows, não.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace quorvex::teste
