#include "cli/textos_cli.h"

namespace quorvex::cli::texto {

std::string erro(const std::string& motivo) {
    return "❌ " + motivo;
}
std::string erro_geral(const std::string& motivo) {
    return "❌ Erro: " + motivo;
}
std::string fonte_invalida(const std::string& fonte) {
    return "❌ Fonte inválida: '" + fonte + "' (use portal ou api).";
}
std::string opcao_invalida_danfse(const std::string& opcao) {
    return "❌ Opção inválida com --danfse-de: " + opcao;
}
std::string pasta_de_xmls_nao_encontrada() {
    return "❌ Pasta de XMLs não encontrada.";
}
std::string informe_pasta_converter() {
    return "❌ Informe a pasta dos XML depois de --converter.";
}
std::string tipo_invalido_converter() {
    return "❌ --tipo aceita emitidas ou recebidas.";
}
std::string cancelando() {
    return "\n⏹ Cancelando… (Ctrl+C de novo encerra na hora)";
}
std::string interrompido() {
    return "\n❌ Interrompido.";
}

std::string aviso(const std::string& motivo) {
    return "⚠️  " + motivo;
}
std::string senha_nos_lotes() {
    return "ℹ️ Nos lotes, informe a senha desta empresa com --senhas-arquivo (linha CNPJ;senha).";
}
std::string empresa_adicionada(const std::string& resumo) {
    return "✓ Empresa adicionada: " + resumo;
}
std::string empresa_atualizada(const std::string& resumo) {
    return "✓ Empresa atualizada: " + resumo;
}
std::string empresa_nao_encontrada(const std::string& cnpj) {
    return "❌ Empresa não encontrada no inventário: " + cnpj;
}
std::string empresa_removida(const std::string& cnpj) {
    return "✓ Empresa removida: " + cnpj;
}
std::string inventario_nao_atualizado(const std::string& motivo) {
    return "⚠️  Não foi possível atualizar o inventário: " + motivo;
}
std::string nenhuma_empresa_no_lote() {
    return "❌ Nenhuma empresa no lote: adicione com --empresa-adicionar.";
}

std::string pin_legivel_por_outros(const std::string& arquivo) {
    return "❌ O arquivo do PIN " + arquivo +
           " pode ser lido por outros usuários; deixe-o só seu (chmod 600; no Windows, Propriedades > Segurança: só "
           "o seu usuário) e rode de novo.";
}
std::string pin_fora_do_cofre(const std::string& inscricao) {
    return "❌ Nenhum PIN guardado no cofre de credenciais do sistema para " + inscricao +
           " (serviço \"Quorvex - certificados A1\", chave: o CNPJ ou CPF do certificado).";
}
std::string sem_cofre_para_pin(const std::string& motivo) {
    return "❌ O PIN foi pedido ao cofre de credenciais, mas não há cofre disponível. " + motivo;
}
std::string pin_so_com_token() {
    return "--pin-arquivo e --pin-cofre valem só para um certificado em token (--certificado pkcs11:…).";
}
std::string certificados_em_token(const std::string& modulo, std::size_t quantos) {
    if (quantos == 0)
        return "ℹ️ Nenhum certificado de pessoa nos tokens e cartões conectados (módulo " + modulo + ").";
    return "🔐 " + std::to_string(quantos) + " certificado(s) nos tokens e cartões conectados (módulo " + modulo + "):";
}
std::string certificado_em_token(const std::string& token, const std::string& resumo, const std::string& uri) {
    return "  [" + token + "] " + resumo + "\n      " + uri;
}
std::string certificados_no_repositorio(std::size_t quantos) {
    if (quantos == 0)
        return "ℹ️ Nenhum certificado ICP-Brasil com chave privada no repositório pessoal do Windows.";
    return "🔐 " + std::to_string(quantos) +
           " certificado(s) ICP-Brasil com chave privada no repositório pessoal do "
           "Windows:";
}
std::string certificado_no_repositorio(const std::string& resumo, const std::string& impressao) {
    return "  " + resumo + "\n      impressão digital " + impressao;
}

}  // namespace quorvex::cli::texto
