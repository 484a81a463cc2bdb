// As mensagens das peças comuns (período, arquivos do sistema), num lugar só.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace quorvex::texto_periodo {

std::string data_inicial_invalida(std::string_view texto);
std::string data_final_invalida(std::string_view texto);
// A regra das duas datas, com a mesma redação na janela e na linha de comando.
std::string inicio_depois_do_fim();

}  // namespace quorvex::texto_periodo

namespace quorvex::texto_inscricao {

// Nem o formato de um CNPJ: 12 letras ou números e 2 dígitos.
std::string cnpj_mal_formado(std::string_view texto);
// Formato certo, dígito verificador errado: diz qual dos dois.
std::string cnpj_digito_errado(std::string_view texto, bool primeiro);

}  // namespace quorvex::texto_inscricao

namespace quorvex::texto_pasta {

std::string erro_ao_listar(const std::string& erro);
std::string erro_ao_remover(const std::string& arquivo, const std::string& erro);
std::string log_nao_criado(const std::string& pasta, const std::string& erro);
std::string log_interrompido(const std::string& arquivo);

}  // namespace quorvex::texto_pasta

namespace quorvex::texto_sistema {

// O erro do sistema operacional em pt-BR ("sem espaço em disco", "permissão negada"); o que não tem tradução sai com
// o código e a mensagem do sistema.
std::string erro(const std::error_code& erro);

}  // namespace quorvex::texto_sistema
