#include "workfolder/path_helper.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "workfolder/registro_saida.h"
#include "workfolder/textos_workfolder.h"

namespace quorvex {

namespace fs = std::filesystem;

std::string texto_utf8(const fs::path& caminho) {
    const auto u8 = caminho.u8string();
    return std::string(u8.begin(), u8.end());
}

bool tem_extensao_xml(const fs::path& nome) {
    std::string s = texto_utf8(nome.filename());
    if (s.size() < 4) return false;
    std::string fim = s.substr(s.size() - 4);
    std::transform(fim.begin(), fim.end(), fim.begin(), [](unsigned char c) { return std::tolower(c); });
    return fim == ".xml";
}

fs::path get_xml_folder_path(const fs::path& pasta_base) {
    return pasta_base / "xml";
}
fs::path get_xml_folder_path() {
    return get_xml_folder_path(get_base_dir());
}

fs::path ensure_xml_folder_exists(const fs::path& pasta_base) {
    fs::path pasta = get_xml_folder_path(pasta_base);
    std::error_code ec;
    // Qualquer entrada com esse nome (até um arquivo) conta como existente: nada é criado.
    if (!fs::exists(fs::symlink_status(pasta, ec))) fs::create_directories(pasta);
    return pasta;
}
fs::path ensure_xml_folder_exists() {
    return ensure_xml_folder_exists(get_base_dir());
}

int clean_xml_folder(const fs::path& pasta_base, Registro& registro) {
    fs::path pasta = get_xml_folder_path(pasta_base);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(pasta, ec))) return 0;

    int removidos = 0;
    std::vector<fs::path> nomes;
    try {
        for (const auto& entrada : fs::directory_iterator(pasta)) nomes.push_back(entrada.path());
    } catch (const fs::filesystem_error& e) {
        registro.console(texto_pasta::erro_ao_listar(texto_sistema::erro(e.code())));
        return 0;
    }
    for (const auto& caminho : nomes) {
        if (!tem_extensao_xml(caminho)) continue;
        std::error_code erro;
        // Apaga como arquivo: uma pasta chamada "algo.xml" não é removida.
        if (fs::is_directory(fs::symlink_status(caminho, erro)))
            erro = std::make_error_code(std::errc::is_a_directory);
        else
            fs::remove(caminho, erro);
        if (erro) {
            registro.console(texto_pasta::erro_ao_remover(texto_utf8(caminho.filename()), texto_sistema::erro(erro)));
        } else {
            ++removidos;
        }
    }
    return removidos;
}
int clean_xml_folder(const fs::path& pasta_base) {
    RegistroSaidaPadrao saida;
    return clean_xml_folder(pasta_base, saida);
}
int clean_xml_folder() {
    return clean_xml_folder(get_base_dir());
}

}  // namespace quorvex
