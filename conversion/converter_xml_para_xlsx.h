// Leitura das NFS-e anotadas e montagem da planilha notas_fiscais.xlsx.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "conversion/dados_nfse.h"
#include "conversion/leitor_nfse.h"
#include "conversion/planilha_nfse.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro.h"
#include "workfolder/tipo_nota.h"

namespace quorvex {

// Lê um arquivo NFS-e anotado. Devolve std::nullopt, com a linha "Erro ao processar {caminho}: {motivo}" em
// registro.console, quando o arquivo não pôde ser lido. Só arquivos comuns de até 50 MB são abertos.
std::optional<DadosNfse> extrair_dados_nfse(const std::filesystem::path& arquivo_xml, Registro& registro);

// Converte os XML de pasta_origem (padrão: a pasta de trabalho) em <pasta_base>/<arquivo_saida>.
// Cada linha do log vai uma vez para registro.linha; as falhas de leitura de cada arquivo, para registro.console.
// Devolve o caminho da planilha quando ela foi gravada e conferida (zip e partes XML bem formados); só então algum
// XML é apagado. Falha ao gravar ou conferir a planilha chega ao chamador como exceção, com os XML intactos.
// Números saem iguais qualquer que seja o locale do processo.
// pasta_base existe para testes e ferramentas; o programa usa a pasta do executável. tipo escolhe a contraparte
// da aba "Resumo" (tomador nas emitidas, prestador nas recebidas). ja_lidas traz as leituras que a execução já fez
// (o DANFSe, antes): esses arquivos não são lidos de novo.
std::optional<std::filesystem::path> converter_xmls_para_xlsx(
    const std::optional<std::filesystem::path>& pasta_origem, const std::string& arquivo_saida, Registro& registro,
    int total_esperado = 0, const std::optional<std::filesystem::path>& pasta_base = std::nullopt,
    TipoNota tipo = TipoNota::emitidas, LeiturasDaPasta* ja_lidas = nullptr);

// Converte os XML que a pessoa já tem (recebidos por e-mail, de outro sistema) em <pasta>/notas_fiscais.xlsx.
// Os arquivos da pasta só são lidos: nada é anotado, movido ou apagado. O que não é NFS-e fica de fora, com uma
// linha por arquivo. Devolve o caminho da planilha, ou std::nullopt quando não havia nota para converter. Falha
// ao gravar chega como exceção. Com resumo, as contas da aba Resumo ficam lá (quem precisa delas não relê a pasta).
std::optional<std::filesystem::path> converter_pasta_do_usuario(const std::filesystem::path& pasta, Registro& registro,
                                                                TipoNota tipo = TipoNota::emitidas,
                                                                ResumoNotas* resumo = nullptr);

}  // namespace quorvex
