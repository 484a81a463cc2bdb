#include "api/modulos_pkcs11.h"

#include <set>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#endif

namespace quorvex::api {

namespace fs = std::filesystem;

// Cada nome vem da documentação pública do produto ou de quem o distribui (a fonte, ao lado); nenhum foi conferido
// aqui com o dispositivo de verdade, só o SoftHSM2.
const std::vector<NomeDeModulo>& nomes_de_modulos_windows() {
    static const std::vector<NomeDeModulo> nomes{
        // SafeNet Authentication Client (Thales, antes Gemalto e Aladdin): C:\Windows\System32\eTPKCS11.dll
        // (PeculiarVentures/webcrypto-local#210; pdf-tools, Pkcs11 Module.Load: "Aladdin ... etpkcs11.dll").
        {"eTPKCS11.dll", "SafeNet Authentication Client (eToken)"},
        // O mesmo instalador traz a DLL dos cartões e tokens IDPrime (Nexus, "Encoding using Gemalto/SafeNet/Thales
        // middleware": "IDPrimePKCS11 DLL from SAC Installer").
        {"IDPrimePKCS11.dll", "Thales IDPrime (SafeNet Authentication Client)"},
        // SafeSign Identity Client (A.E.T. Europe): C:\Windows\System32\aetpkss1.dll (open-eid/chrome-token-signing,
        // PKCS11Path.cpp).
        {"aetpkss1.dll", "SafeSign Identity Client"},
        // Feitian ePass2003: o driver instala C:\Windows\System32\eps2003csp11.dll (OpenSC/OpenSC#2572).
        {"eps2003csp11.dll", "Feitian ePass2003"},
        // Watchdata: WDPKCS.dll em System32 ou em System32\Watchdata\Watchdata Brazil CSP v1.0 (só achado em listas
        // públicas de módulos de outros programas, como a PKCS11Tokens.java do pablo-moreira/jsign; sem manual).
        {"WDPKCS.dll", "Watchdata"},
        // OpenSC: C:\Program Files\OpenSC Project\OpenSC\pkcs11\opensc-pkcs11.dll (wiki do OpenSC, "Installing OpenSC
        // PKCS#11 Module in Firefox").
        {"opensc-pkcs11.dll", "OpenSC"},
    };
    return nomes;
}

const std::vector<NomeDeModulo>& nomes_de_modulos_linux() {
    static const std::vector<NomeDeModulo> nomes{
        // p11-kit: carrega todos os módulos registrados no sistema (é o padrão da linha de comando).
        {"p11-kit-proxy.so", "p11-kit (módulos do sistema)"},
        // OpenSC: /usr/lib/opensc-pkcs11.so (wiki do OpenSC); no Debian, em /usr/lib/<arquitetura>/.
        {"opensc-pkcs11.so", "OpenSC"},
        // SafeNet Authentication Client para Linux: /usr/lib/libeTPkcs11.so (PeculiarVentures/webcrypto-local#210).
        {"libeTPkcs11.so", "SafeNet Authentication Client (eToken)"},
        // O mesmo pacote traz libIDPrimePKCS11.so (ebuild do SAC 10.8 no Gentoo).
        {"libIDPrimePKCS11.so", "Thales IDPrime (SafeNet Authentication Client)"},
        // Watchdata para Linux: /usr/lib/watchdata/ICP/lib/libwdpkcs_icp.so (LudovicRousseau/CCID#13).
        {"libwdpkcs_icp.so", "Watchdata"},
        // SoftHSM2, o token de software (Debian: /usr/lib/softhsm/libsofthsm2.so).
        {"libsofthsm2.so", "SoftHSM2 (token de software)"},
    };
    return nomes;
}

const std::vector<NomeDeModulo>& nomes_de_modulos_usuais() {
#if defined(_WIN32)
    return nomes_de_modulos_windows();
#else
    return nomes_de_modulos_linux();
#endif
}

std::vector<fs::path> pastas_de_modulos_usuais() {
#if defined(_WIN32)
    std::vector<fs::path> pastas;
    wchar_t sistema[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        pastas.emplace_back(sistema);
        pastas.push_back(fs::path(sistema) / L"Watchdata" / L"Watchdata Brazil CSP v1.0");
    }
    if (const wchar_t* programas = _wgetenv(L"ProgramFiles"); programas != nullptr && *programas != L'\0')
        pastas.push_back(fs::path(programas) / L"OpenSC Project" / L"OpenSC" / L"pkcs11");
    return pastas;
#else
    return {"/usr/lib/x86_64-linux-gnu",
            "/usr/lib/x86_64-linux-gnu/pkcs11",
            "/usr/lib/aarch64-linux-gnu",
            "/usr/lib/aarch64-linux-gnu/pkcs11",
            "/usr/lib64",
            "/usr/lib64/pkcs11",
            "/usr/lib",
            "/usr/lib/pkcs11",
            "/usr/lib/softhsm",
            "/usr/lib/watchdata/ICP/lib",
            "/usr/local/lib"};
#endif
}

std::vector<ModuloEncontrado> procurar_modulos_pkcs11(const std::vector<fs::path>& pastas,
                                                      const std::vector<NomeDeModulo>& nomes) {
    std::vector<ModuloEncontrado> r;
    std::set<fs::path> vistos;
    for (const auto& nome : nomes) {
        for (const auto& pasta : pastas) {
            const fs::path caminho = pasta / fs::path(nome.arquivo);  // os nomes são ASCII
            std::error_code ec;
            if (!fs::is_regular_file(caminho, ec)) continue;  // segue o link; pasta ilegível conta como ausente
            fs::path real = fs::canonical(caminho, ec);
            if (ec) real = caminho;
            if (!vistos.insert(real).second) continue;
            r.push_back({caminho, nome.produto});
        }
    }
    return r;
}

std::vector<ModuloEncontrado> procurar_modulos_pkcs11() {
    return procurar_modulos_pkcs11(pastas_de_modulos_usuais(), nomes_de_modulos_usuais());
}

}  // namespace quorvex::api
