// A execução real contra o portal, na forma que a janela recebe.
#pragma once

#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"

namespace quorvex {

FuncaoExecucao criar_execucao_real();

// A conversão dos XMLs de uma pasta da pessoa: a planilha na própria pasta; os arquivos dela não são alterados.
FuncaoConverterPasta criar_conversao_de_pasta();

// Carregador do certificado A1 para o grupo "Fonte": a execução devolvida roda pela API Nacional de produção.
// O arquivo pode ser o endereço pkcs11:… de um token (módulo padrão do sistema); a senha, então, é o PIN.
FuncaoCarregarCertificado criar_carregador_certificado();
// Os certificados dos tokens e cartões conectados, pelo módulo padrão (p11-kit no Linux).
FuncaoListarTokens criar_lista_de_tokens();

}  // namespace quorvex
