#include "cli/fonte_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "cli/argumentos.h"
#include "cli/interrupcao.h"
#include "cli/senha.h"
#include "cli/textos_cli.h"
#include "cli/uso.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#endif

#include "api/execucao_api.h"
#include "escritorio/cofre_senhas.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"
#include "workfolder/periodo.h"
#include "workfolder/registro_saida.h"

namespace quorvex::cli {

namespace {

namespace fs = std::filesystem;

const char* const USO_API =
    "Uso: quorvex_cli --fonte api --certificado ARQ.pfx [--senha-arquivo ARQ] [--cnpj CNPJ] [--api URL]\n"
    "                 [--ca-api ARQ.pem] --tipo emitidas|recebidas --inicio dd/mm/aaaa --fim dd/mm/aaaa\n"
    "                 [--periodo-por emissao|competencia] [--apenas-xml] [--danfse] [--reconstruir-acervo]\n"
    "                 [--escala-esperas F]\n"
    "\n"
    "  --certificado ARQ     certificado A1 da empresa (.pfx ou .p12)\n"
    "  --senha-arquivo ARQ   arquivo cuja primeira linha é a senha (sem ele, a senha é pedida no terminal)\n"
    "  --cnpj CNPJ           CNPJ consultado (filial); padrão: o do certificado\n"
    "  --api URL             endereço base da API (padrão: produção)\n"
    "  --ca-api ARQ.pem      só para testes: AC em que confiar para o servidor da API\n"
    "  --periodo-por         o que o período filtra: emissao (data da NFS-e, o padrão) ou competencia\n"
    "  --reconstruir-acervo  acervo local danificado: movê-lo para o lado e reconstruí-lo pela API\n"
    "  --escala-esperas F    multiplica as esperas entre tentativas por F (padrão 1)\n";

// As opções como a pessoa as escreveu, antes de conferidas.
struct ArgumentosApi {
    std::string certificado, senha, ca, cnpj, url = api::URL_API_PRODUCAO, escala = "1";
    bool reconstruir = false;
    EscolhasExecucao escolhas;
};

ArgumentosApi ler_argumentos_api(const std::vector<std::string>& args) {
    ArgumentosApi a;
    TabelaOpcoes tabela;
    tabela.com_valor = {{"--certificado", &a.certificado},
                        {"--senha-arquivo", &a.senha},
                        {"--cnpj", &a.cnpj},
                        {"--api", &a.url},
                        {"--ca-api", &a.ca},
                        {"--escala-esperas", &a.escala}};
    tabela.sinais = {{"--reconstruir-acervo", &a.reconstruir}};
    registrar_escolhas(tabela, a.escolhas, true);
    ler_opcoes(args, tabela);
    return a;
}

// O pedido da execução, com cada opção conferida; ErroUso diz o que está errado.
PedidoExecucao montar_pedido(const ArgumentosApi& a) {
    if (a.certificado.empty()) throw ErroUso("Informe o certificado com --certificado.");
    if (!a.cnpj.empty() && !Cnpj::ler(a.cnpj)) throw ErroUso(Cnpj::problema(a.cnpj));
    ler_escala(a.escala, "--escala-esperas");
    PedidoExecucao pedido = cli::montar_pedido(a.escolhas);
    pedido.reconstruir_acervo = a.reconstruir;
    return pedido;
}

// O certificado aberto com a senha (do arquivo ou do terminal), apagada em seguida; nullopt com a linha do erro.
std::optional<std::shared_ptr<api::Certificado>> abrir_certificado(const ArgumentosApi& a) {
    const fs::path arquivo_senha = caminho_de_utf8(a.senha);
    std::string senha = arquivo_senha.empty() ? senha_do_terminal() : senha_do_arquivo(arquivo_senha);
    try {
        return std::make_shared<api::Certificado>(api::carregar_certificado(caminho_de_utf8(a.certificado), senha));
    } catch (const api::ErroCertificado& e) {
        escritorio::apagar_senha(senha);
        std::cerr << texto::erro(e.what()) << std::endl;
        return std::nullopt;
    }
}

int executar(const std::vector<std::string>& args) {
    const ArgumentosApi a = ler_argumentos_api(args);
    const PedidoExecucao pedido = montar_pedido(a);
    api::OpcoesApi opcoes;
    auto certificado = abrir_certificado(a);
    if (!certificado) return 1;
    opcoes.certificado = std::move(*certificado);
    if (const auto cnpj = Cnpj::ler(a.cnpj)) opcoes.cnpj = cnpj->valor();
    opcoes.cliente.url_base = a.url;
    if (!a.ca.empty()) opcoes.cliente.arquivo_ca = caminho_de_utf8(a.ca);
    opcoes.cliente.escala_esperas = ler_escala(a.escala, "--escala-esperas");

    Cancelamento cancelamento;
    cancelar_na_interrupcao(cancelamento);
    RegistroSaidaPadrao registro;
    try {
        const auto relatorio = api::executar_fonte_api(opcoes, pedido, registro, cancelamento);
        if (relatorio.cancelada) return sinal_do_cancelamento() != 0 ? 128 + sinal_do_cancelamento() : 130;
        return relatorio.limpa() ? 0 : 1;
    } catch (const ErroQuorvex& e) {
        // Antes de a pasta de trabalho ser tocada: outra execução na pasta, acervo que não abre.
        // (O acervo danificado já saiu como linha do registro, com a opção que o reconstrói.)
        std::cerr << texto::erro(e.what()) << std::endl;
        return 1;
    }
}

}  // namespace

const char* uso_fonte_api() {
    return USO_API;
}

std::optional<int> executar_se_fonte_api(std::vector<std::string>& argumentos) {
    for (std::size_t i = 0; i < argumentos.size(); ++i) {
        if (argumentos[i] != "--fonte") continue;
        const std::string fonte = i + 1 < argumentos.size() ? argumentos[i + 1] : "";
        if (fonte == "portal") {
            argumentos.erase(argumentos.begin() + static_cast<std::ptrdiff_t>(i),
                             argumentos.begin() + static_cast<std::ptrdiff_t>(i + 2));
            return std::nullopt;
        }
        if (fonte != "api") {
            std::cerr << texto::fonte_invalida(fonte) << "\n";
            return 2;
        }
        std::vector<std::string> resto(argumentos.begin(), argumentos.begin() + static_cast<std::ptrdiff_t>(i));
        resto.insert(resto.end(), argumentos.begin() + static_cast<std::ptrdiff_t>(i + 2), argumentos.end());
        for (const auto& a : resto)
            if (a == "--ajuda" || a == "-h" || a == "--help") {
                std::cout << USO_API;
                return 0;
            }
        try {
            return executar(resto);
        } catch (const ErroUso& e) {
            std::cerr << texto::erro(e.what()) << "\n\n" << USO_API;
            return 2;
        } catch (const std::exception& e) {
            std::cerr << texto::erro_geral(e.what()) << std::endl;
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace quorvex::cli
