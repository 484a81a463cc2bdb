#include "automation/webdriver/textos_chromedriver.h"

#include "workfolder/path_helper.h"

namespace quorvex::webdriver::texto {

std::string versao_do_chrome(const std::string& versao) {
    return "🔎 Versão do Chrome: " + versao;
}
std::string encontrado(int maior, const std::filesystem::path& local) {
    return "✓ chromedriver " + std::to_string(maior) + " encontrado: " + texto_utf8(local);
}
std::string consultando_versoes(int maior) {
    return "⬇️  Nenhum chromedriver " + std::to_string(maior) + " no computador; consultando a lista de versões...";
}
std::string baixando(const std::string& versao, const std::string& plataforma) {
    return "⬇️  Baixando o chromedriver " + versao + " (" + plataforma + ")...";
}
std::string zip_conferido(std::size_t bytes, std::size_t entradas, const std::string& esperado) {
    return "✓ Zip conferido: " + std::to_string(bytes / 1024) + " KB, " + std::to_string(entradas) +
           " entrada(s), com " + esperado;
}
std::string descompactado(const std::filesystem::path& pasta) {
    return "📦 chromedriver descompactado em " + texto_utf8(pasta);
}
std::string pronto(const std::string& versao) {
    return "✓ chromedriver " + versao + " pronto";
}
std::string versao_nao_identificada() {
    return "⚠️  Versão do Chrome não identificada: usando o chromedriver da pasta do programa ou do PATH";
}

}  // namespace quorvex::webdriver::texto
