// Datas e período de uma execução, lidos uma vez (da janela, da linha de comando ou de um teste) e passados tipados.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "workfolder/resultado.h"

namespace quorvex {

class Data {
  public:
    // "dd/mm/aaaa" de uma data que existe (ano a partir de 1900); outro texto: nullopt.
    static std::optional<Data> ler_br(std::string_view texto);
    // "aaaa-mm-dd" (o começo de um dateTime também serve: "2025-01-31T10:00:00-03:00").
    static std::optional<Data> ler_iso(std::string_view texto);
    static std::optional<Data> de(int ano, int mes, int dia);

    int ano() const { return ano_; }
    int mes() const { return mes_; }
    int dia() const { return dia_; }
    std::string br() const;   // "31/01/2025"
    std::string iso() const;  // "2025-01-31"
    auto operator<=>(const Data&) const = default;

  private:
    Data(int ano, int mes, int dia) : ano_(ano), mes_(mes), dia_(dia) {}
    int ano_, mes_, dia_;
};

// O que o período filtra: a data de emissão da NFS-e ou a competência do serviço.
enum class CriterioPeriodo { emissao, competencia };

// "emissao" / "competencia"; outro texto: nullopt.
std::optional<CriterioPeriodo> ler_criterio_periodo(std::string_view nome);

struct Periodo {
    Data inicio;
    Data fim;
    CriterioPeriodo criterio = CriterioPeriodo::emissao;

    // As duas datas em "dd/mm/aaaa", com o início não depois do fim; senão nullopt.
    static std::optional<Periodo> ler(std::string_view inicio_br, std::string_view fim_br,
                                      CriterioPeriodo criterio = CriterioPeriodo::emissao);
    // O mesmo, com o motivo em pt-BR quando não serve ("Data inicial inválida: '32/01/2025' (use dd/mm/aaaa).",
    // "Data inicial não pode ser maior que data final!"): a janela e a linha de comando dizem o mesmo.
    static Resultado<Periodo> interpretar(std::string_view inicio_br, std::string_view fim_br,
                                          CriterioPeriodo criterio = CriterioPeriodo::emissao);
    bool contem(const Data& d) const { return inicio <= d && d <= fim; }
};

}  // namespace quorvex
