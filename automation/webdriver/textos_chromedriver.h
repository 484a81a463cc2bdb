// As linhas da busca e do download do chromedriver, num lugar só.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quorvex::webdriver::texto {

std::string versao_do_chrome(const std::string& versao);
std::string encontrado(int maior, const std::filesystem::path& local);
std::string consultando_versoes(int maior);
std::string baixando(const std::string& versao, const std::string& plataforma);
std::string zip_conferido(std::size_t bytes, std::size_t entradas, const std::string& esperado);
std::string descompactado(const std::filesystem::path& pasta);
std::string pronto(const std::string& versao);
std::string versao_nao_identificada();

}  // namespace quorvex::webdriver::texto
