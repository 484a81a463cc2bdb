// Regressão sem o libFuzzer (build normal e sanitize): passa cada arquivo das pastas do corpus pelo alvo, uma vez.
// Um invariante quebrado aborta o processo, e o CTest registra a falha.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> entradas;
    for (int i = 1; i < argc; ++i) {
        const fs::path caminho = argv[i];
        if (fs::is_directory(caminho)) {
            for (const auto& e : fs::directory_iterator(caminho))
                if (e.is_regular_file()) entradas.push_back(e.path());
        } else {
            entradas.push_back(caminho);
        }
    }
    std::sort(entradas.begin(), entradas.end());
    if (entradas.empty()) {
        std::fprintf(stderr, "nenhuma entrada no corpus\n");
        return 1;
    }
    for (const fs::path& entrada : entradas) {
        std::ifstream arquivo(entrada, std::ios::binary);
        const std::string dados((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
        std::printf("%s\n", entrada.filename().string().c_str());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(dados.data()), dados.size());
    }
    std::printf("%zu entrada(s) executada(s) sem achado\n", entradas.size());
    return 0;
}
