#include "tests/support/leitores_pdf.h"

#include <array>
#include <cstdio>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace quorvex::teste {

namespace {

std::string aspas(const std::string& texto) {
    std::string saida = "'";
    for (char c : texto) saida += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return saida + "'";
}

Saida rodar(const std::string& comando) {
    Saida saida;
#ifdef _WIN32
    (void)comando;  // os leitores são programas do Linux: no Windows nada roda
#else
    FILE* tubo = popen(comando.c_str(), "r");
    if (!tubo) return saida;
    std::array<char, 4096> bloco{};
    std::size_t lidos = 0;
    while ((lidos = std::fread(bloco.data(), 1, bloco.size(), tubo)) > 0) saida.texto.append(bloco.data(), lidos);
    const int estado = pclose(tubo);
    saida.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
#endif
    return saida;
}

}  // namespace

std::string leitores_indisponiveis() {
    std::string faltam;
    for (const char* programa : {"pdfinfo", "pdffonts", "pdftotext", "pdftoppm", "zbarimg"})
        if (rodar(std::string("command -v ") + programa + " >/dev/null 2>&1").codigo != 0)
            faltam += std::string(faltam.empty() ? "" : ", ") + programa;
    return faltam.empty() ? "" : "leitores de PDF ausentes (instale com scripts/setup): " + faltam;
}

Saida ler_pdf(const std::string& programa, const std::string& opcoes, const std::filesystem::path& pdf,
              const std::string& depois) {
    return rodar(programa + " " + opcoes + " " + aspas(pdf.string()) + " " + depois + " 2>/dev/null");
}

}  // namespace quorvex::teste
