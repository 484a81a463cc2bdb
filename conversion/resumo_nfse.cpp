#include "conversion/resumo_nfse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "conversion/eventos_da_nota.h"
#include "conversion/textos_conversao.h"

namespace quorvex {

namespace {

constexpr std::string_view GERADA = "NFS-e Gerada";
constexpr std::string_view CANCELADA = "NFS-e Cancelada";
constexpr std::string_view SUBSTITUIDA = "NFS-e Substituída";

bool contem(std::string_view texto, std::string_view parte) {
    return texto.find(parte) != std::string_view::npos;
}

void acumular(LinhaSituacao& l, const NotaDoResumo& n) {
    ++l.notas;
    l.valor_servico += n.valor_servico;
    l.valor_issqn += n.valor_issqn;
    l.valor_liquido += n.valor_liquido;
}

// "MM/AAAA" -> (ano, mês); outro texto fica sem chave (vai para o fim, em ordem de texto).
std::optional<std::pair<int, int>> mes_de(std::string_view competencia) {
    if (competencia.size() != 7 || competencia[2] != '/') return std::nullopt;
    int mes = 0, ano = 0;
    const char* c = competencia.data();
    if (std::from_chars(c, c + 2, mes).ptr != c + 2 || std::from_chars(c + 3, c + 7, ano).ptr != c + 7)
        return std::nullopt;
    if (mes < 1 || mes > 12) return std::nullopt;
    return std::pair{ano, mes};
}

using ChaveCompetencia = std::tuple<bool, int, int, std::string>;  // sem mês por último, depois ano, mês e texto

// Somas de dinheiro em centavos: sem o resto do ponto flutuante (7105.090000000001 vira 7105.09).
double em_centavos(double valor) {
    return std::round(valor * 100.0) / 100.0;
}

void arredondar(LinhaSituacao& l) {
    for (double* v : {&l.valor_servico, &l.valor_issqn, &l.valor_liquido}) *v = em_centavos(*v);
}
void arredondar(LinhaCompetencia& l) {
    for (double* v : {&l.valor_servico, &l.valor_issqn, &l.retencoes, &l.ibs, &l.cbs}) *v = em_centavos(*v);
}
void arredondar(LinhaContraparte& l) {
    l.valor_valido = em_centavos(l.valor_valido);
}

}  // namespace

struct Resumidor::Contas {
    TipoNota tipo;
    std::vector<LinhaSituacao> fixas{{std::string(GERADA)}, {std::string(CANCELADA)}, {std::string(SUBSTITUIDA)}};
    std::map<std::string, LinhaSituacao, std::less<>> outras;
    LinhaSituacao todas, valido;
    std::map<ChaveCompetencia, LinhaCompetencia> meses;
    std::map<std::pair<std::string, std::string>, LinhaContraparte> pessoas;
    std::size_t rejeitadas = 0, em_analise = 0, bloqueadas = 0;
    bool tem_eventos = false;

    void eventos(const NotaDoResumo& n) {
        tem_eventos = tem_eventos || !n.manifestacao.empty() || !n.analise_fiscal.empty() || !n.bloqueio.empty();
        rejeitadas += eventos_da_nota::rejeitada(n.manifestacao) ? 1 : 0;
        em_analise += eventos_da_nota::em_analise(n.analise_fiscal) ? 1 : 0;
        bloqueadas += eventos_da_nota::bloqueada(n.bloqueio) ? 1 : 0;
    }

    void situacao(const NotaDoResumo& n) {
        const std::string_view s = n.situacao;
        if (s == GERADA)
            acumular(fixas[0], n);
        else if (contem(s, "Cancelada"))
            acumular(fixas[1], n);
        else if (contem(s, "Substituída"))
            acumular(fixas[2], n);
        else {
            const std::string chave = s.empty() ? textos::SEM_SITUACAO : std::string(s);
            auto& linha = outras[chave];
            linha.situacao = chave;
            acumular(linha, n);
        }
    }

    void competencia(const NotaDoResumo& n) {
        const auto mes = mes_de(n.competencia);
        ChaveCompetencia chave{!mes, mes ? mes->first : 0, mes ? mes->second : 0,
                               mes ? std::string() : std::string(n.competencia)};
        LinhaCompetencia& l = meses[std::move(chave)];
        l.competencia = n.competencia.empty() ? textos::SEM_COMPETENCIA : std::string(n.competencia);
        ++l.notas;
        if (!situacao_valida(n.situacao)) return;
        ++l.validas;
        l.valor_servico += n.valor_servico;
        l.valor_issqn += n.valor_issqn;
        l.retencoes += n.valor_total_retencao;
        l.ibs += n.valor_ibs.value_or(0.0);
        l.cbs += n.valor_cbs.value_or(0.0);
    }

    void contraparte(const NotaDoResumo& n) {
        const bool emitida = tipo == TipoNota::emitidas;
        const std::string_view cnpj = emitida ? n.cnpj_tomador : n.cnpj_emitente;
        const std::string_view cpf = emitida ? n.cpf_tomador : n.cpf_emitente;
        const std::string_view nome = emitida ? n.nome_tomador : n.nome_emitente;
        const std::string documento(cnpj.empty() ? cpf : cnpj);
        // Sem documento, o nome identifica; com documento, o primeiro nome visto fica.
        LinhaContraparte& l = pessoas[{documento, documento.empty() ? std::string(nome) : std::string()}];
        if (l.notas == 0) l.documento = documento, l.nome = std::string(nome);
        ++l.notas;
        if (situacao_valida(n.situacao)) l.valor_valido += n.valor_servico;
    }
};

Resumidor::Resumidor(TipoNota tipo) : contas_(std::make_unique<Contas>()) {
    contas_->tipo = tipo;
    contas_->valido.situacao = textos::TOTAL_VALIDO;
}

Resumidor::~Resumidor() = default;

void Resumidor::somar(const NotaDoResumo& n) {
    Contas& c = *contas_;
    c.situacao(n);
    acumular(c.todas, n);
    if (situacao_valida(n.situacao)) acumular(c.valido, n);
    c.competencia(n);
    c.contraparte(n);
    c.eventos(n);
}

ResumoNotas Resumidor::concluir() {
    Contas& c = *contas_;
    ResumoNotas resumo;
    resumo.situacoes = std::move(c.fixas);
    for (auto& [chave, linha] : c.outras) resumo.situacoes.push_back(std::move(linha));
    resumo.todas = c.todas;
    resumo.valido = c.valido;
    resumo.rejeitadas = c.rejeitadas;
    resumo.em_analise_fiscal = c.em_analise;
    resumo.bloqueadas = c.bloqueadas;
    resumo.tem_eventos = c.tem_eventos;
    for (auto& [chave, l] : c.meses) resumo.competencias.push_back(std::move(l));
    for (auto& [chave, l] : c.pessoas) resumo.contrapartes.push_back(std::move(l));
    for (LinhaSituacao& l : resumo.situacoes) arredondar(l);
    arredondar(resumo.todas);
    arredondar(resumo.valido);
    for (LinhaCompetencia& l : resumo.competencias) arredondar(l);
    for (LinhaContraparte& l : resumo.contrapartes) arredondar(l);
    std::stable_sort(
        resumo.contrapartes.begin(), resumo.contrapartes.end(),
        [](const LinhaContraparte& a, const LinhaContraparte& b) { return a.valor_valido > b.valor_valido; });
    return resumo;
}

NotaDoResumo nota_do_resumo(const DadosNfse& n) {
    return {n.situacao,     n.competencia,   n.cnpj_tomador,  n.cpf_tomador,    n.nome_tomador,  n.cnpj_emitente,
            n.cpf_emitente, n.nome_emitente, n.valor_servico, n.valor_issqn,    n.valor_liquido, n.valor_total_retencao,
            n.valor_ibs,    n.valor_cbs,     n.manifestacao,  n.analise_fiscal, n.bloqueio};
}

bool situacao_valida(std::string_view situacao) {
    return !contem(situacao, "Cancelada") && !contem(situacao, "Substituída");
}

ResumoNotas resumir_notas(const std::vector<DadosNfse>& notas, TipoNota tipo) {
    Resumidor resumidor(tipo);
    for (const DadosNfse& n : notas) resumidor.somar(nota_do_resumo(n));
    return resumidor.concluir();
}

}  // namespace quorvex
