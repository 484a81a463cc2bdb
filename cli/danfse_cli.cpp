#include "cli/danfse_cli.h"

#include <algorithm>
#include <iostream>

#include "cli/textos_cli.h"
#include "danfse/danfse.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace quorvex::cli {

namespace fs = std::filesystem;

namespace {

const char* const USO_DANFSE =
    "Uso: quorvex_cli --danfse-de PASTA [--saida PASTA]\n"
    "\n"
    "  --danfse-de PASTA   desenha o DANFSe (PDF) de cada XML de NFS-e da pasta\n"
    "  --saida PASTA       onde gravar os PDFs, como {chave}.pdf (padrão: danfse/ ao lado do programa)\n";

}  // namespace

std::optional<int> executar_se_danfse(const std::vector<std::string>& argumentos) {
    if (std::find(argumentos.begin(), argumentos.end(), "--danfse-de") == argumentos.end()) return std::nullopt;
    std::optional<fs::path> pasta, saida;
    for (std::size_t i = 0; i < argumentos.size(); ++i) {
        const std::string& opcao = argumentos[i];
        if ((opcao == "--danfse-de" || opcao == "--saida") && i + 1 < argumentos.size()) {
            (opcao == "--danfse-de" ? pasta : saida) = caminho_de_utf8(argumentos[++i]);
        } else {
            std::cerr << texto::opcao_invalida_danfse(opcao) << "\n\n" << USO_DANFSE;
            return 2;
        }
    }
    std::error_code ec;
    if (!pasta || !fs::is_directory(*pasta, ec)) {
        std::cerr << texto::pasta_de_xmls_nao_encontrada() << "\n\n" << USO_DANFSE;
        return 2;
    }
    RegistroSaidaPadrao registro;
    try {
        const auto resultado =
            danfse::gerar_danfse_da_pasta(*pasta, saida.value_or(get_base_dir() / "danfse"), registro);
        return resultado.falhas == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << texto::erro_geral(e.what()) << std::endl;
        return 1;
    }
}

}  // namespace quorvex::cli
