// O cofre do sistema no Windows: o Gerenciador de Credenciais do usuário (API wincred), uma credencial genérica por
// CNPJ. Usado quando o pacote não traz o QtKeychain; as chamadas são síncronas, sem laço de eventos.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// windows.h antes: wincred.h usa os tipos dele.
#include <wincred.h>

#include <string>
#include <vector>

#include "escritorio/cofre_senhas.h"
#include "workfolder/caminho_nativo.h"

namespace quorvex::escritorio {

namespace {

// Nome da credencial: o serviço e o CNPJ, como aparecem no Gerenciador de Credenciais.
std::wstring alvo(const std::string& cnpj) {
    return texto_largo(std::string(SERVICO_COFRE) + ": " + cnpj);
}

[[noreturn]] void falhar(const char* acao, DWORD codigo) {
    throw ErroCofre(std::string("Cofre de credenciais do sistema: não foi possível ") + acao +
                    " a senha no Gerenciador de Credenciais (erro " + std::to_string(codigo) + ")");
}

class CofreDoWindows : public CofreSenhas {
  public:
    std::optional<std::string> ler(const std::string& cnpj) override {
        PCREDENTIALW credencial = nullptr;
        if (!CredReadW(alvo(cnpj).c_str(), CRED_TYPE_GENERIC, 0, &credencial)) {
            const DWORD codigo = GetLastError();
            if (codigo == ERROR_NOT_FOUND) return std::nullopt;
            falhar("ler", codigo);
        }
        std::string senha(reinterpret_cast<const char*>(credencial->CredentialBlob), credencial->CredentialBlobSize);
        SecureZeroMemory(credencial->CredentialBlob, credencial->CredentialBlobSize);
        CredFree(credencial);
        return senha;
    }

    void gravar(const std::string& cnpj, const std::string& senha) override {
        if (senha.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
            throw ErroCofre(
                "Cofre de credenciais do sistema: a senha é longa demais para o Gerenciador de Credenciais");
        std::wstring nome = alvo(cnpj);
        std::wstring usuario = texto_largo(cnpj);
        std::vector<BYTE> dados(senha.begin(), senha.end());
        CREDENTIALW credencial{};
        credencial.Type = CRED_TYPE_GENERIC;
        credencial.TargetName = nome.data();
        credencial.UserName = usuario.data();
        credencial.CredentialBlobSize = static_cast<DWORD>(dados.size());
        credencial.CredentialBlob = dados.data();
        // Só nesta máquina, para este usuário: a senha não viaja com um perfil móvel.
        credencial.Persist = CRED_PERSIST_LOCAL_MACHINE;
        const BOOL ok = CredWriteW(&credencial, 0);
        const DWORD codigo = ok ? 0 : GetLastError();
        SecureZeroMemory(dados.data(), dados.size());
        if (!ok) falhar("gravar", codigo);
    }

    void apagar(const std::string& cnpj) override {
        if (CredDeleteW(alvo(cnpj).c_str(), CRED_TYPE_GENERIC, 0)) return;
        const DWORD codigo = GetLastError();
        if (codigo != ERROR_NOT_FOUND) falhar("apagar", codigo);
    }
};

}  // namespace

std::unique_ptr<CofreSenhas> abrir_cofre_do_sistema(std::string& motivo) {
    return cofre_que_responde(std::make_unique<CofreDoWindows>(), motivo);
}

}  // namespace quorvex::escritorio
