#include "escritorio/textos_escritorio.h"

namespace quorvex::texto_escritorio {

std::string erro(const std::string& motivo) {
    return "❌ " + motivo;
}

std::string nada_novo_no_acervo(const std::string& nome_tipo, int notas) {
    return "✓ " + nome_tipo + ": nada novo no acervo desde o último lote (a API só pode ser consultada " +
           "de novo depois de uma hora); a pasta fica como está: " + std::to_string(notas) + " nota(s).";
}
std::string tipo_concluido(const std::string& nome_tipo, int notas, const std::string& pasta) {
    return "✓ " + nome_tipo + ": " + std::to_string(notas) + " nota(s) em " + pasta;
}

std::string inicio_do_lote(const std::string& inicio, const std::string& fim, std::size_t empresas, int por_vez) {
    return "🏢 Lote de " + inicio + " a " + fim + ": " + std::to_string(empresas) + " empresa(s), " +
           std::to_string(por_vez) + " por vez";
}
std::string certificado_vence_em_breve(const std::string& titular, const std::string& cnpj,
                                       const std::string& validade) {
    return "⚠️  Certificado de " + titular + " (" + cnpj + "): " + validade;
}
std::string aviso_da_empresa(const std::string& nome, const std::string& motivo) {
    return "⚠️  [" + nome + "] " + motivo;
}
std::string erro_da_empresa(const std::string& nome, const std::string& motivo) {
    return "❌ [" + nome + "] " + motivo;
}
std::string planilha_nao_gravada(const std::string& planilha, const std::string& motivo) {
    return "❌ Não foi possível gravar a planilha do lote " + planilha + ": " + motivo;
}
std::string planilha_do_lote(const std::string& planilha) {
    return "📊 Planilha do lote: " + planilha;
}
std::string lote_cancelado() {
    return "⏹ Lote cancelado: o que cada empresa concluiu ficou nas pastas.";
}
std::string log_do_lote(const std::string& log) {
    return "📝 Log do lote: " + log;
}

std::string totais_empresas(std::size_t empresas, std::size_t concluidas, std::size_t pendentes, std::size_t falharam,
                            std::size_t canceladas) {
    return "📊 Lote: " + std::to_string(empresas) + " CNPJ(s) · " + std::to_string(concluidas) + " concluído(s) · " +
           std::to_string(pendentes) + " pendente(s) · " + std::to_string(falharam) + " com falha" +
           (canceladas > 0 ? " · " + std::to_string(canceladas) + " cancelado(s)" : "");
}
std::string totais_notas(int notas, int geradas, int canceladas, int substituidas, int pendentes) {
    return "📊 Notas: " + std::to_string(notas) + " (" + std::to_string(geradas) + " geradas, " +
           std::to_string(canceladas) + " canceladas, " + std::to_string(substituidas) +
           " substituídas) · NSUs pendentes: " + std::to_string(pendentes);
}
std::string totais_valores(const std::string& valor_valido, const std::string& iss, const std::string& retencoes,
                           const std::string& ibs, const std::string& cbs) {
    return "📊 Valor dos serviços válidos: R$ " + valor_valido + " · ISS: R$ " + iss + " · Retenções: R$ " + retencoes +
           " · IBS: R$ " + ibs + " · CBS: R$ " + cbs;
}

std::string lote_agendado(int dia, const std::string& horario) {
    return "✓ Lote mensal agendado: todo dia " + std::to_string(dia) + ", às " + horario + " (mês anterior).";
}
std::string agendamento_removido() {
    return "✓ Agendamento do lote mensal removido.";
}

}  // namespace quorvex::texto_escritorio
