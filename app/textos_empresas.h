// Os textos do diálogo "🏢 Empresas" e as linhas que ele mostra, num lugar só (a biblioteca do escritório na janela).
#pragma once

#include <string>

namespace quorvex::texto_empresas {

// Título do diálogo e rótulo do botão que o abre na janela
std::string titulo();

// Botões
std::string botao_adicionar_certificados();
std::string botao_remover();
std::string botao_filiais();
std::string botao_entrar_sair_lote();
std::string botao_executar_lote();
std::string botao_agendar();
std::string botao_remover_agendamento();

// Linhas do painel do lote
std::string erro(const std::string& motivo);   // "❌ {motivo}"
std::string aviso(const std::string& motivo);  // "⚠️  {motivo}"
std::string empresa_adicionada(const std::string& cnpj, const std::string& titular);
std::string certificado_recusado(const std::string& arquivo, const std::string& motivo);
std::string periodo_invertido();
std::string nenhuma_empresa_no_lote();
std::string planilha(const std::string& caminho);
std::string cancelando();

}  // namespace quorvex::texto_empresas
