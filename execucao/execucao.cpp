#include "execucao/execucao.h"

#include <exception>

#include "conversion/status_annotation.h"
#include "danfse/danfse.h"
#include "execucao/conclusao.h"
#include "execucao/textos_execucao.h"
#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

namespace quorvex {

void Coleta::verificar_cancelamento() const {
    if (cancelado()) throw Cancelada{};
}

Resultado<void> Coleta::anotar(const std::filesystem::path& arquivo, const std::string& situacao,
                               const std::string& competencia, const EventosDaNota& eventos) {
    try {
        anotar_xml(arquivo, situacao, competencia, eventos);
        return {};
    } catch (const ErroQuorvex& e) {
        return Resultado<void>::falha(e.what());
    }
}

void Coleta::falha_da_nota(const std::string& linha) {
    registro.linha(linha);
    relatorio.com_erro = true;
    ++relatorio.linhas_com_falha;
}

namespace {

// Como a coleta terminou, para decidir o que vem depois.
struct FimDaColeta {
    bool normal = false;             // coletar() voltou sem exceção
    bool interrompida = false;       // sem conversão: os arquivos ficam como estão
    bool navegador_perdido = false;  // fechar() não tem o que encerrar
};

void registrar(Registro& registro, const std::vector<std::string>& linhas) {
    for (const auto& l : linhas) registro.linha(l);
}

// O único lugar em que os fins anormais da coleta viram linhas e estado do relatório.
FimDaColeta coletar_tratando_fins(Fonte& fonte, Coleta& coleta) {
    FimDaColeta fim;
    RelatorioExecucao& relatorio = coleta.relatorio;
    try {
        fonte.coletar(coleta);
        fim.normal = true;
    } catch (const Cancelada&) {
        relatorio.cancelada = true;
        fim.interrompida = true;
    } catch (const FimAntecipado& antecipado) {
        coleta.registro.linha(antecipado.linha());
        relatorio.com_erro = true;
        relatorio.falha = FalhaExecucao{TipoFalha::outra, {}, antecipado.linha()};
        fim.interrompida = antecipado.pular_conversao();
    } catch (const NavegadorPerdido&) {
        // Depois de um cancelamento, o navegador que sumiu é só o fim pedido (fechar a janela encerra tudo).
        if (!coleta.cancelado()) {
            coleta.registro.linha(texto::navegador_fechado_no_meio());
            relatorio.com_erro = true;
        }
        fim.interrompida = fim.navegador_perdido = true;
    } catch (const std::exception& e) {
        // A fronteira da execução: o erro da fonte (da família ou, por descuido, não) vira a linha da fonte.
        coleta.registro.linha(fonte.linha_de_erro(e.what()));
        relatorio.com_erro = true;
        relatorio.falha = fonte.falha_da_coleta(e);
        fim.interrompida = fonte.descricao().erro_dispensa_conclusao;
    }
    if (coleta.cancelado() && !relatorio.cancelada) {
        relatorio.cancelada = true;
        fim.interrompida = true;
        fim.normal = false;
    }
    return fim;
}

// Os PDFs saem dos XMLs anotados antes da conversão, que os apaga; uma falha não muda o resto da execução.
// Cada nota é lida uma vez: as leituras ficam para a planilha.
void desenhar_danfse(Coleta& coleta, LeiturasDaExecucao& leituras) {
    const auto pasta = coleta.pedido.pasta_base / PASTA_DANFSE;
    coleta.registro.linha(texto::gerando_danfse());
    try {
        if (!coleta.documentos.empty()) leituras.documentos = ler_documentos(coleta.documentos);
        const auto r =
            coleta.documentos.empty()
                ? danfse::gerar_danfse_da_pasta(coleta.pasta_xml, pasta, coleta.registro, &leituras.pasta)
                : danfse::gerar_danfse_de_documentos(coleta.documentos, leituras.documentos, pasta, coleta.registro);
        coleta.relatorio.danfse = r.gerados > 0 ? std::optional(pasta) : std::nullopt;
        if (r.falhas > 0 || r.ignorados > 0) coleta.relatorio.com_erro = true;
    } catch (const ErroQuorvex& e) {
        coleta.registro.linha(texto::erro_no_danfse(e.what()));
        coleta.relatorio.com_erro = true;
    }
}

}  // namespace

RelatorioExecucao executar_execucao(Fonte& fonte, const PedidoExecucao& pedido, Registro& registro,
                                    const Cancelamento* cancelamento) {
    RelatorioExecucao relatorio;
    Coleta coleta(pedido, registro, cancelamento, relatorio);
    registro.linha(texto::periodo_configurado(pedido.periodo));
    try {
        fonte.abrir(coleta);
    } catch (const ErroAcervoDanificado& e) {
        // Nada foi tocado: a janela oferece a reconstrução; a linha de comando diz a opção que a faz.
        registro.linha(texto::erro_antes_da_coleta(e.what()));
        relatorio.com_erro = relatorio.acervo_danificado = true;
        relatorio.falha = FalhaExecucao{TipoFalha::acervo, {}, e.what()};
        return relatorio;
    }

    registro.linha(texto::limpando_pasta());
    registro.linha(texto::pasta_limpa(clean_xml_folder(pedido.pasta_base, registro)));
    coleta.pasta_xml = ensure_xml_folder_exists(pedido.pasta_base);
    registro.linha(texto::pasta_de_download(coleta.pasta_xml));
    fonte.iniciar(coleta);

    const FimDaColeta fim = coletar_tratando_fins(fonte, coleta);
    // O cabeçalho da conversão vem antes do fechamento do navegador, como a pessoa sempre viu.
    const bool vai_converter = fonte.descricao().anuncia_conversao_sem_arquivos || relatorio.arquivos_baixados > 0;
    if (fim.normal && !pedido.apenas_xml && vai_converter) registrar(registro, texto::cabecalho_conversao());
    fonte.fechar(coleta, fim.navegador_perdido);

    LeiturasDaExecucao leituras;
    if (pedido.danfse && !relatorio.cancelada && relatorio.arquivos_baixados > 0) desenhar_danfse(coleta, leituras);
    if (relatorio.cancelada) {
        registro.linha(texto::cancelada(relatorio.arquivos_baixados, coleta.pasta_xml));
    } else if (!fim.interrompida) {
        concluir_execucao(coleta, fonte, leituras);
    }
    return relatorio;
}

}  // namespace quorvex
