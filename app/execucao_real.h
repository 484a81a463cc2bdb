// A execução real contra o portal, na forma que a janela recebe.
#pragma once

#include "api/cliente_api.h"
#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"

namespace quorvex {

FuncaoExecucao criar_execucao_real();

// A conversão dos XMLs de uma pasta da pessoa: a planilha na própria pasta; os arquivos dela não são alterados.
FuncaoConverterPasta criar_conversao_de_pasta();

// O endereço da API Nacional (e a AC) que a janela usa, numa execução só e no lote: a de produção; na demonstração,
// a API simulada local com a AC de teste que ela gravou.
api::OpcoesCliente opcoes_cliente_api();

// Carregador do certificado A1 para o grupo "Fonte": a execução devolvida roda pela API Nacional de produção.
// O arquivo pode ser o endereço pkcs11:… de um token (com o módulo escolhido na janela); a senha, então, é o PIN.
FuncaoCarregarCertificado criar_carregador_certificado();
// Os certificados dos tokens e cartões conectados, pelo módulo escolhido na janela.
FuncaoListarTokens criar_lista_de_tokens();
// Os módulos PKCS#11 usuais achados nesta máquina (o p11-kit primeiro, no Linux).
FuncaoModulosPkcs11 criar_lista_de_modulos();

}  // namespace quorvex
