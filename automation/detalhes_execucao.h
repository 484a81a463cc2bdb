// Peças internas da execução que não dependem do navegador (expostas para os testes de unidade).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvex {

// "Total de 37 registros" -> 37; "Total de 1 registro" -> 1; sem a frase (ou número fora do alcance) -> nullopt.
std::optional<int> extrair_total_registros(const std::string& texto);

// Chave da nota no fim do endereço de download ("/EmissorNacional/Notas/Download/NFSe/{chave}"), sem consulta.
std::string chave_do_link_download(const std::string& href);

// Nome que o navegador usa enquanto grava um download (ex.: "x.xml.crdownload", "*.tmp", "Unconfirmed 123.crdownload").
bool nome_temporario_download(const std::string& nome);

// Nomes das entradas da pasta; conjunto vazio quando a pasta não existe ou não pode ser listada.
std::set<std::string> listar_nomes_pasta(const std::filesystem::path& pasta);

struct ResultadoDownload {
    enum class Tipo { concluido, ambiguo, nao_concluido };
    Tipo tipo = Tipo::nao_concluido;
    std::filesystem::path arquivo;        // concluido: o arquivo da linha
    std::vector<std::string> candidatos;  // ambiguo: os arquivos novos completos
};

// Observa a pasta até surgir um arquivo novo e completo (nome não provisório, tamanho igual em duas consultas).
// Vários arquivos novos: vale o que tem a chave no nome; sem decisão possível, "ambiguo". Nada no limite:
// "nao_concluido".
ResultadoDownload aguardar_download(const std::filesystem::path& pasta, const std::set<std::string>& nomes_antes,
                                    const std::string& chave, std::chrono::milliseconds limite,
                                    std::chrono::milliseconds intervalo = std::chrono::milliseconds(10));

}  // namespace quorvex
