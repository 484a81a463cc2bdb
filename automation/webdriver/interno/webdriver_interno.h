// Peças internas do cliente WebDriver (não faz parte da interface pública).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "automation/webdriver/webdriver.h"
#include "descritor.h"

namespace quorvex::webdriver {

// Nome do executável do chromedriver nesta plataforma.
#ifdef _WIN32
inline constexpr const char* NOME_CHROMEDRIVER = "chromedriver.exe";
#else
inline constexpr const char* NOME_CHROMEDRIVER = "chromedriver";
#endif

// As pastas da variável PATH, na ordem (entradas vazias ignoradas).
std::vector<std::filesystem::path> pastas_do_path();

// Arquivo comum que pode ser executado (no Windows, basta existir).
bool executavel_valido(const std::filesystem::path& caminho);

// Junta as linhas e os espaços repetidos de uma mensagem numa linha só.
std::string uma_linha(const std::string& texto);

// Acha o executável: o indicado, senão ao lado do programa, senão no PATH. Lança ErroWebDriver se não achar.
std::filesystem::path localizar_chromedriver(const std::optional<std::filesystem::path>& indicado);

// Porta TCP livre em 127.0.0.1 neste instante (o sistema escolhe; pode ser tomada por outro depois).
int porta_livre_loopback();

// O processo do chromedriver, num grupo próprio (POSIX) ou num Job Object (Windows), para que o navegador
// aberto por ele morra junto. Entra no registro global enquanto vive.
struct Sessao::Processo {
    Processo(const std::filesystem::path& executavel, int porta);
    ~Processo();
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    // false quando o driver já terminou sozinho (ex.: porta ocupada, executável inválido).
    bool vivo();
    // Encerra o driver e tudo o que ele abriu; idempotente, nunca lança.
    void encerrar() noexcept;
    // Final da saída do driver, numa linha, para mensagens de erro.
    std::string saida() const;

    int porta;

  private:
#ifdef _WIN32
    Descritor job_;
    Descritor processo_;
#else
    long pid_ = 0;        // pid do guardião, que também é o id do grupo
    Descritor fd_vida_;   // ponta de escrita do cano de vida; fechada, o guardião derruba o grupo
    Descritor fd_saida_;  // arquivo anônimo com a saída do driver
#endif
    bool encerrado_ = false;
};

}  // namespace quorvex::webdriver
