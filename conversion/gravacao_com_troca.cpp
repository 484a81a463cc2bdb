#include "conversion/gravacao_com_troca.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "workfolder/erros.h"
#include "workfolder/path_helper.h"
#include "workfolder/textos_workfolder.h"

namespace quorvex {

namespace fs = std::filesystem;

fs::path nome_temporario(const fs::path& destino) {
    std::random_device rd;
    // O bit 32 ligado garante os 8 dígitos (com zeros à esquerda); o primeiro dígito, "1", é descartado.
    const unsigned long long valor = static_cast<unsigned long long>(rd()) | (1ull << 32);
    char hex[16];
    const auto [fim, erro] = std::to_chars(hex, hex + sizeof hex, valor, 16);
    const std::string sufixo = erro == std::errc() ? std::string(hex + 1, fim) : std::string("00000000");
    return destino.parent_path() / (".q" + sufixo + ".tmp");
}

void gravar_com_troca(const fs::path& destino, const std::function<void(const fs::path& temporario)>& gravar) {
    const fs::path temporario = nome_temporario(destino);
    try {
        gravar(temporario);
        std::error_code erro;
        fs::rename(temporario, destino, erro);
        if (erro)
            throw ErroQuorvex("não foi possível gravar " + texto_utf8(destino) + ": " + texto_sistema::erro(erro));
    } catch (...) {
        std::error_code ec;
        fs::remove(temporario, ec);
        throw;
    }
}

void gravar_com_troca(const fs::path& destino, std::string_view conteudo) {
    std::error_code ec;
    const fs::file_status anterior = fs::status(destino, ec);
    gravar_com_troca(destino, [&](const fs::path& temporario) {
        {
            std::ofstream saida(temporario, std::ios::binary | std::ios::trunc);
            if (!saida)
                throw ErroQuorvex("não foi possível criar " + texto_utf8(temporario) + ": " +
                                  texto_sistema::erro(std::error_code(errno, std::generic_category())));
            saida.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
            saida.close();
            if (!saida)
                throw ErroQuorvex("falha ao gravar " + texto_utf8(temporario) + ": " +
                                  texto_sistema::erro(std::error_code(errno, std::generic_category())));
        }
        std::error_code sem_permissao;  // as permissões do arquivo anterior são cortesia: sem elas, grava assim mesmo
        if (!ec && fs::exists(anterior))
            fs::permissions(temporario, anterior.permissions(), fs::perm_options::replace, sem_permissao);
    });
}

}  // namespace quorvex
