#include "conversion/pasta_de_notas.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "workfolder/em_paralelo.h"
#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;

std::vector<EntradaXml> listar_xml(const fs::path& pasta) {
    std::vector<EntradaXml> entradas;
    const auto compartilhada = std::make_shared<const fs::path>(pasta);
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!tem_extensao_xml(it->path())) continue;
        std::error_code erro_tipo;
        entradas.push_back(
            {compartilhada, it->path().filename().native(), it->is_directory(erro_tipo) && !it->is_symlink(erro_tipo)});
    }
    return entradas;
}

void ler_entradas(const std::vector<EntradaXml>& entradas,
                  const std::function<void(std::size_t, LeituraNfse&&)>& receber, LeiturasDaPasta* ja_lidas) {
    // A leitura de um arquivo não lança: só falta de memória chega ao chamador. Cada entrada é de uma thread só, e o
    // mapa não muda de forma: buscar e esvaziar valores diferentes em paralelo é seguro.
    const unsigned nucleos = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    em_paralelo(
        entradas.size(),
        [&](std::size_t i) {
            if (ja_lidas != nullptr && !entradas[i].eh_pasta) {
                const auto achada = ja_lidas->find(fs::path(entradas[i].nome));
                if (achada != ja_lidas->end()) return receber(i, std::move(achada->second));
            }
            receber(i, ler_nfse_de_arquivo(entradas[i].caminho()));
        },
        nucleos - 1);
}

std::vector<LeituraNfse> ler_entradas(const std::vector<EntradaXml>& entradas) {
    std::vector<LeituraNfse> leituras(entradas.size());
    ler_entradas(entradas, [&](std::size_t i, LeituraNfse&& leitura) { leituras[i] = std::move(leitura); });
    return leituras;
}

bool remover_arquivo(const EntradaXml& entrada, std::string& erro) {
    std::error_code ec;
    if (entrada.eh_pasta) {
        erro = std::make_error_code(std::errc::is_a_directory).message();
        return false;
    }
    if (!fs::remove(entrada.caminho(), ec)) {
        erro = (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message();
        return false;
    }
    return true;
}

std::vector<std::string> remover_arquivos(const std::vector<EntradaXml>& entradas, const std::vector<bool>& manter) {
    std::vector<std::string> erros(entradas.size());
    // Threads que esperam pelo disco: mais que os núcleos.
    em_paralelo(
        entradas.size(),
        [&](std::size_t i) {
            if (!manter[i] && !remover_arquivo(entradas[i], erros[i]) && erros[i].empty())
                erros[i] = "erro desconhecido";
        },
        7);
    return erros;
}

}  // namespace quorvex
