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

std::string sem_procuracao() {
    return "sem procuração para o certificado do escritório (E2245): a empresa precisa outorgá-la no Portal de "
           "Serviços da Receita Federal";
}
std::string sem_certificado_do_escritorio() {
    return "cliente por procuração, mas o escritório ainda não tem certificado (quorvex_cli --escritorio-certificado "
           "ARQUIVO)";
}
std::string certificado_do_escritorio_recusado(const std::string& motivo) {
    return "certificado do escritório: " + motivo;
}
std::string senha_do_escritorio_nao_encontrada() {
    return "senha do certificado do escritório não encontrada no cofre de credenciais (defina o certificado de novo "
           "ou use --senhas-arquivo com a linha escritorio;senha)";
}
std::string certificado_vencido_nao_enviado(const std::string& validade) {
    return "Certificado " + validade + ": não enviado à API. Renove o certificado e adicione a empresa de novo.";
}
std::string senha_nao_encontrada() {
    return "Senha do certificado não encontrada no cofre de credenciais (adicione a empresa de novo ou use "
           "--senhas-arquivo).";
}
std::string pin_nao_encontrado() {
    return "PIN do token não encontrado no cofre de credenciais; o lote não o pergunta (adicione a empresa de novo "
           "com --pin-arquivo ou no terminal, ou use --senhas-arquivo com a linha CNPJ;PIN).";
}
std::string pin_do_escritorio_nao_encontrado() {
    return "PIN do token do escritório não encontrado no cofre de credenciais; o lote não o pergunta (defina o "
           "certificado de novo ou use --senhas-arquivo com a linha escritorio;PIN)";
}
std::string lote_cancelado_motivo() {
    return "lote cancelado";
}
std::string nsus_pendentes(int pendentes) {
    return std::to_string(pendentes) + " NSU(s) pendente(s) no acervo; serão pedidos de novo à API";
}
std::string nsus_em_conflito(int conflitos) {
    return std::to_string(conflitos) + " NSU(s) com dois documentos diferentes (ficou o primeiro; veja o log)";
}
std::string notas_danificadas(int notas) {
    return std::to_string(notas) + " nota(s) danificada(s) no acervo; serão pedidas de novo à API";
}
std::string notas_com_falha(int notas) {
    return std::to_string(notas) + " nota(s) com falha (veja o log)";
}
std::string linha_nao_concluida(const std::string& inscricao, const std::string& nome, const std::string& tipo,
                                const std::string& resultado, const std::string& motivo) {
    return "• " + inscricao + " " + nome + " (" + tipo + "): " + resultado + " — " + motivo;
}

std::string certificado_recusado(const std::string& arquivo, const std::string& titular, const std::string& motivo) {
    return "❌ " + arquivo + (titular.empty() ? "" : " (" + titular + ")") + ": " + motivo;
}
std::string escritorio_definido(const std::string& resumo) {
    return "✓ Certificado do escritório: " + resumo +
           ". Os clientes sem certificado próprio são consultados com ele, mediante procuração.";
}
std::string cliente_por_procuracao_adicionado(const std::string& resumo) {
    return "✓ Cliente por procuração adicionado: " + resumo;
}
std::string inscricao_recusada(const std::string& texto, const std::string& motivo) {
    return "❌ " + texto + ": " + motivo;
}
std::string sem_systemd_do_usuario(const std::string& comando, const std::string& saida) {
    return "O systemd do usuário não respondeu (" + comando + (saida.empty() ? "" : ": " + saida) +
           "); nada foi agendado e nenhum arquivo ficou gravado. Isso acontece num contêiner ou num servidor sem "
           "sessão do usuário: ative o gerenciador do usuário (loginctl enable-linger) ou agende "
           "\"quorvex_cli --lote --mes-anterior\" no cron.";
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

std::string sem_cofre_do_sistema(const std::string& detalhe) {
    return "ℹ️ Nenhum cofre de credenciais do sistema disponível (" + detalhe +
           "): as senhas valem só para esta execução.";
}

std::string lote_agendado(int dia, const std::string& horario) {
    return "✓ Lote mensal agendado: todo dia " + std::to_string(dia) + ", às " + horario + " (mês anterior).";
}
std::string agendamento_removido() {
    return "✓ Agendamento do lote mensal removido.";
}

}  // namespace quorvex::texto_escritorio
