#include "conversion/pasta_de_notas.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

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
                  const std::function<void(std::size_t, LeituraNfse&&)>& receber) {
    std::atomic<std::size_t> proxima{0};
    std::exception_ptr falha;
    std::atomic<bool> falhou{false};
    auto trabalhar = [&] {
        try {
            for (std::size_t i; !falhou && (i = proxima++) < entradas.size();)
                receber(i, ler_nfse_de_arquivo(entradas[i].caminho()));
        } catch (...) {  // só falta de memória chega aqui: a leitura de um arquivo não lança
            if (!falhou.exchange(true)) falha = std::current_exception();
        }
    };
    // Poucos arquivos não pagam o custo das threads.
    const unsigned nucleos = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const unsigned extras = entradas.size() < 64 ? 0 : nucleos - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < extras; ++t) threads.emplace_back(trabalhar);
    trabalhar();
    for (std::thread& t : threads) t.join();
    if (falha) std::rethrow_exception(falha);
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
    std::atomic<std::size_t> proxima{0};
    std::exception_ptr falha;
    std::atomic<bool> falhou{false};
    auto trabalhar = [&] {
        try {
            for (std::size_t i; !falhou && (i = proxima++) < entradas.size();)
                if (!manter[i] && !remover_arquivo(entradas[i], erros[i]) && erros[i].empty())
                    erros[i] = "erro desconhecido";
        } catch (...) {  // só falta de memória chega aqui
            if (!falhou.exchange(true)) falha = std::current_exception();
        }
    };
    // Threads que esperam pelo disco: mais que os núcleos; poucos arquivos, nenhuma.
    const unsigned extras = entradas.size() < 64 ? 0 : 7;
    std::vector<std::thread> threads;
    try {
        for (unsigned t = 0; t < extras; ++t) threads.emplace_back(trabalhar);
    } catch (const std::system_error&) {  // sem threads novas, a thread que chama faz o resto sozinha
    }
    trabalhar();
    for (std::thread& t : threads) t.join();
    if (falha) std::rethrow_exception(falha);
    return erros;
}

}  // namespace quorvex
