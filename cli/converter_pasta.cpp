#include "cli/converter_pasta.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>

#include "cli/textos_cli.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "workfolder/registro_saida.h"

namespace quorvex::cli {

namespace {

constexpr const char* USO_CONVERTER = "Uso: quorvex_cli --converter PASTA [--tipo emitidas|recebidas]\n";

}  // namespace

std::optional<int> executar_se_converter(const std::vector<std::string>& argumentos) {
    const auto it = std::find(argumentos.begin(), argumentos.end(), "--converter");
    if (it == argumentos.end()) return std::nullopt;
    if (it + 1 == argumentos.end()) {
        std::cerr << texto::informe_pasta_converter() << "\n\n" << USO_CONVERTER;
        return 2;
    }
    // O caminho vem como bytes do sistema (UTF-8 fora do Windows).
    const std::filesystem::path pasta(*(it + 1));
    TipoNota tipo = TipoNota::emitidas;
    const auto t = std::find(argumentos.begin(), argumentos.end(), "--tipo");
    if (t != argumentos.end()) {
        const auto lido = t + 1 == argumentos.end() ? std::nullopt : ler_tipo_nota(*(t + 1));
        if (!lido) {
            std::cerr << texto::tipo_invalido_converter() << "\n\n" << USO_CONVERTER;
            return 2;
        }
        tipo = *lido;
    }
    RegistroSaidaPadrao registro;
    try {
        return converter_pasta_do_usuario(pasta, registro, tipo) ? 0 : 1;
    } catch (const std::exception& e) {
        registro.linha(texto::erro(e.what()));
        return 1;
    }
}

}  // namespace quorvex::cli
