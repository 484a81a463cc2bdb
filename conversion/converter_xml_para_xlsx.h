// Leitura das NFS-e anotadas e montagem da planilha notas_fiscais.xlsx.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "workfolder/path_helper.h"
#include "workfolder/registro.h"

namespace quorvex {

// Um registro por nota; a ordem dos campos é a ordem das colunas da planilha.
struct DadosNfse {
    std::string arquivo;
    std::string numero_nfse;
    std::string situacao;
    std::string competencia;
    std::string data_emissao;
    std::string data_processamento;
    std::string cnpj_emitente;
    std::string nome_emitente;
    std::string cnpj_tomador;
    std::string nome_tomador;
    std::string inscricao_municipal_tomador;
    std::string cidade_prestacao;
    std::string descricao_servico;
    double valor_servico = 0.0;
    double base_calculo = 0.0;
    double aliquota = 0.0;
    double valor_issqn = 0.0;
    double valor_total_retencao = 0.0;
    double valor_liquido = 0.0;
    std::string codigo_servico_nacional;
    std::string codigo_servico_municipal;
    std::string status;
};

// Lê um arquivo NFS-e anotado. Devolve std::nullopt, com a linha "Erro ao processar {caminho}: {motivo}" em
// registro.console, quando o arquivo não pôde ser lido. Só arquivos comuns de até 50 MB são abertos.
std::optional<DadosNfse> extrair_dados_nfse(const std::filesystem::path& arquivo_xml, Registro& registro);

// Converte os XML de pasta_origem (padrão: a pasta de trabalho) em <pasta_base>/<arquivo_saida>.
// Cada linha do log vai uma vez para registro.linha; as falhas de leitura de cada arquivo, para registro.console.
// Devolve o caminho da planilha quando ela foi gravada e conferida (zip e partes XML bem formados); só então algum
// XML é apagado. Falha ao gravar ou conferir a planilha chega ao chamador como exceção, com os XML intactos.
// Números saem iguais qualquer que seja o locale do processo.
// pasta_base existe para testes e ferramentas; o programa usa a pasta do executável.
std::optional<std::filesystem::path> converter_xmls_para_xlsx(
    const std::optional<std::filesystem::path>& pasta_origem, const std::string& arquivo_saida, Registro& registro,
    int total_esperado = 0, const std::optional<std::filesystem::path>& pasta_base = std::nullopt);

}  // namespace quorvex
