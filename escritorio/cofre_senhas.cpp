#include "escritorio/cofre_senhas.h"

#include <fstream>

#include "escritorio/inventario.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/arquivo_privado.h"
#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;

void apagar_senha(std::string& senha) {
    volatile char* p = senha.data();
    for (std::size_t i = 0; i < senha.size(); ++i) p[i] = 0;
    senha.clear();
}

std::unique_ptr<CofreSenhas> cofre_que_responde(std::unique_ptr<CofreSenhas> cofre, std::string& motivo) {
    try {
        // Uma chave que nunca existe: "não encontrada" prova que o cofre responde.
        cofre->ler("00000000000000");
        return cofre;
    } catch (const ErroCofre& erro) {
        std::string detalhe = erro.what();
        if (const auto p = detalhe.find(": "); p != std::string::npos) detalhe.erase(0, p + 2);
        motivo = texto_escritorio::sem_cofre_do_sistema(detalhe);
        return nullptr;
    }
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
    // A mesma conferência do arquivo do PIN (workfolder/arquivo_privado): um arquivo que outros leem é recusado.
    bool aberto = false;
    try {
        aberto = legivel_por_outros(arquivo);
    } catch (const ErroQuorvex&) {
        throw ErroCofre("Não foi possível ler o arquivo de senhas: " + texto_utf8(arquivo) + ".");
    }
    if (aberto)
        throw ErroCofre("O arquivo de senhas " + texto_utf8(arquivo) +
#ifdef _WIN32
                        " pode ser lido por outros usuários; deixe-o só seu (Propriedades > Segurança: só o seu "
                        "usuário) e rode de novo.");
#else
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
        // CNPJ ou CPF do certificado próprio da empresa, ou "escritorio" para o certificado do escritório.
        const std::string chave = sep == std::string::npos ? std::string() : linha.substr(0, sep);
        const auto inscricao = Inscricao::ler(chave);
        if (!inscricao && chave != CHAVE_COFRE_ESCRITORIO) {
            apagar_senha(linha);
            throw ErroCofre("Linha " + std::to_string(numero) +
                            " do arquivo de senhas não está no formato CNPJ;senha (ou escritorio;senha).");
        }
        std::string senha = linha.substr(sep + 1);
        cofre->gravar(inscricao ? inscricao->valor() : chave, senha);
        apagar_senha(senha);
        apagar_senha(linha);
    }
    return cofre;
}

}  // namespace quorvex::escritorio
