// Os módulos PKCS#11 (a biblioteca do fabricante do token ou cartão) que estão nesta máquina, procurados por uma lista
// curta de nomes de arquivo usuais em pastas conhecidas. No Windows não há módulo padrão: a DLL do fabricante fica em
// System32 (ou na pasta do programa dele); no Linux o p11-kit-proxy.so vem primeiro (carrega todos os registrados).
// Só procura arquivos: não carrega nenhum módulo.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::api {

// Um nome de arquivo usual e o produto que o instala.
struct NomeDeModulo {
    const char* arquivo;
    const char* produto;
};

struct ModuloEncontrado {
    std::filesystem::path caminho;
    std::string produto;  // "SafeNet Authentication Client (eToken)"
};

// Os nomes usuais de cada plataforma, na ordem em que a lista da janela os mostra.
const std::vector<NomeDeModulo>& nomes_de_modulos_windows();
const std::vector<NomeDeModulo>& nomes_de_modulos_linux();
// Os desta plataforma e as pastas onde eles costumam ficar (no Windows, System32 e a pasta do OpenSC).
const std::vector<NomeDeModulo>& nomes_de_modulos_usuais();
std::vector<std::filesystem::path> pastas_de_modulos_usuais();

// Os arquivos da tabela que existem nas pastas: na ordem da tabela (e, para um mesmo nome, na ordem das pastas),
// sem repetir o mesmo arquivo visto por dois caminhos (links simbólicos do Debian).
std::vector<ModuloEncontrado> procurar_modulos_pkcs11(const std::vector<std::filesystem::path>& pastas,
                                                      const std::vector<NomeDeModulo>& nomes);
// Os desta máquina.
std::vector<ModuloEncontrado> procurar_modulos_pkcs11();

}  // namespace quorvex::api
