#include "conversion/conversao_em_memoria.h"

#include <algorithm>
#include <thread>

#include "conversion/formatos.h"
#include "conversion/leitor_nfse.h"
#include "conversion/planilha_nfse.h"
#include "conversion/textos_conversao.h"
#include "workfolder/em_paralelo.h"

namespace quorvex {

namespace fs = std::filesystem;

std::vector<LeituraNfse> ler_documentos(const std::vector<DocumentoNfse>& documentos) {
    std::vector<LeituraNfse> leituras(documentos.size());
    const unsigned nucleos = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    em_paralelo(
        documentos.size(), [&](std::size_t i) { leituras[i] = ler_nfse(documentos[i].xml, documentos[i].nome); },
        nucleos - 1);
    return leituras;
}

std::optional<fs::path> converter_documentos_para_xlsx(const std::vector<DocumentoNfse>& documentos,
                                                       const fs::path& caminho_saida, int total_esperado, TipoNota tipo,
                                                       Registro& registro, const std::vector<LeituraNfse>* leituras,
                                                       ResumoNotas* resumo_saida) {
    if (total_esperado > 0) registro.linha(textos::validacao_ok(static_cast<int>(documentos.size()), total_esperado));
    registro.linha(textos::encontrados(documentos.size()));
    std::vector<LeituraNfse> lidas_aqui;
    if (leituras == nullptr || leituras->size() != documentos.size()) {
        lidas_aqui = ler_documentos(documentos);
        leituras = &lidas_aqui;
    }
    std::vector<DadosNfse> notas;
    notas.reserve(documentos.size());
    for (std::size_t i = 0; i < documentos.size(); ++i) {
        const DocumentoNfse& d = documentos[i];
        const LeituraNfse& leitura = (*leituras)[i];
        registro.linha(textos::processando(i + 1, documentos.size(), d.nome));
        if (!leitura.nota) {
            registro.console("Erro ao processar " + d.nome + ": " + leitura.motivo);
            continue;
        }
        DadosNfse dados = linha_da_nota(*leitura.nota, leitura.arquivo);
        // A situação e a competência vêm dos eventos do acervo, como a anotação as gravaria.
        if (!d.situacao.empty()) dados.situacao = d.situacao;
        if (!d.competencia.empty()) dados.competencia = d.competencia;
        if (!d.eventos.vazio()) {
            dados.manifestacao = d.eventos.manifestacao;
            dados.analise_fiscal = d.eventos.analise_fiscal;
            dados.bloqueio = d.eventos.bloqueio;
        }
        notas.push_back(std::move(dados));
    }
    if (notas.empty()) {
        registro.linha(std::string(textos::NENHUM_DADO));
        return std::nullopt;
    }
    const fs::path saida = fs::absolute(caminho_saida);
    const ResumoNotas resumo = gravar_planilha_nfse(saida, std::move(notas), tipo, registro);
    registrar_resumo(saida, resumo, registro);
    if (resumo_saida != nullptr) *resumo_saida = resumo;
    for (const auto& l : textos::anuncio_planilha(formato::texto_de_caminho(saida), formato::link_de_arquivo(saida)))
        registro.linha(l);
    return saida;
}

}  // namespace quorvex
