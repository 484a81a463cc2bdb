#include "escritorio/cofre_senhas.h"

#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;

void apagar_senha(std::string& senha) {
    volatile char* p = senha.data();
    for (std::size_t i = 0; i < senha.size(); ++i) p[i] = 0;
    senha.clear();
}

CofreNaMemoria::~CofreNaMemoria() {
    for (auto& [cnpj, senha] : senhas_) apagar_senha(senha);
}

std::optional<std::string> CofreNaMemoria::ler(const std::string& cnpj) {
    const auto it = senhas_.find(cnpj);
    if (it == senhas_.end()) return std::nullopt;
    return it->second;
}

void CofreNaMemoria::gravar(const std::string& cnpj, const std::string& senha) {
    apagar(cnpj);
    senhas_[cnpj] = senha;
}

void CofreNaMemoria::apagar(const std::string& cnpj) {
    const auto it = senhas_.find(cnpj);
    if (it == senhas_.end()) return;
    apagar_senha(it->second);
    senhas_.erase(it);
}

std::unique_ptr<CofreNaMemoria> cofre_de_arquivo(const fs::path& arquivo) {
#ifndef _WIN32
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0)
        throw ErroCofre("Não foi possível ler o arquivo de senhas: " + texto_utf8(arquivo) + ".");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw ErroCofre("O arquivo de senhas " + texto_utf8(arquivo) +
                        " pode ser lido por outros usuários; deixe-o só seu (chmod 600) e rode de novo.");
#endif
    std::ifstream f(arquivo, std::ios::binary);
    if (!f) throw ErroCofre("Não foi possível ler o arquivo de senhas: " + texto_utf8(arquivo) + ".");
    auto cofre = std::make_unique<CofreNaMemoria>();
    std::string linha;
    int numero = 0;
    while (std::getline(f, linha)) {
        ++numero;
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.empty() || linha[0] == '#') continue;
        const auto sep = linha.find(';');
        const auto cnpj = sep == std::string::npos ? std::nullopt : Cnpj::ler(linha.substr(0, sep));
        if (!cnpj) {
            apagar_senha(linha);
            throw ErroCofre("Linha " + std::to_string(numero) +
                            " do arquivo de senhas não está no formato CNPJ;senha.");
        }
        std::string senha = linha.substr(sep + 1);
        cofre->gravar(cnpj->digitos(), senha);
        apagar_senha(senha);
        apagar_senha(linha);
    }
    return cofre;
}

}  // namespace quorvex::escritorio
