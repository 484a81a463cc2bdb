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
std::string botao_abrir_planilha_lote();
std::string botao_cancelar_todos();
std::string botao_certificado_escritorio();
// O certificado num token ou cartão conectado, para uma empresa ou para o escritório (o módulo é o da janela).
std::string botao_token();
std::string dica_token_empresa();
std::string dica_token_escritorio();
std::string titulo_escolher_token();
std::string rotulo_escolher_token();
std::string titulo_pin();
std::string pergunta_pin(const std::string& certificado);
std::string sem_modulo_token();
std::string botao_adicionar_clientes();

// Rótulos, cabeçalhos e perguntas do diálogo
std::string rotulo_periodo();    // "Período:"
std::string rotulo_ate();        // "a"
std::string rotulo_paralelas();  // "Empresas por vez:"
std::string rotulo_agendamento();
std::string rotulo_as();            // "às"
std::string cabecalhos_empresas();  // separados por "|"
std::string cabecalhos_lote();
std::string no_lote();
std::string fora_do_lote();
std::string estado_aguardando();
std::string api_do_lote(const std::string& url);
std::string titulo_escolher_certificados();
std::string filtro_certificados();
std::string titulo_senha();
std::string pergunta_senha_do_arquivo(const std::string& arquivo);
std::string pergunta_senha_da_empresa(const std::string& titular);
std::string pergunta_senha_do_escritorio();
std::string titulo_filiais();
std::string pergunta_filiais();

// O certificado do escritório e os clientes por procuração
std::string rotulo_escritorio(const std::string& resumo);  // "Certificado do escritório: {resumo}"
std::string escritorio_nenhum();
// "TITULAR · CNPJ 11.222.333/0001-81 · válido até 31/08/2027" (CPF quando a inscrição tem 11 dígitos)
std::string resumo_escritorio(const std::string& titular, const std::string& inscricao_formatada, bool cpf,
                              const std::string& validade);
std::string titulo_escolher_escritorio();
// A senha errada: a pergunta volta, com o motivo.
std::string pergunta_senha_de_novo(const std::string& arquivo, const std::string& motivo);
std::string titulo_clientes();
std::string rotulo_inscricoes();
std::string rotulo_nome_cliente();
std::string cliente_atualizado(const std::string& resumo);
// A coluna do certificado na tabela: qual a empresa usa e, no dela, a validade.
std::string certificado_proprio(const std::string& validade);  // "próprio · válido até ..."
std::string certificado_do_escritorio();                       // "do escritório"
std::string dica_certificado_proprio(const std::string& arquivo);
std::string dica_certificado_do_escritorio(bool escritorio_definido);

// O cofre de credenciais: sem cofre do sistema, ou o cofre recusou na primeira gravação (pedido cancelado, coleção
// inexistente). Uma linha em português; o erro técnico do cofre fica fora da tela.
std::string sem_cofre();
std::string cofre_recusou();
std::string senha_nao_apagada();

// Linhas do painel do lote
std::string erro(const std::string& motivo);   // "❌ {motivo}"
std::string aviso(const std::string& motivo);  // "⚠️  {motivo}"
std::string empresa_adicionada(const std::string& cnpj, const std::string& titular);
std::string certificado_recusado(const std::string& arquivo, const std::string& motivo);
std::string periodo_invertido();
std::string nenhuma_empresa_no_lote();
std::string planilha(const std::string& caminho);
std::string cancelando();
std::string fechando_depois_do_lote();
std::string planilha_nao_abriu(const std::string& caminho);
std::string inventario_ilegivel(const std::string& motivo);

}  // namespace quorvex::texto_empresas
