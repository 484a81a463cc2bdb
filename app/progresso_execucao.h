// Texto do andamento de uma execução e a estimativa do tempo restante (sem Qt, para testar sem janela).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "workfolder/registro.h"

namespace quorvex {

// Tempo restante pela média por nota até agora; nullopt sem total conhecido ou sem nota concluída.
std::optional<std::chrono::seconds> estimar_restante(int processadas, int total, std::chrono::milliseconds decorrido);

// "cerca de 9 min restantes", "menos de 1 min restante", "cerca de 1 h 05 min restantes".
std::string texto_restante(std::chrono::seconds restante);

// Rótulo ao lado da barra: "Nota 37 de 120 · cerca de 9 min restantes", "Aguardando login…", ...
std::string texto_progresso(const Progresso& progresso, std::optional<std::chrono::seconds> restante);

// Acompanha os avisos de progresso e mede o tempo das notas a partir da primeira.
class AcompanhamentoProgresso {
  public:
    using Relogio = std::chrono::steady_clock;
    void registrar(const Progresso& progresso, Relogio::time_point agora = Relogio::now());
    const Progresso& atual() const { return atual_; }
    std::optional<std::chrono::seconds> restante(Relogio::time_point agora = Relogio::now()) const;
    std::string texto(Relogio::time_point agora = Relogio::now()) const {
        return texto_progresso(atual_, restante(agora));
    }

  private:
    Progresso atual_;
    std::optional<Relogio::time_point> inicio_notas_;
    int processadas_no_inicio_ = 0;
};

}  // namespace quorvex
