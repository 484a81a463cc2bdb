// De 1 a 3 arquivos (nome \n conteúdo, separados por 0x1E) -> construtor da planilha. Invariantes:
// nenhuma exceção; com planilha, o zip e cada parte XML estão bem formados, há uma linha por arquivo
// apagado e cada arquivo apagado tem a sua linha (nome em UTF-8 válido); sem planilha, nenhum arquivo some.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/formatos.h"
#include "conversion/verificacao_xlsx.h"
#include "tests/fuzz/apoio_fuzz.h"
#include "workfolder/path_helper.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// O Windows guarda nomes em UTF-16, sem diferenciar maiúsculas, sem \\:*?"<>| nem controles, e com nomes de
// dispositivo (CON, NUL, COM1…): o nome vira um que ele aceita do jeito que foi escrito.
std::string nome_possivel_no_windows(const std::string& bruto) {
    std::string nome;
    for (char c : quorvex::formato::utf8_seguro(bruto)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos) continue;
        nome.push_back(u < 0x80 ? static_cast<char>(std::tolower(u)) : c);
    }
    const std::string tronco = nome.substr(0, nome.find('.'));
    static const std::set<std::string> dispositivos{"con", "prn", "aux", "nul"};
    if (dispositivos.count(tronco) ||
        ((tronco.rfind("com", 0) == 0 || tronco.rfind("lpt", 0) == 0) && tronco.size() == 4))
        nome.insert(0, "_");
    return nome;
}
#endif

// Nome de arquivo possível a partir dos bytes: sem '/' nem NUL, curto, terminado em .xml.
std::string nome_de(std::string_view bytes) {
    std::string nome;
    for (char c : bytes.substr(0, 100))
        if (c != '/' && c != '\0') nome.push_back(c);
#ifdef _WIN32
    nome = nome_possivel_no_windows(nome);
#endif
    if (nome.empty() || nome == "." || nome == "..") nome = "vazio";
    if (!quorvex::tem_extensao_xml(nome)) nome += ".xml";
    return nome;
}

// O nome é UTF-8 (no Windows, o path de uma std::string usaria a página de código ANSI).
fs::path em(const fs::path& pasta, const std::string& nome) {
    return pasta / fs::path(std::u8string(nome.begin(), nome.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace quorvex;
    const auto registros = fuzz::dividir(std::string_view(reinterpret_cast<const char*>(dados), tamanho), 3);
    const fs::path base = fuzz::pasta_limpa();
    const fs::path xml = base / "xml";
    fs::create_directories(xml);
    std::map<std::string, std::string> arquivos;  // nome -> conteúdo
    for (std::string_view r : registros) {
        const std::size_t quebra = r.find('\n');
        const std::string nome = nome_de(r.substr(0, quebra));
        arquivos[nome] = quebra == std::string_view::npos ? std::string() : std::string(r.substr(quebra + 1));
    }
    for (const auto& [nome, conteudo] : arquivos) fuzz::gravar(em(xml, nome), conteudo);

    fuzz::RegistroMudo registro;
    std::optional<fs::path> planilha;
    try {
        planilha = converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 0, base);
    } catch (const std::exception& e) {
        fuzz::violacao(std::string("a conversão lançou: ") + e.what());
    }

    std::vector<std::string> apagados;
    for (const auto& [nome, conteudo] : arquivos)
        if (!fs::exists(fs::symlink_status(em(xml, nome)))) apagados.push_back(nome);
    if (!planilha) {
        if (!apagados.empty()) fuzz::violacao("arquivo apagado sem planilha: " + apagados.front());
        if (fs::exists(base / "notas_fiscais.xlsx")) fuzz::violacao("planilha gravada sem caminho devolvido");
        return 0;
    }
    try {
        verificar_xlsx(*planilha);
    } catch (const ErroPlanilha& e) {
        fuzz::violacao(e.what());
    }
    const fuzz::AbaLida aba = fuzz::ler_aba(*planilha);
    if (aba.linhas != apagados.size() + 1)
        fuzz::violacao("linhas na aba: " + std::to_string(aba.linhas) +
                       ", arquivos apagados: " + std::to_string(apagados.size()));
    for (const std::string& nome : apagados) {
        const std::string celula = fuzz::como_celula(formato::utf8_seguro(nome));
        if (std::find(aba.coluna_a.begin(), aba.coluna_a.end(), celula) == aba.coluna_a.end())
            fuzz::violacao("arquivo apagado sem linha na planilha: " + celula);
    }
    // Os que ficaram são exatamente os que não se leem.
    for (const auto& [nome, conteudo] : arquivos) {
        if (std::find(apagados.begin(), apagados.end(), nome) != apagados.end()) continue;
        if (extrair_dados_nfse(em(xml, nome), registro)) fuzz::violacao("arquivo legível ficou sem ser apagado: " + nome);
    }
    return 0;
}
