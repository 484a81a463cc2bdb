/*
 * Builds the callables through which the window reaches the portal, the API, the tokens and the
 * folder conversion, so the window code depends only on function types. Each factory returns a
 * lambda that does its work when called, not when created. Loading a certificate takes two steps:
 * the loader opens it and returns a summary plus a second factory, which turns a CNPJ into a
 * runnable execution. API runs take their client settings from one shared function.
 */
#include "app/execucao_real.h"

#include <memory>

#include "api/execucao_api.h"
#include "api/fonte_certificado.h"
#include "api/modulos_pkcs11.h"
#include "api/token_pkcs11.h"
#include "app/textos_janela.h"
#include "automation/nfse_automation.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "workfolder/path_helper.h"

#if defined(QUORVEX_DEMO) && !defined(_WIN32)
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

namespace quorvex {

FuncaoExecucao criar_execucao_real() {
    OpcoesExecucao opcoes;  // portal embutido na compilação; pausas e navegador de produção
#if defined(QUORVEX_DEMO)
    // Demonstração: cada segundo de pausa vira 300 ms, para ver o trabalho inteiro em pouco tempo.
    opcoes.pausar = [](int segundos) { std::this_thread::sleep_for(std::chrono::milliseconds(300) * segundos); };
#if !defined(_WIN32)
    // O Chromium recusa o sandbox quando roda como root (contêineres, máquinas de CI).
    if (geteuid() == 0) opcoes.argumentos_extras.push_back("--no-sandbox");
#endif
#endif
    // The options are captured by copy because the lambda outlives this function; every run starts
    // from the same values.
    return [opcoes](const PedidoExecucao& pedido, Registro& registro, const Cancelamento& cancelamento) {
        return iniciar_automacao_nfse(pedido, registro, opcoes, &cancelamento);
    };
}

FuncaoConverterPasta criar_conversao_de_pasta() {
    return [](const std::filesystem::path& pasta, TipoNota tipo, Registro& registro, const Cancelamento&) {
        RelatorioExecucao relatorio;
        relatorio.planilha = converter_pasta_do_usuario(pasta, registro, tipo);
        // Success is judged only by the spreadsheet: an empty result marks the report as failed.
        relatorio.com_erro = !relatorio.planilha;
        return relatorio;
    };
}

FuncaoListarTokens criar_lista_de_tokens() {
    return [](const std::string& modulo) {
        std::vector<CertificadoConectado> r;
        // The token name goes in front of the summary, so a token "A" gives "[A] " followed by the
        // summary; the URI travels beside it.
        for (const auto& c : api::listar_certificados_em_token(api::modulo_pkcs11(modulo)))
            r.push_back({"[" + c.token + "] " + c.identificacao.resumo(), c.uri});
        return r;
    };
}

FuncaoModulosPkcs11 criar_lista_de_modulos() {
    return [] {
        std::vector<ModuloPkcs11> r;
        for (const auto& m : api::procurar_modulos_pkcs11()) r.push_back({texto_utf8(m.caminho), m.produto});
        return r;
    };
}

api::OpcoesCliente opcoes_cliente_api() {
    api::OpcoesCliente cliente;
#if defined(QUORVEX_DEMO_API_URL)
    // Demonstração: a API simulada local, com a AC de teste que ela gravou.
    cliente.url_base = QUORVEX_DEMO_API_URL;
    cliente.arquivo_ca = std::filesystem::path(QUORVEX_DEMO_API_PASTA) / "ac.pem";
#endif
    return cliente;
}

FuncaoCarregarCertificado criar_carregador_certificado() {
    return [](const std::filesystem::path& arquivo, std::string& senha, const std::string& modulo) {
        // Opened once here, with the caller's own password string passed by reference.
        auto certificado = std::make_shared<const api::Certificado>(
            api::abrir_certificado(api::FonteCertificado::do_texto(texto_utf8(arquivo), modulo), senha));
        CertificadoCarregado carregado;
        carregado.resumo = certificado->resumo();
        // The shared pointer is copied into both lambdas, so the certificate lives as long as any
        // execution made from it, and one loaded certificate can serve several CNPJs without being
        // reopened.
        carregado.execucao = [certificado](const std::string& cnpj) -> FuncaoExecucao {
            return [certificado, cnpj](const PedidoExecucao& pedido, Registro& registro,
                                       const Cancelamento& cancelamento) {
                api::OpcoesApi opcoes;
                opcoes.certificado = certificado;
                opcoes.cnpj = cnpj;
                opcoes.cliente = opcoes_cliente_api();
                // Acervo danificado: o relatório diz (acervo_danificado) e a janela oferece a reconstrução.
                return api::executar_fonte_api(opcoes, pedido, registro, cancelamento);
            };
        };
        return carregado;
    };
}

}  // namespace quorvex
