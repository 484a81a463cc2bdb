#include "automation/detalhes_execucao.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <system_error>
#include <thread>
#include <vector>

#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

fs::path caminho_utf8(const std::string& nome) {
    return fs::path(std::u8string(nome.begin(), nome.end()));
}

bool termina_com(const std::string& texto, const std::string& fim) {
    if (texto.size() < fim.size()) return false;
    return std::equal(fim.rbegin(), fim.rend(), texto.rbegin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

}  // namespace

std::optional<int> extrair_total_registros(const std::string& texto) {
    static const std::regex padrao(R"(Total de (\d+) registro)");
    std::smatch m;
    if (!std::regex_search(texto, m, padrao)) return std::nullopt;
    try {
        return std::stoi(m[1].str());
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::string chave_do_link_download(const std::string& href) {
    std::string caminho = href.substr(0, href.find_first_of("?#"));
    while (!caminho.empty() && caminho.back() == '/') caminho.pop_back();
    auto barra = caminho.find_last_of('/');
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

bool nome_temporario_download(const std::string& nome) {
    // Chrome grava em "*.crdownload" (antes em "Unconfirmed *.crdownload" ou ".com.google.Chrome.*"); outros
    // navegadores usam ".part"/".partial"/".download"; ".tmp" cobre o resto.
    for (const char* fim : {".crdownload", ".tmp", ".part", ".partial", ".download"})
        if (termina_com(nome, fim)) return true;
    return nome.empty() || nome.front() == '.' || nome.rfind("Unconfirmed ", 0) == 0;
}

std::set<std::string> listar_nomes_pasta(const fs::path& pasta) {
    std::set<std::string> nomes;
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    if (ec) return nomes;
    for (fs::directory_iterator fim; it != fim; it.increment(ec)) {
        if (ec) break;
        nomes.insert(texto_utf8(it->path().filename()));
    }
    return nomes;
}

namespace {

// Uma olhada na pasta: os arquivos novos completos (mesmo tamanho que na olhada anterior) e se algo ainda está sendo
// gravado.
struct Olhada {
    std::vector<std::string> completos;
    bool em_andamento = false;
};

Olhada olhar(const fs::path& pasta, const std::set<std::string>& nomes_antes,
             std::map<std::string, std::uintmax_t>& tamanhos_anteriores) {
    Olhada o;
    std::map<std::string, std::uintmax_t> tamanhos;
    for (const auto& nome : listar_nomes_pasta(pasta)) {
        if (nomes_antes.count(nome)) continue;
        if (nome_temporario_download(nome)) {
            o.em_andamento = true;
            continue;
        }
        std::error_code ec;
        fs::path caminho = pasta / caminho_utf8(nome);
        if (!fs::is_regular_file(caminho, ec)) continue;
        auto tamanho = fs::file_size(caminho, ec);
        if (ec) continue;
        tamanhos[nome] = tamanho;
        auto anterior = tamanhos_anteriores.find(nome);
        if (anterior != tamanhos_anteriores.end() && anterior->second == tamanho)
            o.completos.push_back(nome);
        else
            o.em_andamento = true;
    }
    tamanhos_anteriores = std::move(tamanhos);
    return o;
}

// O desfecho, quando a olhada já decide: um arquivo (com a chave, ou o único novo), vários, ou nada no fim do prazo.
std::optional<ResultadoDownload> decidir(const fs::path& pasta, const Olhada& o, const std::string& chave,
                                         bool ultima_consulta) {
    std::vector<std::string> com_chave;
    if (!chave.empty())
        std::copy_if(o.completos.begin(), o.completos.end(), std::back_inserter(com_chave),
                     [&](const std::string& nome) { return nome.find(chave) != std::string::npos; });
    // Sem arquivo com a chave: um único arquivo novo completo é o da linha; vários não decidem. Enquanto algo ainda
    // está sendo gravado, o arquivo da linha pode ser esse, então espera-se até o limite.
    const std::vector<std::string>* candidatos = nullptr;
    if (!com_chave.empty())
        candidatos = &com_chave;
    else if (!o.completos.empty() && (!o.em_andamento || ultima_consulta))
        candidatos = &o.completos;
    ResultadoDownload resultado;
    if (candidatos == nullptr) {
        if (ultima_consulta) return resultado;
        return std::nullopt;
    }
    if (candidatos->size() == 1) {
        resultado.tipo = ResultadoDownload::Tipo::concluido;
        resultado.arquivo = pasta / caminho_utf8(candidatos->front());
    } else {
        resultado.tipo = ResultadoDownload::Tipo::ambiguo;
        resultado.candidatos = *candidatos;
    }
    return resultado;
}

}  // namespace

ResultadoDownload aguardar_download(const fs::path& pasta, const std::set<std::string>& nomes_antes,
                                    const std::string& chave, std::chrono::milliseconds limite,
                                    std::chrono::milliseconds intervalo) {
    using relogio = std::chrono::steady_clock;
    const auto prazo = relogio::now() + limite;
    std::map<std::string, std::uintmax_t> tamanhos_anteriores;
    for (;;) {
        const bool ultima_consulta = relogio::now() >= prazo;
        const Olhada o = olhar(pasta, nomes_antes, tamanhos_anteriores);
        if (auto resultado = decidir(pasta, o, chave, ultima_consulta)) return *resultado;
        std::this_thread::sleep_for(
            std::min<relogio::duration>(intervalo, prazo - relogio::now() + std::chrono::milliseconds(1)));
    }
}

}  // namespace quorvex
