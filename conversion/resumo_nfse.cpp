#include "conversion/resumo_nfse.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>

#include "conversion/textos_conversao.h"

namespace quorvex {

namespace {

constexpr std::string_view GERADA = "NFS-e Gerada";
constexpr std::string_view CANCELADA = "NFS-e Cancelada";
constexpr std::string_view SUBSTITUIDA = "NFS-e Substituída";

bool contem(std::string_view texto, std::string_view parte) {
    return texto.find(parte) != std::string_view::npos;
}

void somar(LinhaSituacao& l, const DadosNfse& n) {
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

std::vector<LinhaSituacao> por_situacao(const std::vector<DadosNfse>& notas) {
    std::vector<LinhaSituacao> fixas{{std::string(GERADA)}, {std::string(CANCELADA)}, {std::string(SUBSTITUIDA)}};
    std::map<std::string, LinhaSituacao> outras;
    for (const DadosNfse& n : notas) {
        const std::string_view s = n.situacao;
        if (s == GERADA)
            somar(fixas[0], n);
        else if (contem(s, "Cancelada"))
            somar(fixas[1], n);
        else if (contem(s, "Substituída"))
            somar(fixas[2], n);
        else {
            const std::string chave = s.empty() ? textos::SEM_SITUACAO : std::string(s);
            auto& linha = outras[chave];
            linha.situacao = chave;
            somar(linha, n);
        }
    }
    for (auto& [chave, linha] : outras) fixas.push_back(std::move(linha));
    return fixas;
}

std::vector<LinhaCompetencia> por_competencia(const std::vector<DadosNfse>& notas) {
    using Chave = std::tuple<bool, int, int, std::string>;  // sem mês por último, depois ano, mês e texto
    std::map<Chave, LinhaCompetencia> meses;
    for (const DadosNfse& n : notas) {
        const auto mes = mes_de(n.competencia);
        const Chave chave{!mes, mes ? mes->first : 0, mes ? mes->second : 0, mes ? "" : n.competencia};
        LinhaCompetencia& l = meses[chave];
        l.competencia = n.competencia.empty() ? textos::SEM_COMPETENCIA : n.competencia;
        ++l.notas;
        if (!situacao_valida(n.situacao)) continue;
        ++l.validas;
        l.valor_servico += n.valor_servico;
        l.valor_issqn += n.valor_issqn;
        l.retencoes += n.valor_total_retencao;
        l.ibs += n.valor_ibs.value_or(0.0);
        l.cbs += n.valor_cbs.value_or(0.0);
    }
    std::vector<LinhaCompetencia> linhas;
    for (auto& [chave, l] : meses) linhas.push_back(std::move(l));
    return linhas;
}

std::vector<LinhaContraparte> por_contraparte(const std::vector<DadosNfse>& notas, TipoNota tipo) {
    std::map<std::pair<std::string, std::string>, LinhaContraparte> pessoas;
    for (const DadosNfse& n : notas) {
        const bool emitida = tipo == TipoNota::emitidas;
        const std::string& cnpj = emitida ? n.cnpj_tomador : n.cnpj_emitente;
        const std::string& cpf = emitida ? n.cpf_tomador : n.cpf_emitente;
        const std::string& nome = emitida ? n.nome_tomador : n.nome_emitente;
        const std::string documento = cnpj.empty() ? cpf : cnpj;
        // Sem documento, o nome identifica; com documento, o primeiro nome visto fica.
        LinhaContraparte& l = pessoas[{documento, documento.empty() ? nome : ""}];
        if (l.notas == 0) l.documento = documento, l.nome = nome;
        ++l.notas;
        if (situacao_valida(n.situacao)) l.valor_valido += n.valor_servico;
    }
    std::vector<LinhaContraparte> linhas;
    for (auto& [chave, l] : pessoas) linhas.push_back(std::move(l));
    std::stable_sort(linhas.begin(), linhas.end(), [](const LinhaContraparte& a, const LinhaContraparte& b) {
        return a.valor_valido > b.valor_valido;
    });
    return linhas;
}

}  // namespace

bool situacao_valida(std::string_view situacao) {
    return !contem(situacao, "Cancelada") && !contem(situacao, "Substituída");
}

ResumoNotas resumir_notas(const std::vector<DadosNfse>& notas, TipoNota tipo) {
    ResumoNotas resumo;
    resumo.situacoes = por_situacao(notas);
    resumo.valido.situacao = textos::TOTAL_VALIDO;
    for (const DadosNfse& n : notas) {
        somar(resumo.todas, n);
        if (situacao_valida(n.situacao)) somar(resumo.valido, n);
    }
    resumo.competencias = por_competencia(notas);
    resumo.contrapartes = por_contraparte(notas, tipo);
    return resumo;
}

}  // namespace quorvex
