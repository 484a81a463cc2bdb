// Certificado A3 num token SoftHSM2 feito pelo teste numa pasta temporária (chave e certificado da AC de teste
// gravados com o pkcs11-tool): a lista do que está conectado, uma execução de verdade com TLS mútuo contra a API
// simulada (planilha lida pelo openpyxl) e as recusas numa linha só, sem pedir nada à API.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/api/api_simulada.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/processo_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste::ApiSimulada;
using Saida = teste::SaidaProcesso;

constexpr const char* PIN = "4821";
constexpr const char* ROTULO = "EMPRESA A3";

class TokenPkcs11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!teste::softhsm_instalado()) return;
        material_ = new teste::MaterialTls(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
        movimento_ = new teste::MovimentoSimulado(teste::gerar_movimento(40, 10, 8, 7));
    }
    static void TearDownTestSuite() {
        delete material_;
        delete movimento_;
    }

    void SetUp() override {
        if (!teste::softhsm_instalado())
            GTEST_SKIP() << "softhsm2, opensc (pkcs11-tool) ou openssl não instalados: rode scripts/setup";
        const fs::path p = pasta_.caminho();
        teste::preparar_softhsm(p);
        fs::copy_file(QUORVEX_CLI, p / "quorvex_cli");
        teste::gravar_arquivo(p / "ac.pem", material_->ac.certificado_pem());
        ASSERT_NO_THROW(teste::criar_token(p, ROTULO, PIN, material_->cliente, "empresa", &material_->ac, "0a01"));
        gravar_pin("pin.txt", std::string(PIN) + "\n");
        gravar_pin("errado.txt", "0000\n");
    }
    void TearDown() override { unsetenv("SOFTHSM2_CONF"); }

    void gravar_pin(const char* nome, const std::string& conteudo) {
        teste::gravar_arquivo(pasta_.caminho() / nome, conteudo);
        chmod((pasta_.caminho() / nome).c_str(), 0600);
    }

    Saida rodar(std::vector<std::string> args) {
        args.insert(args.begin(), (pasta_.caminho() / "quorvex_cli").string());
        return teste::rodar_processo(args, pasta_.caminho() / "saida.txt");
    }

    // A URI que a lista mostra para o certificado da empresa.
    std::string uri_listada() {
        const Saida lista = rodar({"--certificados-token", "--pkcs11-modulo", teste::MODULO_SOFTHSM});
        const auto ini = lista.texto.find("pkcs11:");
        if (lista.codigo != 0 || ini == std::string::npos) return {};
        return lista.texto.substr(ini, lista.texto.find('\n', ini) - ini);
    }

    std::vector<std::string> execucao(const ApiSimulada& api, const std::string& uri, const char* pin) {
        const fs::path p = pasta_.caminho();
        return {"--fonte",
                "api",
                "--certificado",
                uri,
                "--pkcs11-modulo",
                teste::MODULO_SOFTHSM,
                "--pin-arquivo",
                (p / pin).string(),
                "--api",
                api.url_base(),
                "--ca-api",
                (p / "ac.pem").string(),
                "--tipo",
                "emitidas",
                "--inicio",
                "01/01/2025",
                "--fim",
                "31/03/2025",
                "--escala-esperas",
                "0"};
    }

    static inline teste::MaterialTls* material_ = nullptr;
    static inline teste::MovimentoSimulado* movimento_ = nullptr;
    teste::PastaTemporaria pasta_{"quorvex-token"};
};

// A lista mostra o certificado da empresa (titular, CNPJ, validade e o endereço para --certificado), sem o da AC
// que está no mesmo token; com o módulo padrão (p11-kit), o SoftHSM registrado no sistema aparece igual.
TEST_F(TokenPkcs11, ListaOCertificadoDaEmpresaSemODaAc) {
    const Saida lista = rodar({"--certificados-token", "--pkcs11-modulo", teste::MODULO_SOFTHSM});
    ASSERT_EQ(lista.codigo, 0) << lista.texto;
    EXPECT_NE(lista.texto.find("1 certificado(s)"), std::string::npos) << lista.texto;
    EXPECT_NE(lista.texto.find("[EMPRESA A3] TECNOLOGIA IPE AMARELO LTDA · CNPJ 11.222.333/0001-81 · válido até "),
              std::string::npos)
        << lista.texto;
    EXPECT_NE(lista.texto.find("pkcs11:token=EMPRESA%20A3;serial="), std::string::npos) << lista.texto;
    EXPECT_NE(lista.texto.find(";id=%0A%01;type=cert"), std::string::npos) << lista.texto;
}

// TLS mútuo de verdade com a chave no token: a API simulada só responde a quem apresenta o certificado da AC de
// teste; a planilha sai inteira e o PIN não aparece em lugar nenhum.
TEST_F(TokenPkcs11, ExecucaoComAChaveNoTokenGeraAPlanilha) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    const std::string uri = uri_listada();
    ASSERT_FALSE(uri.empty());

    const Saida saida = rodar(execucao(api, uri, "pin.txt"));
    ASSERT_EQ(saida.codigo, 0) << saida.texto;
    EXPECT_NE(saida.texto.find("Certificado: TECNOLOGIA IPE AMARELO LTDA · CNPJ 11.222.333/0001-81"), std::string::npos)
        << saida.texto;
    EXPECT_EQ(saida.texto.find(PIN), std::string::npos);
    EXPECT_FALSE(api.pedidos().empty());
    const json planilha = teste::ler_planilha_openpyxl(pasta_.caminho() / "notas_fiscais.xlsx");
    QUORVEX_EXIGIR_OPENPYXL(planilha);
    EXPECT_EQ(planilha["linhas"].size(), movimento_->emitidas.size() + 1);
}

// Cada recusa é uma linha, antes de qualquer pedido à API e sem tocar na pasta: PIN errado (uma tentativa só),
// arquivo do PIN legível por outros, token que não está conectado, PIN no endereço.
TEST_F(TokenPkcs11, RecusasNumaLinhaSemPedirNadaAApi) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    const std::string uri = uri_listada();
    ASSERT_FALSE(uri.empty());
    gravar_pin("aberto.txt", std::string(PIN) + "\n");
    chmod((pasta_.caminho() / "aberto.txt").c_str(), 0644);

    struct Caso {
        std::string uri;
        const char* pin;
        const char* esperado;
    } casos[] = {
        {uri, "errado.txt", "PIN do token \"EMPRESA A3\" incorreto; nenhuma nova tentativa foi feita."},
        {uri, "aberto.txt", "pode ser lido por outros usuários"},
        {"pkcs11:token=OUTRO%20TOKEN", "pin.txt", "Nenhum token ou cartão conectado corresponde a pkcs11:token=OUTRO"},
        {uri + ";pin-value=4821", "pin.txt", "não pode trazer o PIN"},
    };
    for (const auto& c : casos) {
        const Saida saida = rodar(execucao(api, c.uri, c.pin));
        EXPECT_EQ(saida.codigo, 1) << c.pin << "\n" << saida.texto;
        EXPECT_NE(saida.texto.find(c.esperado), std::string::npos) << saida.texto;
        EXPECT_EQ(saida.texto.find("0000"), std::string::npos) << saida.texto;
    }
    EXPECT_TRUE(api.pedidos().empty());
    EXPECT_FALSE(fs::exists(pasta_.caminho() / "xml"));

    // O PIN errado não bloqueou nada: o certo continua entrando.
    const Saida certa = rodar(execucao(api, uri, "pin.txt"));
    EXPECT_EQ(certa.codigo, 0) << certa.texto;
}

}  // namespace
}  // namespace quorvex
