// As linhas que a linha de comando escreve por conta própria (erros de uso, interrupção), num lugar só.
#pragma once

#include <cstddef>
#include <string>

namespace quorvex::cli::texto {

std::string erro(const std::string& motivo);        // "❌ {motivo}"
std::string erro_geral(const std::string& motivo);  // "❌ Erro: {motivo}"
std::string fonte_invalida(const std::string& fonte);
std::string opcao_invalida_danfse(const std::string& opcao);
std::string pasta_de_xmls_nao_encontrada();
std::string informe_pasta_converter();
std::string tipo_invalido_converter();
std::string cancelando();
std::string interrompido();

// O escritório na linha de comando
std::string aviso(const std::string& motivo);  // "⚠️  {motivo}"
std::string senha_nos_lotes();
std::string empresa_adicionada(const std::string& resumo);
std::string empresa_atualizada(const std::string& resumo);
std::string empresa_nao_encontrada(const std::string& cnpj);
std::string empresa_removida(const std::string& cnpj);
std::string inventario_nao_atualizado(const std::string& motivo);
std::string nenhuma_empresa_no_lote();

// Certificado em token e no repositório do Windows
std::string pin_legivel_por_outros(const std::string& arquivo);
std::string pin_fora_do_cofre(const std::string& inscricao);
std::string sem_cofre_para_pin(const std::string& motivo);
std::string pin_so_com_token();
std::string certificados_em_token(const std::string& modulo, std::size_t quantos);
std::string certificado_em_token(const std::string& token, const std::string& resumo, const std::string& uri);
std::string certificados_no_repositorio(std::size_t quantos);
std::string certificado_no_repositorio(const std::string& resumo, const std::string& impressao);

}  // namespace quorvex::cli::texto
