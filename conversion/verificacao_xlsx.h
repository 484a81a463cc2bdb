// Conferência de uma planilha gravada, antes de ela substituir a anterior e antes de qualquer XML ser apagado:
// o zip inteiro (diretório central, cabeçalhos locais, tamanhos e CRC) e cada parte XML bem formada.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "workfolder/erros.h"

namespace quorvex {

class ErroPlanilha : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

struct ParteXlsx {
    std::string nome;
    std::string conteudo;
};

// As partes do zip, descompactadas e conferidas (CRC e tamanho). Lança ErroPlanilha.
std::vector<ParteXlsx> ler_partes_xlsx(const std::filesystem::path& planilha);

// Lança ErroPlanilha quando o zip ou alguma parte XML (.xml, .rels) está malformado, ou falta uma parte essencial.
void verificar_xlsx(const std::filesystem::path& planilha);

}  // namespace quorvex
