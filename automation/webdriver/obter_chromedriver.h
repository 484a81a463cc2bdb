// O chromedriver da versão do Chrome instalado: procura um compatível ao lado do programa, no PATH ou em
// drivers/<versão>/; senão baixa o do projeto Chrome for Testing, confere o zip e o descompacta em drivers/<versão>/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "workfolder/erros.h"

namespace quorvex::webdriver {

using CallbackLinha = std::function<void(const std::string&)>;

// Falha com mensagem pronta para o usuário (sem internet, nenhum driver para a versão, zip inválido...).
class ErroChromedriver : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

struct OpcoesChromedriver {
    // Lista pública de versões com os endereços de download (JSON do Chrome for Testing).
    std::string url_versoes =
        "https://googlechromelabs.github.io/chrome-for-testing/known-good-versions-with-downloads.json";
    // Só https; os testes liberam http em 127.0.0.1.
    bool permitir_http_loopback = false;
    std::optional<std::filesystem::path> pasta_programa;  // vazio: a pasta do executável
    std::optional<std::filesystem::path> navegador;       // executável do Chrome indicado pela execução
    std::optional<std::string> versao_chrome;             // vazio: descobrir
    bool procurar_no_path = true;
    std::string plataforma;  // vazio: "win64" no Windows, "linux64" fora dele
    std::uint64_t limite_bytes = 64ull * 1024 * 1024;
};

// Versão do Chrome instalado ("120.0.6099.224"), ou nullopt. Windows: registro (BLBeacon), depois o recurso de
// versão do chrome.exe; fora dele: "<navegador> --version", "google-chrome --version", "chromium --version".
std::optional<std::string> versao_do_chrome(const std::optional<std::filesystem::path>& navegador);

// Versão informada por "chromedriver --version", ou nullopt.
std::optional<std::string> versao_do_chromedriver(const std::filesystem::path& executavel);

// Caminho de um chromedriver da mesma versão principal do Chrome. Lança ErroChromedriver quando não há como obter.
std::filesystem::path obter_chromedriver(const OpcoesChromedriver& opcoes, const CallbackLinha& log);

// Para a execução: o chromedriver obtido, ou nullopt quando a versão do Chrome não pôde ser descoberta (fica a busca
// padrão do cliente, ao lado do programa e no PATH).
std::optional<std::filesystem::path> chromedriver_para_execucao(const std::optional<std::filesystem::path>& navegador,
                                                                const CallbackLinha& log);

}  // namespace quorvex::webdriver
