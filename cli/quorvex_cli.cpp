// Uma execução de download pela linha de comando, para desenvolvimento (o programa em si não tem linha de comando).
// A pasta base é a pasta deste executável, como no programa.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#else
#include <windows.h>
// windows.h antes: shellapi.h usa os tipos dele.
#include <shellapi.h>
#endif

#include "automation/nfse_automation.h"
#include "automation/webdriver/webdriver.h"
#include "cli/argumentos.h"
#include "cli/converter_pasta.h"
#include "cli/danfse_cli.h"
#include "cli/escritorio_cli.h"
#include "cli/fonte_api.h"
#include "cli/interrupcao.h"
#include "cli/textos_cli.h"
#include "cli/uso.h"
#include "conversion/formatos.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace {

namespace fs = std::filesystem;

const char* const USO =
    "Uso: quorvex_cli [--fonte portal] --portal URL --tipo emitidas|recebidas --inicio dd/mm/aaaa --fim dd/mm/aaaa\n"
    "                 [--apenas-xml] [--danfse] [--escala-pausas F] [--headless] [--navegador CAMINHO]\n"
    "     quorvex_cli --fonte api --help   (fonte API Nacional, com o certificado A1 ou A3)\n"
    "     quorvex_cli --certificados-token [--pkcs11-modulo ARQ]   (certificados nos tokens e cartões conectados)\n"
    "     quorvex_cli --certificados-windows   (certificados do repositório pessoal do Windows)\n"
    "     quorvex_cli --danfse-de PASTA [--saida PASTA]   (DANFSe em PDF dos XMLs da pasta)\n"
    "     quorvex_cli --converter PASTA [--tipo emitidas|recebidas]   (XMLs que você já tem; a pasta fica intacta)\n"
    "\n"
    "  --portal URL          endereço base do portal (http:// ou https://), ex.: http://127.0.0.1:18443\n"
    "  --tipo                emitidas ou recebidas\n"
    "  --inicio, --fim       período, no formato dd/mm/aaaa\n"
    "  --apenas-xml          baixa os XMLs sem gerar a planilha\n"
    "  --danfse              desenha o DANFSe (PDF) de cada nota em danfse/, ao lado do programa\n"
    "  --escala-pausas F     multiplica as pausas fixas por F (0 = sem pausas; padrão 1)\n"
    "  --headless            navegador sem janela, com perfil temporário\n"
    "  --navegador CAMINHO   binário do Chrome/Chromium\n";

struct Argumentos {
    std::string portal, escala = "1", navegador;
    bool headless = false;
    quorvex::cli::EscolhasExecucao escolhas;
};

using quorvex::cli::ErroUso;

// As opções do portal, conferidas: o endereço, o navegador e o pedido (tipo e período pela conferência comum).
std::pair<Argumentos, quorvex::PedidoExecucao> ler_argumentos(const std::vector<std::string>& args) {
    Argumentos a;
    quorvex::cli::TabelaOpcoes tabela;
    tabela.com_valor = {{"--portal", &a.portal}, {"--navegador", &a.navegador}, {"--escala-pausas", &a.escala}};
    tabela.sinais = {{"--headless", &a.headless}};
    quorvex::cli::registrar_escolhas(tabela, a.escolhas, false);  // o portal aplica o próprio filtro de período
    quorvex::cli::ler_opcoes(args, tabela);
    if (a.portal.empty()) throw ErroUso("Informe o endereço do portal com --portal.");
    if (a.portal.rfind("http://", 0) != 0 && a.portal.rfind("https://", 0) != 0)
        throw ErroUso("Endereço do portal inválido: '" + a.portal + "' (deve começar com http:// ou https://).");
    quorvex::cli::ler_escala(a.escala, "--escala-pausas");
    auto pedido = quorvex::cli::montar_pedido(a.escolhas);
    std::error_code ec;
    if (!a.navegador.empty() && !fs::is_regular_file(fs::path(a.navegador), ec))
        throw ErroUso("Navegador não encontrado: " + a.navegador);
    return {std::move(a), std::move(pedido)};
}

// Ctrl+C pede o cancelamento: a execução para no próximo ponto seguro, fecha o navegador e mantém os arquivos.
quorvex::Cancelamento cancelamento;

// O perfil temporário do navegador sem janela (--headless), apagado no fim e no segundo Ctrl+C.
std::optional<fs::path> criar_perfil_temporario() {
    fs::path perfil =
        fs::temp_directory_path() /
        ("quorvex_cli_perfil_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(perfil);
    return perfil;
}

void apagar_perfil(const std::optional<fs::path>& perfil) {
    if (!perfil) return;
    std::error_code ec;
    fs::remove_all(*perfil, ec);
}

// Uma execução pelo portal, com as opções já conferidas; devolve o código de saída.
int executar_pelo_portal(const Argumentos& args, const quorvex::PedidoExecucao& pedido) {
    quorvex::OpcoesExecucao opcoes;
    opcoes.url_portal = args.portal;
    if (!args.navegador.empty()) opcoes.navegador = fs::path(args.navegador);
    const double escala = quorvex::cli::ler_escala(args.escala, "--escala-pausas");
    opcoes.pausar = [escala](int segundos) {
        std::this_thread::sleep_for(std::chrono::duration<double>(segundos * escala));
    };
    const std::optional<fs::path> perfil = args.headless ? criar_perfil_temporario() : std::nullopt;
    if (perfil) opcoes.argumentos_extras = quorvex::webdriver::argumentos_sem_janela(*perfil);

    quorvex::cli::cancelar_na_interrupcao(cancelamento, [perfil] {
        // Segundo Ctrl+C: o chromedriver e o navegador saem junto, e o perfil temporário também.
        quorvex::encerrar_execucoes_ativas();
        apagar_perfil(perfil);
    });

    int codigo = 1;
    try {
        quorvex::RegistroSaidaPadrao registro;
        const auto relatorio = quorvex::iniciar_automacao_nfse(pedido, registro, opcoes, &cancelamento);
        codigo = relatorio.limpa() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << quorvex::cli::texto::erro_geral(e.what()) << std::endl;
    }
    if (const int sinal = quorvex::cli::sinal_do_cancelamento()) codigo = 128 + sinal;
    apagar_perfil(perfil);
    return codigo;
}

// Os argumentos em UTF-8, como o resto do programa os lê. No Windows o argv vem na página ANSI (um "ã" de um caminho
// não é UTF-8): a linha de comando larga, convertida.
std::vector<std::string> argumentos_utf8(int argc, char** argv) {
#if defined(_WIN32)
    int n = 0;
    if (LPWSTR* largos = CommandLineToArgvW(GetCommandLineW(), &n)) {
        std::vector<std::string> r;
        for (int i = 1; i < n; ++i) {
            const int tamanho = WideCharToMultiByte(CP_UTF8, 0, largos[i], -1, nullptr, 0, nullptr, nullptr);
            std::string a(static_cast<std::size_t>(tamanho > 0 ? tamanho - 1 : 0), '\0');
            if (tamanho > 1) WideCharToMultiByte(CP_UTF8, 0, largos[i], -1, a.data(), tamanho, nullptr, nullptr);
            r.push_back(std::move(a));
        }
        LocalFree(largos);
        return r;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::pair<Argumentos, quorvex::PedidoExecucao>> lidos;
    try {
        std::vector<std::string> lista = argumentos_utf8(argc, argv);
        if (auto codigo = quorvex::cli::executar_se_danfse(lista)) return *codigo;     // --danfse-de PASTA
        if (auto codigo = quorvex::cli::executar_se_converter(lista)) return *codigo;  // --converter PASTA
        // --empresas, --empresa-*, --lote
        if (auto codigo = quorvex::cli::executar_se_escritorio(lista)) return *codigo;
        // --certificados-token, --certificados-windows
        if (auto codigo = quorvex::cli::executar_se_lista_de_certificados(lista)) return *codigo;
        if (auto codigo = quorvex::cli::executar_se_fonte_api(lista)) return *codigo;  // --fonte api|portal
        for (const auto& a : lista) {
            if (a == "--ajuda" || a == "-h" || a == "--help") {
                std::cout << USO << "\n" << quorvex::cli::uso_fonte_api() << "\n" << quorvex::cli::uso_escritorio();
                return 0;
            }
        }
        lidos = ler_argumentos(lista);
    } catch (const std::exception& e) {
        std::cerr << quorvex::cli::texto::erro(e.what()) << "\n\n" << USO;
        return 2;
    }
    return executar_pelo_portal(lidos->first, lidos->second);
}
