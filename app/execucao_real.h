// A execução real contra o portal, na forma que a janela recebe.
#pragma once

#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"

namespace quorvex {

FuncaoExecucao criar_execucao_real();

// A conversão dos XMLs de uma pasta da pessoa: a planilha na própria pasta; os arquivos dela não são alterados.
FuncaoConverterPasta criar_conversao_de_pasta();

// Carregador do certificado A1 para o grupo "Fonte": a execução devolvida roda pela API Nacional de produção.
FuncaoCarregarCertificado criar_carregador_certificado();

}  // namespace quorvex
