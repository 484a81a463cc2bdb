#include "app/progresso_execucao.h"

#include <cmath>

#include "app/textos_janela.h"

namespace quorvex {

std::optional<std::chrono::seconds> estimar_restante(int processadas, int total, std::chrono::milliseconds decorrido) {
    if (total <= 0 || processadas <= 0 || decorrido.count() <= 0) return std::nullopt;
    const int faltam = std::max(0, total - processadas);
    const double por_nota = static_cast<double>(decorrido.count()) / processadas;
    return std::chrono::seconds(static_cast<long long>(std::llround(por_nota * faltam / 1000.0)));
}

std::string texto_restante(std::chrono::seconds restante) {
    const long long minutos = (restante.count() + 30) / 60;  // arredonda para o minuto mais próximo
    if (minutos < 1) return texto_janela::restante_menos_de_um_minuto();
    if (minutos < 60) return texto_janela::restante_minutos(minutos);
    return texto_janela::restante_horas(minutos / 60, minutos % 60);
}

std::string texto_progresso(const Progresso& p, std::optional<std::chrono::seconds> restante) {
    switch (p.fase) {
        case Fase::login:
            return texto_janela::progresso_login();
        case Fase::filtro:
            return texto_janela::progresso_filtro();
        case Fase::conversao:
            return texto_janela::progresso_conversao();
        case Fase::pagina:
        case Fase::nota:
            break;
    }
    const int nota = std::max(1, p.total > 0 ? std::min(p.nota, p.total) : p.nota);
    const std::string texto = p.fase == Fase::pagina && p.processadas == 0
                                  ? texto_janela::progresso_pagina(std::max(1, p.pagina))
                                  : texto_janela::progresso_nota(nota, p.total);
    return restante ? texto_janela::junto_do_restante(texto, texto_restante(*restante)) : texto;
}

void AcompanhamentoProgresso::registrar(const Progresso& progresso, Relogio::time_point agora) {
    // O relógio das notas começa na primeira nota: login e filtro não entram na média.
    if (!inicio_notas_ && progresso.fase == Fase::nota) {
        inicio_notas_ = agora;
        processadas_no_inicio_ = progresso.processadas;
    }
    atual_ = progresso;
}

std::optional<std::chrono::seconds> AcompanhamentoProgresso::restante(Relogio::time_point agora) const {
    if (!inicio_notas_ || (atual_.fase != Fase::nota && atual_.fase != Fase::pagina)) return std::nullopt;
    const auto decorrido = std::chrono::duration_cast<std::chrono::milliseconds>(agora - *inicio_notas_);
    const int feitas = atual_.processadas - processadas_no_inicio_;
    return estimar_restante(feitas, atual_.total - processadas_no_inicio_, decorrido);
}

}  // namespace quorvex
