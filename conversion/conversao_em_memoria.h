// A planilha montada de documentos já em memória (a fonte API, a partir do acervo), sem gravar nem apagar arquivos.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/eventos_da_nota.h"
#include "conversion/leitor_nfse.h"
#include "conversion/resumo_nfse.h"
#include "workfolder/registro.h"
#include "workfolder/tipo_nota.h"

namespace quorvex {

// Uma NFS-e em memória com a situação e a competência que a anotação gravaria.
struct DocumentoNfse {
    std::string nome;  // o nome que o arquivo teria ("{chave}.xml"): vai para a coluna arquivo
    std::string xml;
    std::string situacao;
    std::string competencia;
    EventosDaNota eventos;  // os fatos dos outros eventos (colunas manifestacao, analise_fiscal, bloqueio)
};

// As mesmas linhas e a mesma planilha da conversão de uma pasta: contagem conferida com total_esperado, cada
// documento lido (com a situação e a competência dadas), planilha gravada e conferida, resumo. Devolve o caminho da
// planilha, ou nada quando nenhum documento pôde ser lido. Falha ao gravar chega como exceção. leituras, quando
// dadas, são as de ler_documentos(documentos) já feitas na execução (para o DANFSe): nada é lido de novo. resumo,
// quando dado, recebe as contas da aba Resumo.
std::optional<std::filesystem::path> converter_documentos_para_xlsx(const std::vector<DocumentoNfse>& documentos,
                                                                    const std::filesystem::path& caminho_saida,
                                                                    int total_esperado, TipoNota tipo,
                                                                    Registro& registro,
                                                                    const std::vector<LeituraNfse>* leituras = nullptr,
                                                                    ResumoNotas* resumo = nullptr);

// Lê todos os documentos nos núcleos da máquina; leituras[i] é a de documentos[i].
std::vector<LeituraNfse> ler_documentos(const std::vector<DocumentoNfse>& documentos);

}  // namespace quorvex
