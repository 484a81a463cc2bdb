#include "workfolder/registro_saida.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <system_error>
#include <vector>

#include "workfolder/path_helper.h"
#include "workfolder/textos_workfolder.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

std::tm hora_local(std::chrono::system_clock::time_point instante) {
    const std::time_t t = std::chrono::system_clock::to_time_t(instante);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

bool eh_log_de_execucao(const std::string& nome) {
    return nome.rfind("execucao-", 0) == 0 && nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".txt") == 0;
}

// Apaga os logs de execução mais antigos (o nome tem a data e a hora, então a ordem do nome é a do tempo).
void manter_mais_novos(const fs::path& pasta, std::size_t quantos) {
    std::vector<fs::path> logs;
    std::error_code ec;
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
        if (eh_log_de_execucao(texto_utf8(it->path().filename())) && it->is_regular_file(ec))
            logs.push_back(it->path());
    if (logs.size() <= quantos) return;
    std::sort(logs.begin(), logs.end());
    for (std::size_t i = 0; i + quantos < logs.size(); ++i) fs::remove(logs[i], ec);
}

}  // namespace

void RegistroSaidaPadrao::linha(const std::string& texto) {
    std::cout << texto << std::endl;
}

void RegistroSaidaPadrao::console(const std::string& texto) {
    std::cout << texto << std::endl;
}

std::string carimbo_hora(std::chrono::system_clock::time_point instante) {
    const std::tm local = hora_local(instante);
    char hora[16] = {};
    std::strftime(hora, sizeof hora, "[%H:%M:%S] ", &local);
    return hora;
}

RegistroEmArquivo::RegistroEmArquivo(Registro& destino, const fs::path& pasta_base,
                                     std::chrono::system_clock::time_point inicio)
    : destino_(destino) {
    const fs::path pasta = pasta_base / "logs";
    const std::tm local = hora_local(inicio);
    char nome[40] = {};
    std::strftime(nome, sizeof nome, "execucao-%Y%m%d-%H%M%S", &local);
    std::error_code ec;
    fs::create_directories(pasta, ec);
    fs::path caminho = pasta / (std::string(nome) + ".txt");
    // Duas execuções no mesmo segundo não dividem o arquivo.
    for (int n = 2; fs::exists(caminho, ec) && n < 100; ++n)
        caminho = pasta / (std::string(nome) + "-" + std::to_string(n) + ".txt");
    if (!ec) arquivo_.open(caminho, std::ios::binary | std::ios::trunc);
    if (ec || !arquivo_) {
        falhou_ = true;
        destino_.linha(texto_pasta::log_nao_criado(texto_utf8(pasta), ec ? texto_sistema::erro(ec) : std::string()));
        return;
    }
    caminho_ = caminho;
    manter_mais_novos(pasta, ARQUIVOS_MANTIDOS);
}

void RegistroEmArquivo::linha(const std::string& texto) {
    destino_.linha(texto);
    gravar(texto);
}

void RegistroEmArquivo::console(const std::string& texto) {
    destino_.console(texto);
    gravar(texto);
}

void RegistroEmArquivo::gravar(const std::string& texto) {
    if (falhou_) return;
    arquivo_ << carimbo_hora(std::chrono::system_clock::now()) << texto << '\n';
    arquivo_.flush();
    if (!arquivo_) {
        falhou_ = true;
        destino_.linha(texto_pasta::log_interrompido(texto_utf8(*caminho_)));
    }
}

}  // namespace quorvex
