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

}  // namespace quorvex::cli::texto
