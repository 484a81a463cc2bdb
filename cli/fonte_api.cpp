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
#include "api/fonte_certificado.h"
#include "api/repositorio_windows.h"
#include "api/token_pkcs11.h"
#include "escritorio/cofre_senhas.h"
#include "workfolder/arquivo_privado.h"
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
    "                 (ou --certificado pkcs11:… [--pkcs11-modulo ARQ] [--pin-arquivo ARQ | --pin-cofre],\n"
    "                  ou, no Windows, --certificado-windows IMPRESSAO_DIGITAL)\n"
    "                 [--ca-api ARQ.pem] --tipo emitidas|recebidas --inicio dd/mm/aaaa --fim dd/mm/aaaa\n"
    "                 [--periodo-por emissao|competencia] [--apenas-xml] [--danfse] [--reconstruir-acervo]\n"
    "                 [--escala-esperas F]\n"
    "\n"
    "  --certificado ARQ     certificado A1 da empresa (.pfx ou .p12) ou, num token ou cartão (A3), o endereço\n"
    "                        pkcs11:token=…;id=… que quorvex_cli --certificados-token mostra\n"
    "  --pkcs11-modulo ARQ   módulo PKCS#11 do fabricante do token (no Linux, padrão: p11-kit-proxy.so, todos os\n"
    "                        registrados; no Windows, a DLL de 64 bits do fabricante)\n"
    "  --pin-arquivo ARQ     arquivo, legível só por você, cuja primeira linha é o PIN do token (sem ele, o PIN é\n"
    "                        pedido no terminal)\n"
    "  --pin-cofre           o PIN vem do cofre de credenciais do sistema (chave: o CNPJ do certificado); nunca\n"
    "                        pergunta nada, para execuções agendadas\n"
    "  --certificado-windows IMPRESSAO   no Windows, o certificado do repositório pessoal (--certificados-windows)\n"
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
    std::string modulo, pin, windows;
    bool reconstruir = false, pin_cofre = false;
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
                        {"--escala-esperas", &a.escala},
                        {"--pkcs11-modulo", &a.modulo},
                        {"--pin-arquivo", &a.pin},
                        {"--certificado-windows", &a.windows}};
    tabela.sinais = {{"--reconstruir-acervo", &a.reconstruir}, {"--pin-cofre", &a.pin_cofre}};
    registrar_escolhas(tabela, a.escolhas, true);
    ler_opcoes(args, tabela);
    return a;
}

// O pedido da execução, com cada opção conferida; ErroUso diz o que está errado.
PedidoExecucao montar_pedido(const ArgumentosApi& a) {
    if (a.certificado.empty() == a.windows.empty())
        throw ErroUso("Informe o certificado com --certificado (ou, no Windows, --certificado-windows).");
    const bool token = api::e_uri_pkcs11(a.certificado);
    if (!token && (!a.pin.empty() || a.pin_cofre || !a.modulo.empty())) throw ErroUso(texto::pin_so_com_token());
    if (!a.pin.empty() && a.pin_cofre) throw ErroUso("Use --pin-arquivo ou --pin-cofre, não os dois.");
    if (!a.cnpj.empty() && !Cnpj::ler(a.cnpj)) throw ErroUso(Cnpj::problema(a.cnpj));
    ler_escala(a.escala, "--escala-esperas");
    PedidoExecucao pedido = cli::montar_pedido(a.escolhas);
    pedido.reconstruir_acervo = a.reconstruir;
    return pedido;
}

api::FonteCertificado fonte_pedida(const ArgumentosApi& a) {
    if (!a.windows.empty()) return api::FonteCertificado::repositorio_windows(a.windows);
    return api::FonteCertificado::do_texto(a.certificado, a.modulo);
}

// O PIN do token: do arquivo (só se for legível só pela pessoa), do cofre de credenciais pelo CNPJ do certificado
// (sem perguntar nada) ou do terminal, sem eco. nullopt com a linha do erro já escrita.
std::optional<std::string> pin_do_token(const ArgumentosApi& a, const api::FonteCertificado& fonte) {
    if (!a.pin.empty()) {
        const fs::path arquivo = caminho_de_utf8(a.pin);
        if (legivel_por_outros(arquivo)) {
            std::cerr << texto::pin_legivel_por_outros(a.pin) << std::endl;
            return std::nullopt;
        }
        return senha_do_arquivo(arquivo);
    }
    const auto id = api::identificar_sem_segredo(fonte);
    if (a.pin_cofre) {
        const std::string chave = !id->cnpj.empty() ? id->cnpj : id->cpf;
        std::string motivo;
        auto cofre = escritorio::abrir_cofre_do_sistema(motivo);
        if (!cofre) {
            std::cerr << texto::sem_cofre_para_pin(motivo) << std::endl;
            return std::nullopt;
        }
        auto pin = cofre->ler(chave);
        if (!pin) {
            std::cerr << texto::pin_fora_do_cofre(!id->cnpj.empty() ? api::formatar_cnpj(chave)
                                                                    : api::formatar_cpf(chave))
                      << std::endl;
            return std::nullopt;
        }
        return pin;
    }
    std::cerr << id->resumo() << std::endl;
    return segredo_do_terminal("PIN do token: ");
}

// O certificado aberto com o segredo (senha ou PIN, do arquivo, do cofre ou do terminal), apagado em seguida;
// nullopt com a linha do erro.
std::optional<std::shared_ptr<api::Certificado>> abrir_certificado(const ArgumentosApi& a) {
    const api::FonteCertificado fonte = fonte_pedida(a);
    std::string segredo;
    try {
        if (fonte.tipo == api::FonteCertificado::Tipo::token) {
            auto pin = pin_do_token(a, fonte);
            if (!pin) return std::nullopt;
            segredo = std::move(*pin);
        } else if (fonte.tipo == api::FonteCertificado::Tipo::arquivo) {
            const fs::path arquivo_senha = caminho_de_utf8(a.senha);
            segredo = arquivo_senha.empty() ? senha_do_terminal() : senha_do_arquivo(arquivo_senha);
        }
        return std::make_shared<api::Certificado>(api::abrir_certificado(fonte, segredo));
    } catch (const api::ErroCertificado& e) {
        escritorio::apagar_senha(segredo);
        std::cerr << texto::erro(e.what()) << std::endl;
        return std::nullopt;
    } catch (const escritorio::ErroCofre& e) {
        escritorio::apagar_senha(segredo);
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

std::optional<int> executar_se_lista_de_certificados(const std::vector<std::string>& argumentos) {
    const auto tem = [&](const char* opcao) {
        return std::find(argumentos.begin(), argumentos.end(), opcao) != argumentos.end();
    };
    const bool token = tem("--certificados-token"), windows = tem("--certificados-windows");
    if (!token && !windows) return std::nullopt;
    try {
        if (windows) {
            const auto lista = api::listar_repositorio_windows();
            std::cout << texto::certificados_no_repositorio(lista.size()) << "\n";
            for (const auto& c : lista)
                std::cout << texto::certificado_no_repositorio(c.identificacao.resumo(), c.impressao_digital) << "\n";
            return 0;
        }
        std::string modulo;
        TabelaOpcoes tabela;
        bool sinal = false;
        tabela.com_valor = {{"--pkcs11-modulo", &modulo}};
        tabela.sinais = {{"--certificados-token", &sinal}};
        ler_opcoes(argumentos, tabela);
        modulo = api::modulo_pkcs11(modulo);
        const auto lista = api::listar_certificados_em_token(modulo);
        std::cout << texto::certificados_em_token(modulo, lista.size()) << "\n";
        for (const auto& c : lista)
            std::cout << texto::certificado_em_token(c.token, c.identificacao.resumo(), c.uri) << "\n";
        return 0;
    } catch (const ErroUso& e) {
        std::cerr << texto::erro(e.what()) << std::endl;
        return 2;
    } catch (const api::ErroCertificado& e) {
        std::cerr << texto::erro(e.what()) << std::endl;
        return 1;
    }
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
