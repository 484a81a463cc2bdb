#include "workfolder/periodo.h"

#include <charconv>

#include "workfolder/textos_workfolder.h"

namespace quorvex {

namespace {

bool bissexto(int ano) {
    return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
}

int dias_no_mes(int ano, int mes) {
    static constexpr int DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mes == 2 && bissexto(ano) ? 29 : DIAS[mes - 1];
}

// Só dígitos, exatamente o tamanho do trecho.
std::optional<int> numero(std::string_view t) {
    int v = 0;
    const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (erro != std::errc() || fim != t.data() + t.size() || t.empty() || t.front() == '-' || t.front() == '+')
        return std::nullopt;
    return v;
}

std::string dois(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

}  // namespace

std::optional<Data> Data::de(int ano, int mes, int dia) {
    if (ano < 1900 || ano > 9999 || mes < 1 || mes > 12 || dia < 1 || dia > dias_no_mes(ano, mes)) return std::nullopt;
    return Data(ano, mes, dia);
}

std::optional<Data> Data::ler_br(std::string_view t) {
    if (t.size() != 10 || t[2] != '/' || t[5] != '/') return std::nullopt;
    const auto d = numero(t.substr(0, 2)), m = numero(t.substr(3, 2)), a = numero(t.substr(6, 4));
    if (!d || !m || !a) return std::nullopt;
    return de(*a, *m, *d);
}

std::optional<Data> Data::ler_iso(std::string_view t) {
    if (t.size() < 10 || t[4] != '-' || t[7] != '-' || (t.size() > 10 && t[10] != 'T')) return std::nullopt;
    const auto a = numero(t.substr(0, 4)), m = numero(t.substr(5, 2)), d = numero(t.substr(8, 2));
    if (!d || !m || !a) return std::nullopt;
    return de(*a, *m, *d);
}

std::string Data::br() const {
    return dois(dia_) + "/" + dois(mes_) + "/" + std::to_string(ano_);
}

std::string Data::iso() const {
    return std::to_string(ano_) + "-" + dois(mes_) + "-" + dois(dia_);
}

std::optional<CriterioPeriodo> ler_criterio_periodo(std::string_view nome) {
    if (nome == "emissao") return CriterioPeriodo::emissao;
    if (nome == "competencia") return CriterioPeriodo::competencia;
    return std::nullopt;
}

std::optional<Periodo> Periodo::ler(std::string_view inicio_br, std::string_view fim_br, CriterioPeriodo criterio) {
    const auto inicio = Data::ler_br(inicio_br), fim = Data::ler_br(fim_br);
    if (!inicio || !fim || *fim < *inicio) return std::nullopt;
    return Periodo{*inicio, *fim, criterio};
}

Resultado<Periodo> Periodo::interpretar(std::string_view inicio_br, std::string_view fim_br, CriterioPeriodo criterio) {
    const auto inicio = Data::ler_br(inicio_br), fim = Data::ler_br(fim_br);
    if (!inicio) return Resultado<Periodo>::falha(texto_periodo::data_inicial_invalida(inicio_br));
    if (!fim) return Resultado<Periodo>::falha(texto_periodo::data_final_invalida(fim_br));
    if (*fim < *inicio) return Resultado<Periodo>::falha(texto_periodo::inicio_depois_do_fim());
    return Periodo{*inicio, *fim, criterio};
}

}  // namespace quorvex
