// Um caminho só para as opções da linha de comando: a tabela das opções de cada modo e as conferências comuns às
// execuções de uma empresa (tipo, período, modos), com as mesmas mensagens pelo portal e pela API.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "execucao/pedido.h"

namespace quorvex::cli {

// As opções com valor gravam o texto no destino; os sinais ligam o bool; as repetidas acrescentam um valor a cada vez
// (--empresa A --empresa B); as de lista levam os valores que vêm até a próxima opção (--empresa-adicionar-cnpj A B).
// O que não está na tabela é ErroUso.
struct TabelaOpcoes {
    std::vector<std::pair<std::string, std::string*>> com_valor;
    std::vector<std::pair<std::string, bool*>> sinais;
    std::vector<std::pair<std::string, std::vector<std::string>*>> repetidas;
    std::vector<std::pair<std::string, std::vector<std::string>*>> com_lista;
};
void ler_opcoes(const std::vector<std::string>& args, const TabelaOpcoes& tabela);

// O que toda execução de uma empresa recebe, como a pessoa escreveu.
struct EscolhasExecucao {
    std::string tipo, inicio, fim, periodo_por = "emissao";
    bool apenas_xml = false, danfse = false;
};
// Põe --tipo, --inicio, --fim, --apenas-xml e --danfse na tabela; --periodo-por só quando a fonte o entende.
void registrar_escolhas(TabelaOpcoes& tabela, EscolhasExecucao& escolhas, bool com_criterio);
// O pedido conferido (ErroUso diz o que está errado), na pasta do programa.
PedidoExecucao montar_pedido(const EscolhasExecucao& escolhas);

// Um número maior ou igual a zero ("0,5" não: o ponto decimal, como em qualquer linha de comando).
double ler_escala(const std::string& texto, const std::string& opcao);

}  // namespace quorvex::cli
