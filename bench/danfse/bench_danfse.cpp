// Medição: 1.000 DANFSe (XMLs com chaves diferentes numa pasta, PDFs em outra): tempo total e tamanho mediano.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "danfse/danfse.h"

namespace fs = std::filesystem;

// Fills a folder with copies of one fixture XML that differ only in the key, times a single
// gerar_danfse_da_pasta call over it, then reads the PDF sizes back from the output folder.
// Writing the inputs and measuring the sizes stay outside the timed span. The exit code is 0 only
// when nothing failed and the PDF count equals the requested total.
int main(int argc, char** argv) {
    const int total = argc > 1 ? std::stoi(argv[1]) : 1000;
    std::ifstream entrada(QUORVEX_FIXTURE, std::ios::binary);
    std::stringstream conteudo;
    conteudo << entrada.rdbuf();
    const std::string modelo = conteudo.str();
    const std::string chave = "35503082211222333000181000000000000125010000000002";

    const fs::path raiz = fs::temp_directory_path() / "quorvex_bench_danfse";
    // The folder name is fixed, so leftovers from an interrupted run would otherwise enter the
    // size list.
    fs::remove_all(raiz);
    fs::create_directories(raiz / "xml");
    for (int i = 0; i < total; ++i) {
        // Keeps the first 40 characters and appends ten digits: i = 7 ends in 1000000007.
        std::string xml = modelo, nova = chave.substr(0, 40) + std::to_string(1000000000 + i);
        // The fixture must contain chave, since replace throws on npos.
        xml.replace(xml.find(chave), chave.size(), nova);
        std::ofstream(raiz / "xml" / (std::to_string(i) + ".xml"), std::ios::binary) << xml;
    }
    quorvex::RegistroPorFuncoes registro([](const std::string&) {});
    const auto inicio = std::chrono::steady_clock::now();
    const auto resultado = quorvex::danfse::gerar_danfse_da_pasta(raiz / "xml", raiz / "pdf", registro);
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();

    std::vector<std::uintmax_t> tamanhos;
    for (const auto& pdf : fs::directory_iterator(raiz / "pdf")) tamanhos.push_back(pdf.file_size());
    std::sort(tamanhos.begin(), tamanhos.end());
    const auto mediana = tamanhos.empty() ? 0 : tamanhos[tamanhos.size() / 2];
    std::cout << "DANFSe: " << resultado.gerados << " PDFs em " << segundos << " s ("
              << (resultado.gerados ? segundos * 1000 / resultado.gerados : 0) << " ms por PDF); tamanho mediano "
              << mediana / 1024.0 << " KB; falhas " << resultado.falhas << "\n";
    fs::remove_all(raiz);
    return resultado.falhas == 0 && resultado.gerados == total ? 0 : 1;
}
