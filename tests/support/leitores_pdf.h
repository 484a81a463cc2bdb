// Leitores independentes de PDF para os testes: pdfinfo, pdffonts, pdftotext, pdftoppm (poppler-utils) e zbarimg
// (zbar-tools). Um leitor que falta faz o teste falhar com o motivo; sob o Wine (sem esses programas) o teste é
// pulado, com o motivo.
#pragma once

#include <filesystem>
#include <string>

namespace quorvex::teste {

struct Saida {
    int codigo = -1;
    std::string texto;  // saída padrão
};

// Motivo para não rodar os leitores ("" quando todos existem).
std::string leitores_indisponiveis();

// Roda um leitor com o PDF (caminho entre aspas simples) e devolve o código e a saída padrão.
Saida ler_pdf(const std::string& programa, const std::string& opcoes, const std::filesystem::path& pdf,
              const std::string& depois = "");

}  // namespace quorvex::teste
