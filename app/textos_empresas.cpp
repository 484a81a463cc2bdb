#include "app/textos_empresas.h"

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

}  // namespace quorvex::texto_empresas
