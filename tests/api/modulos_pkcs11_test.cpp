// A procura dos módulos PKCS#11 usuais: pastas temporárias com alguns dos nomes das tabelas (e o que não é módulo ao
// lado), e a máquina de teste, onde o p11-kit e o SoftHSM2 estão instalados.
#include "api/modulos_pkcs11.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quorvex::api {
namespace {

namespace fs = std::filesystem;

struct Caso {
    const char* nome;
    bool windows;                                               // qual tabela de nomes
    std::vector<std::string> arquivos;                          // "pasta/arquivo", relativos à pasta temporária
    std::vector<std::pair<std::string, std::string>> links;     // link -> alvo (relativos), no Linux
    std::vector<std::string> pastas;                            // onde procurar, na ordem
    std::vector<std::pair<std::string, std::string>> esperado;  // "pasta/arquivo" e produto
};

TEST(ModulosPkcs11, AchaOsNomesUsuaisNaOrdemDaTabelaSemRepetir) {
    const std::vector<Caso> casos{
        {"System32 com duas DLLs de fabricante entre outras; a ordem é a da tabela, não a da pasta",
         true,
         {"System32/aetpkss1.dll", "System32/kernel32.dll", "System32/eTPKCS11.dll", "System32/eTPKCS11.dll.bak"},
         {},
         {"System32"},
         {{"System32/eTPKCS11.dll", "SafeNet Authentication Client (eToken)"},
          {"System32/aetpkss1.dll", "SafeSign Identity Client"}}},
        {"Windows sem middleware: nada", true, {"System32/kernel32.dll"}, {}, {"System32"}, {}},
        {"o OpenSC na pasta dele, depois do System32",
         true,
         {"System32/IDPrimePKCS11.dll", "OpenSC/pkcs11/opensc-pkcs11.dll"},
         {},
         {"System32", "OpenSC/pkcs11"},
         {{"System32/IDPrimePKCS11.dll", "Thales IDPrime (SafeNet Authentication Client)"},
          {"OpenSC/pkcs11/opensc-pkcs11.dll", "OpenSC"}}},
        {"pasta com o nome de um módulo não é módulo; pasta que não existe não falha",
         true,
         {"System32/eps2003csp11.dll/leia.txt"},
         {},
         {"nao-existe", "System32"},
         {}},
#ifndef _WIN32
        {"Linux: o p11-kit primeiro, o mesmo OpenSC por dois caminhos (link do Debian) uma vez só",
         false,
         {"lib/opensc-pkcs11.so", "lib/softhsm/libsofthsm2.so", "lib/libp11-kit.so.0"},
         {{"lib/pkcs11/opensc-pkcs11.so", "lib/opensc-pkcs11.so"}, {"lib/p11-kit-proxy.so", "lib/libp11-kit.so.0"}},
         {"lib", "lib/pkcs11", "lib/softhsm"},
         {{"lib/p11-kit-proxy.so", "p11-kit (módulos do sistema)"},
          {"lib/opensc-pkcs11.so", "OpenSC"},
          {"lib/softhsm/libsofthsm2.so", "SoftHSM2 (token de software)"}}},
        {"link quebrado não conta", false, {}, {{"lib/libeTPkcs11.so", "lib/sumiu.so"}}, {"lib"}, {}},
#endif
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        teste::PastaTemporaria pasta{"quorvex-modulos"};
        const fs::path& raiz = pasta.caminho();
        for (const auto& a : caso.arquivos) {
            fs::create_directories((raiz / a).parent_path());
            teste::gravar_arquivo(raiz / a, "não é uma biblioteca de verdade");
        }
        for (const auto& [link, alvo] : caso.links) {
            fs::create_directories((raiz / link).parent_path());
            fs::create_symlink(raiz / alvo, raiz / link);
        }
        std::vector<fs::path> pastas;
        for (const auto& p : caso.pastas) pastas.push_back(raiz / p);

        const auto achados =
            procurar_modulos_pkcs11(pastas, caso.windows ? nomes_de_modulos_windows() : nomes_de_modulos_linux());
        std::vector<std::pair<std::string, std::string>> obtido;
        for (const auto& m : achados)
            obtido.emplace_back(m.caminho.lexically_relative(raiz).generic_string(), m.produto);
        EXPECT_EQ(obtido, caso.esperado);
    }
}

#ifndef _WIN32
// Nesta máquina (scripts/setup instala p11-kit e softhsm2): o padrão da linha de comando vem primeiro e o SoftHSM2
// aparece uma vez, embora o Debian o ponha em dois caminhos.
TEST(ModulosPkcs11, NestaMaquinaOP11KitVemPrimeiroEOSoftHsmUmaVez) {
    if (!fs::exists("/usr/lib/softhsm/libsofthsm2.so") || !fs::exists("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"))
        GTEST_SKIP() << "p11-kit ou softhsm2 não instalados: rode scripts/setup";
    const auto achados = procurar_modulos_pkcs11();
    ASSERT_FALSE(achados.empty());
    EXPECT_EQ(achados.front().caminho.filename(), "p11-kit-proxy.so");
    int softhsm = 0;
    for (const auto& m : achados) softhsm += m.caminho.filename() == "libsofthsm2.so";
    EXPECT_EQ(softhsm, 1);
}
#endif

}  // namespace
}  // namespace quorvex::api
