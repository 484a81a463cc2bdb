#include "execucao/conclusao.h"

#include <exception>

#include "conversion/conversao_em_memoria.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/resumo_nfse.h"
#include "execucao/textos_execucao.h"

namespace quorvex {

namespace {

constexpr const char* NOME_PLANILHA = "notas_fiscais.xlsx";

void avisar_conversao(Coleta& coleta) {
    Progresso p;
    p.fase = Fase::conversao;
    p.processadas = coleta.relatorio.arquivos_baixados + coleta.relatorio.linhas_com_falha;
    p.falhas = coleta.relatorio.linhas_com_falha;
    p.total = coleta.relatorio.notas_na_fonte;
    coleta.registro.progresso(p);
}

// As linhas da conversão só no console, quando quem pediu diz a sua (o lote do escritório).
class SoNoConsole : public Registro {
  public:
    explicit SoNoConsole(Registro& r) : r_(r) {}
    void linha(const std::string& t) override { r_.console(t); }
    void console(const std::string& t) override { r_.console(t); }
    void progresso(const Progresso& p) override { r_.progresso(p); }

  private:
    Registro& r_;
};

TotaisNotas totais_do_resumo(const ResumoNotas& r) {
    TotaisNotas t;
    t.notas = static_cast<int>(r.todas.notas);
    t.rejeitadas = static_cast<int>(r.rejeitadas);
    t.em_analise_fiscal = static_cast<int>(r.em_analise_fiscal);
    t.valor_valido = r.valido.valor_servico;
    t.iss = r.valido.valor_issqn;
    for (const LinhaCompetencia& m : r.competencias) {
        t.retencoes += m.retencoes;
        t.ibs += m.ibs;
        t.cbs += m.cbs;
    }
    return t;
}

// Converte a pasta de trabalho e anuncia o resultado; cada linha do construtor vai uma vez ao registro.
void converter_e_anunciar(Coleta& coleta, LeiturasDaExecucao& leituras) {
    SoNoConsole so_no_console(coleta.registro);
    Registro& registro = coleta.pedido.conversao_so_no_console ? so_no_console : coleta.registro;
    RelatorioExecucao& relatorio = coleta.relatorio;
    ResumoNotas resumo;
    registro.linha(texto::iniciando_conversao());
    try {
        const TipoNota tipo = coleta.pedido.tipo_nota;
        relatorio.planilha =
            coleta.documentos.empty()
                ? converter_xmls_para_xlsx(coleta.pasta_xml, NOME_PLANILHA, registro, relatorio.notas_na_fonte,
                                           coleta.pedido.pasta_base, tipo, &leituras.pasta)
                : converter_documentos_para_xlsx(coleta.documentos, coleta.pedido.pasta_base / NOME_PLANILHA,
                                                 relatorio.notas_na_fonte, tipo, registro, &leituras.documentos,
                                                 &resumo);
        relatorio.totais = totais_do_resumo(resumo);
        if (relatorio.planilha) {
            for (const auto& linha : texto::planilha_gerada(*relatorio.planilha)) registro.linha(linha);
            registro.linha(texto::conversao_concluida());
        } else {
            // Divergência na contagem ou nada legível: sem planilha não há sucesso a anunciar.
            registro.linha(texto::conversao_sem_planilha());
            relatorio.com_erro = true;
        }
    } catch (const std::exception& e) {
        registro.linha(texto::erro_na_conversao(e.what()));
        relatorio.com_erro = true;
        relatorio.planilha.reset();
    }
}

}  // namespace

void concluir_execucao(Coleta& coleta, const Fonte& fonte, LeiturasDaExecucao& leituras) {
    const int arquivos = coleta.relatorio.arquivos_baixados;
    if (arquivos <= 0) {
        // A fonte respondeu e não havia nota no período: dito numa linha, para não parecer um download que falhou.
        if (coleta.relatorio.limpa() && coleta.relatorio.linhas_com_falha == 0)
            coleta.registro.linha(texto::nenhuma_nota_no_periodo(coleta.pedido.periodo));
        coleta.registro.linha(texto::nenhum_arquivo());
        return;
    }
    if (!coleta.pedido.apenas_xml) {
        avisar_conversao(coleta);
        converter_e_anunciar(coleta, leituras);
        return;
    }
    if (!coleta.pedido.planilha_pelo_chamador) coleta.registro.linha(texto::modo_apenas_xml());
    coleta.registro.linha(fonte.arquivos_sem_conversao(arquivos));
}

}  // namespace quorvex
