#include "workfolder/arquivo_privado.h"

#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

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

namespace quorvex {

namespace fs = std::filesystem;

#ifdef _WIN32
// A lista de acesso dá leitura a um grupo amplo (ou não existe); vale para o PIN e para as senhas do escritório.
// Administradores e o sistema não contam: leem tudo de qualquer modo.
bool legivel_por_outros(const fs::path& arquivo) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descritor = nullptr;
    if (GetNamedSecurityInfoW(arquivo.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descritor) != ERROR_SUCCESS)
        throw ErroQuorvex("Não foi possível ler o arquivo: " + texto_utf8(arquivo) + ".");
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
#else
bool legivel_por_outros(const fs::path& arquivo) {
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0)
        throw ErroQuorvex("Não foi possível ler o arquivo: " + texto_utf8(arquivo) + ".");
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}
#endif

}  // namespace quorvex
