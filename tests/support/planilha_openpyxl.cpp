#include "tests/support/planilha_openpyxl.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvex::teste {

nlohmann::json ler_planilha_openpyxl(const std::filesystem::path& planilha) {
    const std::string python = QUORVEX_PYTHON;
    if (python.empty()) return nullptr;
    const std::string comando = "\"" + python + "\" \"" QUORVEX_LER_PLANILHA "\" \"" + planilha.string() + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> processo(popen(comando.c_str(), "r"), pclose);
    if (!processo) throw std::runtime_error("não foi possível rodar " + comando);
    std::string texto;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, processo.get())) > 0;) texto.append(buf, n);
    return nlohmann::json::parse(texto);
}

}  // namespace quorvex::teste
