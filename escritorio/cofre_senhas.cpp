#include "escritorio/cofre_senhas.h"

#include <fstream>

#ifdef _WIN32
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// windows.h antes: aclapi.h usa os tipos dele.
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

#include "escritorio/inventario.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A lista de acesso do arquivo dá leitura a todos, aos usuários do computador, aos autenticados, aos convidados ou aos
// anônimos (ou não existe: acesso livre). Administradores e o sistema não contam: leem tudo de qualquer modo.
bool legivel_por_outros(const fs::path& arquivo) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descritor = nullptr;
    if (GetNamedSecurityInfoW(arquivo.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descritor) != ERROR_SUCCESS)
        throw ErroCofre("Não foi possível ler o arquivo de senhas: " + texto_utf8(arquivo) + ".");
    bool aberto = dacl == nullptr;
    const WELL_KNOWN_SID_TYPE amplos[] = {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid, WinBuiltinGuestsSid,
                                          WinAnonymousSid};
    for (DWORD i = 0; !aberto && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* cabecalho = static_cast<const ACE_HEADER*>(ace);
        if (cabecalho->AceType != ACCESS_ALLOWED_ACE_TYPE || (cabecalho->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        auto* permitido = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((permitido->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0) continue;
        for (const WELL_KNOWN_SID_TYPE tipo : amplos)
            if (IsWellKnownSid(&permitido->SidStart, tipo)) aberto = true;
    }
    LocalFree(descritor);
    return aberto;
}
#endif

}  // namespace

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
#ifndef _WIN32
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0)
        throw ErroCofre("Não foi possível ler o arquivo de senhas: " + texto_utf8(arquivo) + ".");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw ErroCofre("O arquivo de senhas " + texto_utf8(arquivo) +
                        " pode ser lido por outros usuários; deixe-o só seu (chmod 600) e rode de novo.");
#else
    if (legivel_por_outros(arquivo))
        throw ErroCofre("O arquivo de senhas " + texto_utf8(arquivo) +
                        " pode ser lido por outros usuários; deixe-o só seu (Propriedades > Segurança: só o seu "
                        "usuário) e rode de novo.");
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
