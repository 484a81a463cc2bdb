#include "escritorio/resumo_lote.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>

#include "api/certificado.h"
#include "conversion/erros_xlsx.h"
#include "conversion/gravacao_com_troca.h"
#include "conversion/locale_c.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/erros.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;

namespace {

struct LiberaWorkbook {
    void operator()(lxw_workbook* w) const noexcept { workbook_close(w); }
};

void verificar(lxw_error erro, const char* o_que) {
    const int erro_do_sistema = errno;
    if (erro != LXW_NO_ERROR) throw ErroQuorvex(std::string(o_que) + ": " + descrever_erro_xlsx(erro, erro_do_sistema));
}

// As contas dos eventos (rejeitadas, em análise fiscal) vêm depois das colunas de sempre.
const char* const COLUNAS[] = {"CNPJ",
                               "Empresa",
                               "Tipo",
                               "Notas",
                               "Geradas",
                               "Canceladas",
                               "Substituídas",
                               "Valor dos serviços válidos",
                               "ISS",
                               "Retenções",
                               "IBS",
                               "CBS",
                               "NSUs pendentes",
                               "Resultado",
                               "Motivo",
                               "Certificado válido até",
                               "Rejeitadas",
                               "Cancelamento em análise fiscal"};
constexpr double LARGURAS[] = {20, 36, 11, 8, 9, 11, 13, 24, 14, 14, 12, 12, 15, 12, 60, 24, 11, 29};

void gravar_livro(const fs::path& arquivo, const std::vector<LinhaLote>& linhas) {
    LocaleNumericoC locale_c;
    const SilencioStderr silencio;  // as linhas [ERROR] em inglês da biblioteca; a falha chega traduzida
    const std::string nome = caminho_para_c_estreito(arquivo);
    std::unique_ptr<lxw_workbook, LiberaWorkbook> livro(workbook_new(nome.c_str()));
    if (!livro) throw ErroQuorvex("não foi possível criar a planilha do lote");
    lxw_format* negrito = workbook_add_format(livro.get());
    format_set_bold(negrito);
    lxw_format* moeda = workbook_add_format(livro.get());
    format_set_num_format(moeda, "#,##0.00");
    lxw_worksheet* aba = workbook_add_worksheet(livro.get(), "Empresas");
    if (aba == nullptr) throw ErroQuorvex("não foi possível criar a aba \"Empresas\"");
    for (lxw_col_t c = 0; c < std::size(COLUNAS); ++c) {
        verificar(worksheet_set_column(aba, c, c, LARGURAS[c], nullptr), "largura de coluna");
        verificar(worksheet_write_string(aba, 0, c, COLUNAS[c], negrito), "cabeçalho");
    }
    lxw_row_t r = 1;
    for (const LinhaLote& l : linhas) {
        auto texto = [&](lxw_col_t c, const std::string& t) {
            verificar(worksheet_write_string(aba, r, c, t.c_str(), nullptr), "célula");
        };
        auto numero = [&](lxw_col_t c, double v, lxw_format* f) {
            verificar(worksheet_write_number(aba, r, c, v, f), "célula");
        };
        texto(0, api::formatar_inscricao(l.cnpj));
        texto(1, l.nome);
        texto(2, nome_tipo_nota(l.tipo));
        numero(3, l.notas, nullptr);
        numero(4, l.geradas, nullptr);
        numero(5, l.canceladas, nullptr);
        numero(6, l.substituidas, nullptr);
        numero(7, l.valor_valido, moeda);
        numero(8, l.iss, moeda);
        numero(9, l.retencoes, moeda);
        numero(10, l.ibs, moeda);
        numero(11, l.cbs, moeda);
        numero(12, l.pendentes, nullptr);
        texto(13, nome_resultado(l.resultado));
        texto(14, l.motivo);
        texto(15, l.validade);
        numero(16, l.rejeitadas, nullptr);
        numero(17, l.em_analise_fiscal, nullptr);
        ++r;
    }
    verificar(worksheet_autofilter(aba, 0, 0, r - 1, std::size(COLUNAS) - 1), "filtro");
    worksheet_freeze_panes(aba, 1, 0);
    errno = 0;
    verificar(workbook_close(livro.release()), "gravação da planilha do lote");
}

}  // namespace

std::string valor_br(double valor) {
    const long long centavos = std::llround(std::fabs(valor) * 100);
    std::string inteiro = std::to_string(centavos / 100);
    for (int i = static_cast<int>(inteiro.size()) - 3; i > 0; i -= 3) inteiro.insert(static_cast<std::size_t>(i), ".");
    const long long resto = centavos % 100;
    return (valor < 0 && centavos > 0 ? "-" : "") + inteiro + "," + (resto < 10 ? "0" : "") + std::to_string(resto);
}

void gravar_resumo_lote(const fs::path& destino, const std::vector<LinhaLote>& linhas) {
    gravar_com_troca(destino, [&](const fs::path& temporario) { gravar_livro(temporario, linhas); });
}

std::vector<std::string> totais_do_lote(const std::vector<LinhaLote>& linhas) {
    std::set<std::string> empresas, concluidas, pendentes, canceladas, falharam;
    LinhaLote soma;
    for (const LinhaLote& l : linhas) {
        empresas.insert(l.cnpj);
        soma.notas += l.notas;
        soma.geradas += l.geradas;
        soma.canceladas += l.canceladas;
        soma.substituidas += l.substituidas;
        soma.valor_valido += l.valor_valido;
        soma.iss += l.iss;
        soma.retencoes += l.retencoes;
        soma.ibs += l.ibs;
        soma.cbs += l.cbs;
        if (l.tipo == TipoNota::emitidas) soma.pendentes += l.pendentes;  // o mesmo acervo nas duas linhas
    }
    // O pior resultado de cada CNPJ decide em que grupo ele conta.
    for (const std::string& cnpj : empresas) {
        Resultado pior = Resultado::concluida;
        for (const LinhaLote& l : linhas)
            if (l.cnpj == cnpj && static_cast<int>(l.resultado) > static_cast<int>(pior)) pior = l.resultado;
        (pior == Resultado::concluida   ? concluidas
         : pior == Resultado::pendente  ? pendentes
         : pior == Resultado::cancelada ? canceladas
                                        : falharam)
            .insert(cnpj);
    }
    return {
        texto_escritorio::totais_empresas(empresas.size(), concluidas.size(), pendentes.size(), falharam.size(),
                                          canceladas.size()),
        texto_escritorio::totais_notas(soma.notas, soma.geradas, soma.canceladas, soma.substituidas, soma.pendentes),
        texto_escritorio::totais_valores(valor_br(soma.valor_valido), valor_br(soma.iss), valor_br(soma.retencoes),
                                         valor_br(soma.ibs), valor_br(soma.cbs))};
}

}  // namespace quorvex::escritorio
