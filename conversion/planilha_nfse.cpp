#include "conversion/planilha_nfse.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "conversion/despejo_de_linhas.h"
#include "conversion/erros_xlsx.h"
#include "conversion/formatos.h"
#include "conversion/gravacao_com_troca.h"
#include "conversion/locale_c.h"
#include "conversion/textos_conversao.h"
#include "conversion/verificacao_xlsx.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/erros.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Tipo de uma coluna: texto como veio, data ISO mostrada como dd/mm/aaaa, número, número opcional (vazio quando a
// nota não traz o grupo), ou o número da nota (texto lido como número; célula vazia quando não é número).
enum class Tipo : unsigned char { texto, data_emissao, data_processamento, numero, opcional, numero_da_nota };

// Uma coluna da planilha: título, tipo e o membro do registro que a preenche. A ordem da tabela é a ordem das
// colunas; cabeçalho, células e larguras saem todos dela.
struct Coluna {
    const char* titulo;
    Tipo tipo;
    std::string DadosNfse::*texto = nullptr;
    double DadosNfse::*numero = nullptr;
    std::optional<double> DadosNfse::*opcional = nullptr;
};

constexpr Coluna texto(const char* titulo, std::string DadosNfse::*membro) {
    return {titulo, Tipo::texto, membro};
}
constexpr Coluna numero(const char* titulo, double DadosNfse::*membro) {
    return {titulo, Tipo::numero, nullptr, membro};
}
constexpr Coluna opcional(const char* titulo, std::optional<double> DadosNfse::*membro) {
    return {titulo, Tipo::opcional, nullptr, nullptr, membro};
}

constexpr Coluna COLUNAS[] = {
    texto("arquivo", &DadosNfse::arquivo),
    {"numero_nfse", Tipo::numero_da_nota},
    texto("situacao", &DadosNfse::situacao),
    texto("competencia", &DadosNfse::competencia),
    {"data_emissao", Tipo::data_emissao},
    {"data_processamento", Tipo::data_processamento},
    texto("cnpj_emitente", &DadosNfse::cnpj_emitente),
    texto("nome_emitente", &DadosNfse::nome_emitente),
    texto("cnpj_tomador", &DadosNfse::cnpj_tomador),
    texto("nome_tomador", &DadosNfse::nome_tomador),
    texto("inscricao_municipal_tomador", &DadosNfse::inscricao_municipal_tomador),
    texto("cidade_prestacao", &DadosNfse::cidade_prestacao),
    texto("descricao_servico", &DadosNfse::descricao_servico),
    numero("valor_servico", &DadosNfse::valor_servico),
    numero("base_calculo", &DadosNfse::base_calculo),
    numero("aliquota", &DadosNfse::aliquota),
    numero("valor_issqn", &DadosNfse::valor_issqn),
    numero("valor_total_retencao", &DadosNfse::valor_total_retencao),
    numero("valor_liquido", &DadosNfse::valor_liquido),
    texto("codigo_servico_nacional", &DadosNfse::codigo_servico_nacional),
    texto("codigo_servico_municipal", &DadosNfse::codigo_servico_municipal),
    texto("status", &DadosNfse::status),
    // As colunas novas vêm depois das 22 de sempre.
    texto("chave_acesso", &DadosNfse::chave_acesso),
    texto("versao_leiaute", &DadosNfse::versao_leiaute),
    texto("serie_dps", &DadosNfse::serie_dps),
    texto("numero_dps", &DadosNfse::numero_dps),
    texto("tipo_emitente", &DadosNfse::tipo_emitente),
    texto("finalidade_nfse", &DadosNfse::finalidade_nfse),
    texto("cpf_emitente", &DadosNfse::cpf_emitente),
    texto("cpf_tomador", &DadosNfse::cpf_tomador),
    texto("iss_retido", &DadosNfse::iss_retido),
    opcional("desconto_incondicionado", &DadosNfse::desconto_incondicionado),
    opcional("desconto_condicionado", &DadosNfse::desconto_condicionado),
    opcional("valor_deducao_reducao", &DadosNfse::valor_deducao_reducao),
    opcional("valor_calculado_deducao", &DadosNfse::valor_calculado_deducao),
    opcional("valor_pis", &DadosNfse::valor_pis),
    opcional("valor_cofins", &DadosNfse::valor_cofins),
    texto("retencao_pis_cofins", &DadosNfse::retencao_pis_cofins),
    opcional("valor_retido_irrf", &DadosNfse::valor_retido_irrf),
    opcional("valor_retido_csll", &DadosNfse::valor_retido_csll),
    opcional("valor_retido_cp", &DadosNfse::valor_retido_cp),
    opcional("base_calculo_ibs_cbs", &DadosNfse::base_calculo_ibs_cbs),
    opcional("aliquota_ibs_uf", &DadosNfse::aliquota_ibs_uf),
    opcional("aliquota_ibs_mun", &DadosNfse::aliquota_ibs_mun),
    opcional("aliquota_cbs", &DadosNfse::aliquota_cbs),
    opcional("valor_ibs_uf", &DadosNfse::valor_ibs_uf),
    opcional("valor_ibs_mun", &DadosNfse::valor_ibs_mun),
    opcional("valor_ibs", &DadosNfse::valor_ibs),
    opcional("valor_cbs", &DadosNfse::valor_cbs),
    texto("cclasstrib", &DadosNfse::cclasstrib),
    texto("retencao_issqn", &DadosNfse::retencao_issqn),
    texto("descricao_status", &DadosNfse::descricao_status),
    opcional("percentual_deducao_reducao", &DadosNfse::percentual_deducao_reducao),
    // Os fatos dos eventos, depois de todas as outras.
    texto("manifestacao", &DadosNfse::manifestacao),
    texto("analise_fiscal", &DadosNfse::analise_fiscal),
    texto("bloqueio", &DadosNfse::bloqueio),
};
constexpr std::size_t TOTAL_COLUNAS = std::size(COLUNAS);
constexpr std::size_t LIMITE_CELULA_EXCEL = 32767;  // caracteres que uma célula do Excel aceita

constexpr bool eh_texto(Tipo t) {
    return t == Tipo::texto || t == Tipo::data_emissao || t == Tipo::data_processamento;
}

// Colunas de dinheiro: número com duas casas e separador de milhar na exibição (o valor guardado não muda); as
// alíquotas ficam sem formato.
constexpr bool eh_dinheiro(const Coluna& c) {
    if (c.tipo != Tipo::numero && c.tipo != Tipo::opcional) return false;
    const std::string_view titulo(c.titulo);
    return titulo.substr(0, 8) != "aliquota" && titulo.substr(0, 10) != "percentual";
}
constexpr const char* FORMATO_DINHEIRO = "#,##0.00";

// Posição de cada coluna entre as de texto ou entre as de número da linha compacta.
constexpr std::array<std::size_t, TOTAL_COLUNAS> calcular_posicoes() {
    std::array<std::size_t, TOTAL_COLUNAS> posicoes{};
    std::size_t textos = 0, numeros = 0;
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) posicoes[c] = eh_texto(COLUNAS[c].tipo) ? textos++ : numeros++;
    return posicoes;
}
constexpr auto POSICAO = calcular_posicoes();
constexpr std::size_t contar_textos() {
    std::size_t n = 0;
    for (const Coluna& c : COLUNAS) n += eh_texto(c.tipo) ? 1 : 0;
    return n;
}
static_assert(contar_textos() == LinhaPlanilha::TEXTOS);
static_assert(TOTAL_COLUNAS - contar_textos() == LinhaPlanilha::NUMEROS && LinhaPlanilha::NUMEROS <= 32);

consteval std::size_t posicao_de(std::string DadosNfse::*membro) {
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c)
        if (COLUNAS[c].tipo == Tipo::texto && COLUNAS[c].texto == membro) return POSICAO[c];
    throw "coluna inexistente";  // só em tempo de compilação
}
consteval std::size_t posicao_de(double DadosNfse::*membro) {
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c)
        if (COLUNAS[c].tipo == Tipo::numero && COLUNAS[c].numero == membro) return POSICAO[c];
    throw "coluna inexistente";
}
consteval std::size_t posicao_de(std::optional<double> DadosNfse::*membro) {
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c)
        if (COLUNAS[c].tipo == Tipo::opcional && COLUNAS[c].opcional == membro) return POSICAO[c];
    throw "coluna inexistente";
}

// Uma célula: texto (vazio = célula vazia), número, ou nada. O texto aponta para a linha.
struct Celula {
    enum class Tipo { vazia, texto, numero } tipo = Tipo::vazia;
    std::string_view texto;
    double numero = 0.0;
};

Celula celula_texto(std::string_view texto) {
    return texto.empty() ? Celula{} : Celula{Celula::Tipo::texto, texto};
}
Celula celula_numero(double valor) {
    return Celula{Celula::Tipo::numero, {}, valor};
}
Celula celula_opcional(const std::optional<double>& valor) {
    return valor ? celula_numero(*valor) : Celula{};
}

Celula celula(const LinhaPlanilha& l, std::size_t c) {
    if (eh_texto(COLUNAS[c].tipo)) return celula_texto(l.texto(POSICAO[c]));
    return celula_opcional(l.numero(POSICAO[c]));
}

// Largura de cada coluna: min(L + 2, 50), L = maior texto da coluna (título incluído) em caracteres. Cada linha é
// trazida uma vez (do despejo, se for o caso) e também entregue a tambem, na ordem da leitura.
template <typename Tambem>
std::array<double, TOTAL_COLUNAS> calcular_larguras(const std::vector<LinhaPlanilha>& linhas, AcessoLinhas& acesso,
                                                    Tambem&& tambem) {
    std::array<std::size_t, TOTAL_COLUNAS> maior{};
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) maior[c] = formato::contar_caracteres(COLUNAS[c].titulo);
    // O número da nota conta como inteiro só quando toda linha tem número inteiro; senão, como double ("123.0").
    const bool numeros_inteiros = std::all_of(linhas.begin(), linhas.end(), [&](const LinhaPlanilha& l) {
        const auto n = l.numero_da_nota();
        return n && std::trunc(*n) == *n && std::abs(*n) < 9.2e18;
    });
    for (const LinhaPlanilha& guardada : linhas) {
        const LinhaPlanilha& l = acesso(guardada);
        tambem(l);
        for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
            const Celula cel = celula(l, c);
            std::size_t tamanho = 0;
            if (cel.tipo == Celula::Tipo::texto) {
                tamanho = formato::contar_caracteres(cel.texto);
            } else if (cel.tipo == Celula::Tipo::numero) {
                tamanho = (COLUNAS[c].tipo == Tipo::numero_da_nota && numeros_inteiros)
                              ? std::to_string(static_cast<long long>(cel.numero)).size()
                              : formato::texto_do_double(cel.numero).size();
            }
            maior[c] = std::max(maior[c], tamanho);
        }
    }
    std::array<double, TOTAL_COLUNAS> larguras{};
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c)
        larguras[c] = static_cast<double>(std::min<std::size_t>(maior[c] + 2, 50));
    return larguras;
}

// Corta um texto UTF-8 em n caracteres.
std::string cortar_caracteres(std::string_view s, std::size_t n) {
    std::size_t contados = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (contados == n) return std::string(s.substr(0, i));
            ++contados;
        }
    }
    return std::string(s);
}

// Só chega aqui o workbook que não foi fechado (falha no meio da gravação). lxw_workbook_free não fecha o temporário
// das linhas de cada aba (modo de memória constante): ficariam um descritor aberto e, no Windows, o arquivo na pasta
// até o programa sair.
struct LiberaWorkbook {
    void operator()(lxw_workbook* w) const noexcept {
        lxw_worksheet* aba = nullptr;
        LXW_FOREACH_WORKSHEET(aba, w) {
            if (aba->optimize_tmpfile == nullptr) continue;
            std::fclose(aba->optimize_tmpfile);
            aba->optimize_tmpfile = nullptr;
        }
        lxw_workbook_free(w);
    }
};

void verificar(lxw_error erro, const char* etapa) {
    const int erro_do_sistema = errno;
    if (erro != LXW_NO_ERROR) throw ErroQuorvex(std::string(etapa) + ": " + descrever_erro_xlsx(erro, erro_do_sistema));
}

// Texto sempre como texto: nada de fórmula ou número, mesmo para "=..." ou "0101".
void escrever_texto(lxw_worksheet* aba, lxw_row_t linha, lxw_col_t col, std::string_view texto, lxw_format* fmt) {
    const std::string copia(texto);
    verificar(worksheet_write_string(aba, linha, col, copia.c_str(), fmt), "célula");
}

void escrever_linha_nota(lxw_worksheet* aba, lxw_row_t linha, const LinhaPlanilha& l, lxw_format* dinheiro,
                         Registro& registro) {
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
        const Celula cel = celula(l, c);
        const auto col = static_cast<lxw_col_t>(c);
        if (cel.tipo == Celula::Tipo::numero) {
            verificar(worksheet_write_number(aba, linha, col, cel.numero, eh_dinheiro(COLUNAS[c]) ? dinheiro : nullptr),
                      "célula");
        } else if (cel.tipo == Celula::Tipo::texto) {
            if (formato::contar_caracteres(cel.texto) > LIMITE_CELULA_EXCEL) {
                registro.linha(textos::texto_cortado(LIMITE_CELULA_EXCEL, l.texto(posicao_de(&DadosNfse::arquivo)),
                                                     COLUNAS[c].titulo));
                escrever_texto(aba, linha, col, cortar_caracteres(cel.texto, LIMITE_CELULA_EXCEL), nullptr);
            } else {
                verificar(worksheet_write_string(aba, linha, col, l.texto_c(POSICAO[c]), nullptr), "célula");
            }
        }
    }
}

// O que sai de uma passada por todas as linhas: as larguras das colunas e as contas do resumo.
struct Contas {
    std::array<double, TOTAL_COLUNAS> larguras{};
    ResumoNotas resumo;
};

// Soma na ordem da leitura (a ordem do resumo).
Contas fazer_contas(const std::vector<LinhaPlanilha>& linhas, TipoNota tipo, const DespejoDeLinhas* despejo) {
    AcessoLinhas acesso(despejo);
    Resumidor resumidor(tipo);
    const auto larguras =
        calcular_larguras(linhas, acesso, [&](const LinhaPlanilha& l) { resumidor.somar(l.para_resumo()); });
    return {larguras, resumidor.concluir()};
}

// As linhas vão na ordem dada por "ordem" (índices em "linhas"). As larguras só vão para o arquivo no fechamento:
// chegam depois das linhas, de contas feitas ao mesmo tempo noutra thread.
void gravar_aba_notas(lxw_workbook* workbook, lxw_format* negrito, lxw_format* dinheiro,
                      const std::vector<LinhaPlanilha>& linhas, const std::vector<std::uint32_t>& ordem,
                      const DespejoDeLinhas* despejo, std::future<Contas>& contas, ResumoNotas& resumo,
                      Registro& registro) {
    lxw_worksheet* aba = workbook_add_worksheet(workbook, textos::ABA_NOTAS);
    if (aba == nullptr) throw ErroQuorvex("não foi possível criar a aba \"Notas Fiscais\"");
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c)
        verificar(worksheet_write_string(aba, 0, static_cast<lxw_col_t>(c), COLUNAS[c].titulo, negrito), "cabeçalho");
    worksheet_freeze_panes(aba, 1, 0);
    verificar(worksheet_autofilter(aba, 0, 0, static_cast<lxw_row_t>(linhas.size()),
                                   static_cast<lxw_col_t>(TOTAL_COLUNAS - 1)),
              "filtro");
    lxw_row_t linha = 1;
    AcessoLinhas acesso(despejo);
    for (std::uint32_t i : ordem) escrever_linha_nota(aba, linha++, acesso(linhas[i]), dinheiro, registro);
    Contas feitas = contas.get();
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        verificar(worksheet_set_column(aba, col, col, feitas.larguras[c], nullptr), "largura de coluna");
    }
    resumo = std::move(feitas.resumo);
}

// Escreve a aba "Resumo" de cima para baixo (o modo de memória constante exige linhas em ordem).
class EscritorResumo {
  public:
    EscritorResumo(lxw_worksheet* aba, lxw_format* negrito, lxw_format* dinheiro)
        : aba_(aba), negrito_(negrito), dinheiro_(dinheiro) {}
    lxw_row_t atual() const { return linha_; }
    void titulo(const char* texto) { escrever_texto(aba_, linha_++, 0, texto, negrito_); }
    template <std::size_t N>
    void cabecalho(const std::array<const char*, N>& titulos) {
        lxw_col_t col = 0;
        for (const char* t : titulos) escrever_texto(aba_, linha_, col++, t, negrito_);
        ++linha_;
    }
    // Os "contagens" primeiros números são quantidades de notas; os outros, dinheiro.
    void linha(std::initializer_list<std::string_view> textos, std::initializer_list<double> numeros,
               std::size_t contagens) {
        lxw_col_t col = 0;
        std::size_t i = 0;
        for (std::string_view t : textos) {
            if (!t.empty()) escrever_texto(aba_, linha_, col, t, nullptr);
            ++col;
        }
        for (double n : numeros) {
            // Uma soma de valores absurdos pode passar do maior double: vira texto, nunca "inf" no XML.
            const bool contagem = i++ < contagens;
            if (std::isfinite(n))
                verificar(worksheet_write_number(aba_, linha_, col, n, contagem ? nullptr : dinheiro_), "célula");
            else
                escrever_texto(aba_, linha_, col, formato::formatar_valor(n), nullptr);
            ++col;
        }
        ++linha_;
    }
    void pular() { ++linha_; }

  private:
    lxw_worksheet* aba_;
    lxw_format* negrito_;
    lxw_format* dinheiro_;
    lxw_row_t linha_ = 0;
};

void resumo_por_situacao(EscritorResumo& e, const ResumoNotas& r) {
    e.titulo(textos::POR_SITUACAO);
    e.cabecalho(textos::CABECALHO_SITUACAO);
    auto escrever = [&](const LinhaSituacao& s) {
        e.linha({s.situacao}, {static_cast<double>(s.notas), s.valor_servico, s.valor_issqn, s.valor_liquido}, 1);
    };
    for (const LinhaSituacao& s : r.situacoes) escrever(s);
    escrever(r.valido);
    e.pular();
}

// Devolve as linhas (primeira, última) dos meses, para o gráfico.
std::pair<lxw_row_t, lxw_row_t> resumo_por_competencia(EscritorResumo& e, const ResumoNotas& r) {
    e.titulo(textos::POR_COMPETENCIA);
    e.cabecalho(textos::CABECALHO_COMPETENCIA);
    const lxw_row_t primeira = e.atual();
    for (const LinhaCompetencia& c : r.competencias)
        e.linha({c.competencia},
                {static_cast<double>(c.notas), static_cast<double>(c.validas), c.valor_servico, c.valor_issqn,
                 c.retencoes, c.ibs, c.cbs},
                2);
    const lxw_row_t ultima = e.atual() - 1;
    e.pular();
    return {primeira, ultima};
}

void resumo_por_contraparte(EscritorResumo& e, const ResumoNotas& r, TipoNota tipo) {
    e.titulo(tipo == TipoNota::emitidas ? textos::POR_TOMADOR : textos::POR_PRESTADOR);
    e.cabecalho(textos::CABECALHO_CONTRAPARTE);
    for (const LinhaContraparte& c : r.contrapartes)
        e.linha({c.documento, c.nome}, {static_cast<double>(c.notas), c.valor_valido}, 1);
}

// Depois das contrapartes, para as linhas de antes ficarem onde sempre estiveram.
void resumo_por_eventos(EscritorResumo& e, const ResumoNotas& r) {
    if (!r.tem_eventos) return;
    e.pular();
    e.titulo(textos::POR_EVENTOS);
    e.cabecalho(textos::CABECALHO_EVENTOS);
    e.linha({textos::NOTAS_REJEITADAS}, {static_cast<double>(r.rejeitadas)}, 1);
    e.linha({textos::NOTAS_EM_ANALISE}, {static_cast<double>(r.em_analise_fiscal)}, 1);
    e.linha({textos::NOTAS_BLOQUEADAS}, {static_cast<double>(r.bloqueadas)}, 1);
}

void inserir_grafico(lxw_workbook* workbook, lxw_worksheet* aba, lxw_row_t primeira, lxw_row_t ultima) {
    lxw_chart* grafico = workbook_add_chart(workbook, LXW_CHART_COLUMN);
    if (grafico == nullptr) throw ErroQuorvex("não foi possível criar o gráfico");
    lxw_chart_series* serie = chart_add_series(grafico, nullptr, nullptr);
    if (serie == nullptr) throw ErroQuorvex("não foi possível criar a série do gráfico");
    chart_series_set_categories(serie, textos::ABA_RESUMO, primeira, 0, ultima, 0);
    chart_series_set_values(serie, textos::ABA_RESUMO, primeira, 3, ultima, 3);
    chart_series_set_name(serie, textos::SERIE_GRAFICO);
    chart_title_set_name(grafico, textos::TITULO_GRAFICO);
    chart_legend_set_position(grafico, LXW_CHART_LEGEND_NONE);
    verificar(worksheet_insert_chart(aba, 0, 9, grafico), "gráfico");
}

void gravar_aba_resumo(lxw_workbook* workbook, lxw_format* negrito, lxw_format* dinheiro, const ResumoNotas& r,
                       TipoNota tipo) {
    lxw_worksheet* aba = workbook_add_worksheet(workbook, textos::ABA_RESUMO);
    if (aba == nullptr) throw ErroQuorvex("não foi possível criar a aba \"Resumo\"");
    constexpr double LARGURAS[] = {50, 44, 16, 26, 16, 16, 16, 16};
    for (lxw_col_t c = 0; c < std::size(LARGURAS); ++c)
        verificar(worksheet_set_column(aba, c, c, LARGURAS[c], nullptr), "largura de coluna");
    EscritorResumo e(aba, negrito, dinheiro);
    resumo_por_situacao(e, r);
    const auto [primeira, ultima] = resumo_por_competencia(e, r);
    resumo_por_contraparte(e, r, tipo);
    resumo_por_eventos(e, r);
    if (!r.competencias.empty()) inserir_grafico(workbook, aba, primeira, ultima);
}

void gravar_planilha(const fs::path& destino, const std::vector<LinhaPlanilha>& linhas,
                     const std::vector<std::uint32_t>& ordem, const DespejoDeLinhas* despejo,
                     std::future<Contas>& contas, ResumoNotas& resumo, TipoNota tipo, Registro& registro) {
    // O libxlsxwriter escreve larguras e números com printf: na thread dele, LC_NUMERIC fica "C" até o fim.
    LocaleNumericoC locale_c;
    // O libxlsxwriter do MinGW abre com fopen/open estreitos: no Windows, um caminho que eles abrem sem acentos.
    const std::string nome = caminho_para_c_estreito(destino);
    // Os temporários do libxlsxwriter ficam na pasta da planilha: um disco só, e nada depende da pasta temporária
    // do sistema. As linhas vão para o disco à medida que são escritas.
    std::string pasta_temporarios = caminho_para_c_estreito(destino.parent_path());
    lxw_workbook_options opcoes{};
    opcoes.constant_memory = LXW_TRUE;
    opcoes.tmpdir = pasta_temporarios.data();
    const SilencioStderr silencio;
    errno = 0;
    std::unique_ptr<lxw_workbook, LiberaWorkbook> workbook(workbook_new_opt(nome.c_str(), &opcoes));
    if (!workbook) throw ErroQuorvex("não foi possível criar a planilha");
    lxw_format* negrito = workbook_add_format(workbook.get());
    format_set_bold(negrito);
    lxw_format* dinheiro = workbook_add_format(workbook.get());
    format_set_num_format(dinheiro, FORMATO_DINHEIRO);
    gravar_aba_notas(workbook.get(), negrito, dinheiro, linhas, ordem, despejo, contas, resumo, registro);
    gravar_aba_resumo(workbook.get(), negrito, dinheiro, resumo, tipo);
    // workbook_close grava o arquivo e libera o workbook, com ou sem erro.
    errno = 0;
    const lxw_error erro = workbook_close(workbook.release());
    const int erro_do_sistema = errno;
    if (erro != LXW_NO_ERROR) throw ErroQuorvex(descrever_erro_xlsx(erro, erro_do_sistema));
}

// A ordem da aba: por número, crescente; linhas sem número por último; empates na ordem da leitura. Ordena só
// uma chave compacta (número e índice), não as linhas.
std::vector<std::uint32_t> ordenar(const std::vector<LinhaPlanilha>& linhas) {
    struct Chave {
        double numero;
        std::uint32_t indice;
        bool tem_numero;
    };
    std::vector<Chave> chaves;
    chaves.reserve(linhas.size());
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const auto n = linhas[i].numero_da_nota();
        chaves.push_back({n.value_or(0.0), static_cast<std::uint32_t>(i), n.has_value()});
    }
    std::stable_sort(chaves.begin(), chaves.end(), [](const Chave& a, const Chave& b) {
        if (a.tem_numero && b.tem_numero) return a.numero < b.numero;
        return a.tem_numero && !b.tem_numero;
    });
    std::vector<std::uint32_t> ordem;
    ordem.reserve(chaves.size());
    for (const Chave& c : chaves) ordem.push_back(c.indice);
    return ordem;
}

}  // namespace

LinhaPlanilha::LinhaPlanilha(const DadosNfse& nota) {
    std::array<std::optional<std::string>, 2> datas{formato::data_iso_para_br(nota.data_emissao),
                                                    formato::data_iso_para_br(nota.data_processamento)};
    auto texto_de = [&](const Coluna& c) -> std::string_view {
        if (c.tipo == Tipo::data_emissao) return datas[0] ? std::string_view(*datas[0]) : std::string_view();
        if (c.tipo == Tipo::data_processamento) return datas[1] ? std::string_view(*datas[1]) : std::string_view();
        return nota.*c.texto;
    };
    std::array<double, NUMEROS> numeros{};
    std::size_t total_textos = 0;
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
        const Coluna& col = COLUNAS[c];
        std::optional<double> valor;
        switch (col.tipo) {
            case Tipo::texto:
            case Tipo::data_emissao:
            case Tipo::data_processamento:
                total_textos += texto_de(col).size() + 1;
                continue;
            case Tipo::numero:
                valor = nota.*col.numero;
                break;
            case Tipo::opcional:
                valor = nota.*col.opcional;
                break;
            case Tipo::numero_da_nota:
                valor = formato::ler_numero_estrito(nota.numero_nfse);
                break;
        }
        if (valor) {
            numeros[POSICAO[c]] = *valor;
            presentes_ |= 1u << POSICAO[c];
            if (col.tipo == Tipo::numero_da_nota) numero_nota_ = *valor;
        }
    }
    const std::size_t presentes = static_cast<std::size_t>(std::popcount(presentes_));
    const std::size_t tamanho = FINS + sizeof(double) * presentes + total_textos;
    if (tamanho > UINT32_MAX) throw ErroQuorvex("textos grandes demais para uma linha da planilha");
    tamanho_ = static_cast<std::uint32_t>(tamanho);
    bloco_ = std::make_unique_for_overwrite<char[]>(tamanho);
    char* destino_numero = bloco_.get() + FINS;
    for (std::size_t n = 0; n < NUMEROS; ++n) {
        if ((presentes_ >> n & 1u) == 0) continue;
        std::memcpy(destino_numero, &numeros[n], sizeof(double));
        destino_numero += sizeof(double);
    }
    char* const base_textos = destino_numero;
    std::uint32_t inicio = 0;
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
        if (!eh_texto(COLUNAS[c].tipo)) continue;
        const std::string_view t = texto_de(COLUNAS[c]);
        std::copy(t.begin(), t.end(), base_textos + inicio);
        const auto fim = inicio + static_cast<std::uint32_t>(t.size());
        base_textos[fim] = '\0';
        std::memcpy(bloco_.get() + POSICAO[c] * sizeof fim, &fim, sizeof fim);
        inicio = fim + 1;
    }
}

NotaDoResumo LinhaPlanilha::para_resumo() const {
    NotaDoResumo n;
    n.situacao = texto(posicao_de(&DadosNfse::situacao));
    n.competencia = texto(posicao_de(&DadosNfse::competencia));
    n.cnpj_tomador = texto(posicao_de(&DadosNfse::cnpj_tomador));
    n.cpf_tomador = texto(posicao_de(&DadosNfse::cpf_tomador));
    n.nome_tomador = texto(posicao_de(&DadosNfse::nome_tomador));
    n.cnpj_emitente = texto(posicao_de(&DadosNfse::cnpj_emitente));
    n.cpf_emitente = texto(posicao_de(&DadosNfse::cpf_emitente));
    n.nome_emitente = texto(posicao_de(&DadosNfse::nome_emitente));
    n.valor_servico = *numero(posicao_de(&DadosNfse::valor_servico));
    n.valor_issqn = *numero(posicao_de(&DadosNfse::valor_issqn));
    n.valor_liquido = *numero(posicao_de(&DadosNfse::valor_liquido));
    n.valor_total_retencao = *numero(posicao_de(&DadosNfse::valor_total_retencao));
    n.valor_ibs = numero(posicao_de(&DadosNfse::valor_ibs));
    n.valor_cbs = numero(posicao_de(&DadosNfse::valor_cbs));
    n.manifestacao = texto(posicao_de(&DadosNfse::manifestacao));
    n.analise_fiscal = texto(posicao_de(&DadosNfse::analise_fiscal));
    n.bloqueio = texto(posicao_de(&DadosNfse::bloqueio));
    return n;
}

bool LinhaPlanilha::bloco_coerente() const {
    const std::size_t cabecalho = FINS + sizeof(double) * static_cast<std::size_t>(std::popcount(presentes_));
    if (!bloco_ || tamanho_ < cabecalho) return false;
    const std::size_t area_textos = tamanho_ - cabecalho;
    std::size_t proximo = 0;
    for (std::size_t i = 0; i < TEXTOS; ++i) {
        const std::uint32_t f = fim(i);
        if (f < proximo || f >= area_textos || textos()[f] != '\0') return false;
        proximo = std::size_t{f} + 1;
    }
    return proximo == area_textos;
}

std::optional<double> LinhaPlanilha::numero_da_nota() const {
    static_assert(COLUNAS[1].tipo == Tipo::numero_da_nota);
    if ((presentes_ >> POSICAO[1] & 1u) == 0) return std::nullopt;
    return numero_nota_;
}

ResumoNotas gravar_planilha_nfse(const fs::path& caminho_saida, std::vector<LinhaPlanilha> linhas, TipoNota tipo,
                                 Registro& registro, DespejoDeLinhas* despejo) {
    if (linhas.size() > UINT32_MAX) throw ErroQuorvex("notas demais para uma planilha");
    auto falha = [&](const ErroQuorvex& e) {
        return ErroQuorvex("não foi possível gravar a planilha " + formato::texto_de_caminho(caminho_saida) + ": " +
                           e.what());
    };
    try {
        if (despejo != nullptr) despejo->concluir();
    } catch (const ErroQuorvex& e) {
        throw falha(e);
    }
    std::vector<std::uint32_t> ordem = ordenar(linhas);
    // Larguras e resumo noutra thread, enquanto esta escreve as linhas (as duas só leem as linhas). Sem thread
    // disponível, as contas são feitas na hora de usar.
    std::future<Contas> contas = std::async(std::launch::async | std::launch::deferred,
                                            [&linhas, tipo, despejo] { return fazer_contas(linhas, tipo, despejo); });
    ResumoNotas resumo;
    try {
        gravar_com_troca(caminho_saida, [&](const fs::path& temporario) {
            gravar_planilha(temporario, linhas, ordem, despejo, contas, resumo, tipo, registro);
            // Gravadas, as linhas saem da memória antes da conferência (que lê a planilha inteira).
            std::vector<LinhaPlanilha>().swap(linhas);
            std::vector<std::uint32_t>().swap(ordem);
            verificar_xlsx(temporario);
        });
    } catch (const ErroQuorvex& e) {
        throw falha(e);
    }
    return resumo;
}

ResumoNotas gravar_planilha_nfse(const fs::path& caminho_saida, std::vector<DadosNfse> notas, TipoNota tipo,
                                 Registro& registro) {
    std::vector<LinhaPlanilha> linhas;
    linhas.reserve(notas.size());
    for (const DadosNfse& n : notas) linhas.emplace_back(n);
    notas = {};
    return gravar_planilha_nfse(caminho_saida, std::move(linhas), tipo, registro);
}

void registrar_resumo(const fs::path& caminho_saida, const ResumoNotas& resumo, Registro& registro) {
    const LinhaSituacao& t = resumo.todas;
    registro.linha(textos::planilha_criada(formato::texto_de_caminho(caminho_saida)));
    registro.linha(textos::total_processadas(t.notas));
    registro.linha(std::string(textos::RESUMO));
    registro.linha(textos::valor_servicos(formato::formatar_valor(t.valor_servico)));
    registro.linha(textos::valor_issqn(formato::formatar_valor(t.valor_issqn)));
    registro.linha(textos::valor_liquido(formato::formatar_valor(t.valor_liquido)));
    registro.linha(textos::valor_valido(formato::formatar_valor(resumo.valido.valor_servico)));
    // Cada valor lido é finito, mas a soma de valores absurdos (1e308 + 1e308) pode passar do maior double.
    if (!std::isfinite(t.valor_servico) || !std::isfinite(t.valor_issqn) || !std::isfinite(t.valor_liquido))
        registro.linha(std::string(textos::SOMA_INFINITA));
}

}  // namespace quorvex
