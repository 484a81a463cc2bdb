// Apoio comum aos alvos do libFuzzer (e à sua regressão sobre o corpus no build normal).
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "workfolder/registro.h"

namespace quorvex::fuzz {

// Os alvos não olham o log: só os invariantes.
struct RegistroMudo : Registro {
    void linha(const std::string&) override {}
    void console(const std::string&) override {}
};

// Pasta própria do processo (criada na primeira chamada, apagada na saída), esvaziada a cada entrada.
const std::filesystem::path& pasta_limpa();

// Divide em até max_partes pelo separador (0x1E, "record separator"); a última parte leva o resto.
std::vector<std::string_view> dividir(std::string_view dados, std::size_t max_partes);
inline constexpr char SEPARADOR = '\x1e';

void gravar(const std::filesystem::path& caminho, std::string_view conteudo);
std::string ler(const std::filesystem::path& caminho);

// Um invariante quebrado: mensagem no stderr e abort(), que o libFuzzer registra como achado.
[[noreturn]] void violacao(const std::string& invariante);

// Linhas e textos da coluna A da aba, lidos do sheet1.xml (entidades e xml:space já resolvidos).
struct AbaLida {
    std::size_t linhas = 0;
    std::vector<std::string> coluna_a;
};
AbaLida ler_aba(const std::filesystem::path& planilha);

// O texto do nó e de todos os seus descendentes.
std::string texto_do_no(xmlNode* no);

// O texto que o libxlsxwriter grava numa célula: controles C0 (menos \t e \n) como _xHHHH_.
std::string como_celula(std::string_view texto);

}  // namespace quorvex::fuzz
