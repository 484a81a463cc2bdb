// As linhas que o escritório (lote, agendamento) escreve no log, num lugar só; a janela e a linha de comando usam as
// mesmas.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex::texto_escritorio {

// O começo das linhas de erro e de aviso: o registro de cada empresa guarda a última de cada, que vira o motivo na
// planilha do lote.
inline constexpr std::string_view PREFIXO_ERRO = "❌";
inline constexpr std::string_view PREFIXO_AVISO = "⚠️";

std::string erro(const std::string& motivo);  // "❌ {motivo}"

// Um tipo de nota de uma empresa
std::string nada_novo_no_acervo(const std::string& nome_tipo, int notas);
std::string tipo_concluido(const std::string& nome_tipo, int notas, const std::string& pasta);

// O lote inteiro
std::string inicio_do_lote(const std::string& inicio, const std::string& fim, std::size_t empresas, int por_vez);
std::string certificado_vence_em_breve(const std::string& titular, const std::string& cnpj,
                                       const std::string& validade);
std::string aviso_da_empresa(const std::string& nome, const std::string& motivo);
std::string erro_da_empresa(const std::string& nome, const std::string& motivo);
std::string planilha_nao_gravada(const std::string& planilha, const std::string& motivo);
std::string planilha_do_lote(const std::string& planilha);
std::string lote_cancelado();
std::string log_do_lote(const std::string& log);

// Os totais no fim do lote
// As canceladas só aparecem quando há alguma (um lote cancelado).
std::string totais_empresas(std::size_t empresas, std::size_t concluidas, std::size_t pendentes, std::size_t falharam,
                            std::size_t canceladas = 0);
std::string totais_notas(int notas, int geradas, int canceladas, int substituidas, int pendentes);
std::string totais_valores(const std::string& valor_valido, const std::string& iss, const std::string& retencoes,
                           const std::string& ibs, const std::string& cbs);

// O agendamento mensal
std::string lote_agendado(int dia, const std::string& horario);
std::string agendamento_removido();

}  // namespace quorvex::texto_escritorio
