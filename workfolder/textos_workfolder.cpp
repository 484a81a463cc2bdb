#include "workfolder/textos_workfolder.h"

namespace quorvex::texto_periodo {

std::string data_inicial_invalida(std::string_view texto) {
    return "Data inicial inválida: '" + std::string(texto) + "' (use dd/mm/aaaa).";
}
std::string data_final_invalida(std::string_view texto) {
    return "Data final inválida: '" + std::string(texto) + "' (use dd/mm/aaaa).";
}
std::string inicio_depois_do_fim() {
    return "Data inicial não pode ser maior que data final!";
}

}  // namespace quorvex::texto_periodo

namespace quorvex::texto_inscricao {

std::string cnpj_mal_formado(std::string_view texto) {
    return "CNPJ inválido: '" + std::string(texto) +
           "' (são 14 caracteres: 12 letras ou números e 2 dígitos verificadores, como 12.ABC.345/01DE-35 ou "
           "12.345.678/0001-95).";
}

std::string cnpj_digito_errado(std::string_view texto, bool primeiro) {
    return "CNPJ inválido: '" + std::string(texto) + "' — o " + (primeiro ? "primeiro" : "segundo") +
           " dígito verificador não confere com o resto do número; confira se foi digitado certo.";
}

}  // namespace quorvex::texto_inscricao

namespace quorvex::texto_pasta {

std::string erro_ao_listar(const std::string& erro) {
    return "  ⚠️  Erro ao listar arquivos da pasta XML: " + erro;
}
std::string erro_ao_remover(const std::string& arquivo, const std::string& erro) {
    return "  ⚠️  Erro ao remover " + arquivo + ": " + erro;
}
std::string log_nao_criado(const std::string& pasta, const std::string& erro) {
    return "⚠️  Não foi possível criar o arquivo de log da execução em " + pasta +
           (erro.empty() ? std::string() : " (" + erro + ")") + "; a execução continua.";
}
std::string log_interrompido(const std::string& arquivo) {
    return "⚠️  Falha ao gravar o arquivo de log da execução " + arquivo + "; a execução continua sem ele.";
}

}  // namespace quorvex::texto_pasta

namespace quorvex::texto_sistema {

std::string erro(const std::error_code& erro) {
    struct Traducao {
        std::errc condicao;
        const char* texto;
    };
    static const Traducao traducoes[] = {
        {std::errc::no_space_on_device, "sem espaço em disco"},
        {std::errc::permission_denied, "permissão negada"},
        {std::errc::operation_not_permitted, "operação não permitida"},
        {std::errc::read_only_file_system, "o disco é somente leitura"},
        {std::errc::no_such_file_or_directory, "arquivo ou pasta inexistente"},
        {std::errc::file_too_large, "arquivo grande demais"},
        {std::errc::too_many_files_open, "arquivos abertos demais"},
        {std::errc::io_error, "erro de leitura ou gravação no disco"},
        {std::errc::not_enough_memory, "memória insuficiente"},
        {std::errc::is_a_directory, "é uma pasta"},
        {std::errc::device_or_resource_busy, "o arquivo está em uso"},
    };
    for (const Traducao& t : traducoes)
        if (erro == t.condicao) return t.texto;
#ifdef EDQUOT
    if (erro == std::error_code(EDQUOT, std::generic_category())) return "cota de disco esgotada";
#endif
    return "erro do sistema " + std::to_string(erro.value()) + " (" + erro.message() + ")";
}

}  // namespace quorvex::texto_sistema
