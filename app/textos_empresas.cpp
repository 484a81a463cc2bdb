#include "app/textos_empresas.h"

#include "escritorio/cofre_senhas.h"
#include "workfolder/textos_workfolder.h"

namespace quorvex::texto_empresas {

std::string titulo() {
    return "🏢 Empresas";
}

std::string botao_adicionar_certificados() {
    return "➕ Adicionar certificados…";
}
std::string botao_remover() {
    return "🗑️ Remover";
}
std::string botao_filiais() {
    return "🏬 Filiais…";
}
std::string botao_entrar_sair_lote() {
    return "↔️ Entrar/sair do lote";
}
std::string botao_executar_lote() {
    return "▶️ Executar lote";
}
std::string botao_agendar() {
    return "⏰ Agendar lote mensal";
}
std::string botao_remover_agendamento() {
    return "Remover agendamento";
}

std::string botao_abrir_planilha_lote() {
    return "📊 Abrir planilha do lote";
}
std::string botao_cancelar_todos() {
    return "Cancelar todos";
}
std::string botao_certificado_escritorio() {
    return "🔑 Escolher…";
}
std::string botao_token() {
    return "🔑 Token ou cartão (A3)…";
}
std::string dica_token_empresa() {
    return "Adiciona uma empresa pelo certificado num token ou cartão conectado (com o módulo escolhido na janela "
           "principal)";
}
std::string dica_token_escritorio() {
    return "Usa como certificado do escritório o de um token ou cartão conectado (com o módulo escolhido na janela "
           "principal)";
}
std::string titulo_escolher_token() {
    return "Certificado no token ou cartão";
}
std::string rotulo_escolher_token() {
    return "Certificados nos tokens e cartões conectados:";
}
std::string titulo_pin() {
    return "PIN do token";
}
std::string pergunta_pin(const std::string& certificado) {
    return "PIN do token de " + certificado + " (uma tentativa só: um PIN errado não é repetido):";
}
std::string sem_modulo_token() {
    return "ℹ️ Nenhum módulo PKCS#11 escolhido: na janela principal, em \"Módulo do token\", escolha o do "
           "fabricante "
           "do token ou cartão (ou indique o arquivo por \"Procurar…\").";
}
std::string botao_adicionar_clientes() {
    return "➕ Adicionar clientes por CNPJ…";
}

std::string rotulo_periodo() {
    return "Período:";
}
std::string rotulo_ate() {
    return "a";
}
std::string rotulo_paralelas() {
    return "Empresas por vez:";
}
std::string rotulo_agendamento() {
    return "Lote do mês anterior, todo dia";
}
std::string rotulo_as() {
    return "às";
}
std::string cabecalhos_empresas() {
    return "CNPJ|Empresa|Certificado|Filiais|Lote|Último lote";
}
std::string cabecalhos_lote() {
    return "Empresa|Estado";
}
std::string no_lote() {
    return "no lote";
}
std::string fora_do_lote() {
    return "fora";
}
std::string estado_aguardando() {
    return "aguardando";
}
std::string api_do_lote(const std::string& url) {
    return "🌐 API Nacional do lote: " + url;
}
std::string titulo_escolher_certificados() {
    return "Certificados A1 das empresas";
}
std::string filtro_certificados() {
    return "Certificados A1 (*.pfx *.p12)";
}
std::string titulo_senha() {
    return "Senha do certificado";
}
std::string pergunta_senha_do_arquivo(const std::string& arquivo) {
    return "Senha de " + arquivo + ":";
}
std::string pergunta_senha_da_empresa(const std::string& titular) {
    return "Senha do certificado de " + titular + ":";
}

std::string pergunta_senha_do_escritorio() {
    return "Senha do certificado do escritório:";
}
std::string titulo_filiais() {
    return "Filiais";
}
std::string pergunta_filiais() {
    return "CNPJs das filiais (mesma raiz), separados por vírgula:";
}

std::string rotulo_escritorio(const std::string& resumo) {
    return "Certificado do escritório: " + resumo;
}
std::string escritorio_nenhum() {
    return "Certificado do escritório: nenhum (os clientes por procuração são consultados com ele)";
}
std::string resumo_escritorio(const std::string& titular, const std::string& inscricao_formatada, bool cpf,
                              const std::string& validade) {
    return titular + " · " + (cpf ? "CPF " : "CNPJ ") + inscricao_formatada + " · " + validade;
}
std::string titulo_escolher_escritorio() {
    return "Certificado A1 do escritório (e-CNPJ ou e-CPF do contador)";
}
std::string pergunta_senha_de_novo(const std::string& arquivo, const std::string& motivo) {
    return "❌ " + motivo + " Tente de novo a senha de " + arquivo + ":";
}
std::string titulo_clientes() {
    return "Clientes por procuração";
}
std::string rotulo_inscricoes() {
    return "CNPJs ou CPFs dos clientes (um por linha, ou separados por vírgula ou espaço):";
}
std::string rotulo_nome_cliente() {
    return "Nome (opcional; sem ele, vem da primeira nota que o traz):";
}
std::string cliente_atualizado(const std::string& resumo) {
    return "✓ Já no inventário: " + resumo;
}
std::string certificado_proprio(const std::string& validade) {
    return "próprio · " + validade;
}
std::string certificado_do_escritorio() {
    return "do escritório";
}
std::string dica_certificado_proprio(const std::string& arquivo) {
    return "Certificado próprio: " + arquivo;
}
std::string dica_certificado_do_escritorio(bool escritorio_definido) {
    return escritorio_definido ? "Consultada com o certificado do escritório, mediante procuração"
                               : "Consultada com o certificado do escritório, que ainda não foi escolhido";
}

std::string sem_cofre() {
    return "ℹ️ Nenhum cofre de credenciais do sistema disponível: as senhas ficam só na memória, nesta sessão.";
}
std::string cofre_recusou() {
    return "ℹ️ O cofre de credenciais do sistema não guardou a senha (pedido cancelado ou cofre indisponível): "
           "as "
           "senhas ficam só na memória, nesta sessão.";
}

std::string senha_nao_apagada() {
    return "⚠️  A empresa saiu do inventário, mas o cofre de credenciais do sistema não apagou a senha dela "
           "(serviço "
           "\"" +
           std::string(escritorio::SERVICO_COFRE) + "\"): apague-a no cofre, se quiser.";
}

std::string erro(const std::string& motivo) {
    return "❌ " + motivo;
}
std::string aviso(const std::string& motivo) {
    return "⚠️  " + motivo;
}
std::string empresa_adicionada(const std::string& cnpj, const std::string& titular) {
    return "✓ " + cnpj + " · " + titular;
}
std::string certificado_recusado(const std::string& arquivo, const std::string& motivo) {
    return "❌ " + arquivo + ": " + motivo;
}
// A mesma redação da janela principal e da linha de comando.
std::string periodo_invertido() {
    return "❌ " + texto_periodo::inicio_depois_do_fim();
}
std::string nenhuma_empresa_no_lote() {
    return "❌ Nenhuma empresa no lote.";
}
std::string planilha(const std::string& caminho) {
    return "📊 " + caminho;
}
std::string cancelando() {
    return "⏹ Cancelando… cada empresa para no próximo ponto seguro.";
}
std::string fechando_depois_do_lote() {
    return "⏳ A janela fecha assim que o lote parar.";
}
std::string planilha_nao_abriu(const std::string& caminho) {
    return "❌ Não foi possível abrir a planilha do lote: " + caminho;
}
std::string inventario_ilegivel(const std::string& motivo) {
    return "❌ O inventário não pôde ser lido de novo: " + motivo;
}

}  // namespace quorvex::texto_empresas
