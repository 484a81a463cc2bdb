// O cofre de credenciais de verdade (no Linux, o Secret Service de um gnome-keyring numa sessão D-Bus só do teste; sob
// o Wine, o Gerenciador de Credenciais): a senha gravada e lida, e (no Linux) a linha de comando que adiciona a empresa
// guardando a senha só no cofre; o certificado do escritório num token SoftHSM2 servindo um lote por procuração com o
// PIN só no cofre.
#include <gtest/gtest.h>

#include <cstdlib>

#include "escritorio/cofre_senhas.h"
#include "escritorio/inventario.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "tests/api/api_simulada.h"
#include "tests/api/certificados_teste.h"
#include "tests/support/processo_teste.h"
#include "tests/support/temp_dir.h"
#endif

namespace quorvex::escritorio {
namespace {

// Two handles on the same store are used in turn, so that a value kept only in the memory of one
// of them would be noticed.
TEST(CofreDoSistema, GravaLeEApagaASenha) {
    std::string motivo;
    auto cofre = abrir_cofre_do_sistema(motivo);
    // On failure the pointer comes back empty and motivo holds the reason; the test must stop
    // here, before the pointer is used.
    ASSERT_TRUE(cofre) << motivo;
    // The accent, the space and the semicolon show that the password comes back byte for byte,
    // neither re-encoded nor split.
    cofre->gravar("11222333000181", "sênha com acento;e ponto");
    EXPECT_EQ(cofre->ler("11222333000181"), "sênha com acento;e ponto");
    // Writing to an existing key replaces the value.
    cofre->gravar("11222333000181", "outra");
    EXPECT_EQ(cofre->ler("11222333000181"), "outra");
    // Outra abertura do cofre (como a execução seguinte) lê a mesma senha.
    auto outro = abrir_cofre_do_sistema(motivo);
    ASSERT_TRUE(outro) << motivo;
    EXPECT_EQ(outro->ler("11222333000181"), "outra");
    // An unknown key yields nullopt and not an empty string, so a missing password can be told
    // from an empty one.
    EXPECT_EQ(outro->ler("99888777000100"), std::nullopt);
    cofre->apagar("11222333000181");
    EXPECT_EQ(outro->ler("11222333000181"), std::nullopt);
    // Deleting a key that is already gone must be harmless, so callers need not check first.
    EXPECT_NO_THROW(cofre->apagar("11222333000181"));
}

#ifndef _WIN32
namespace fs = std::filesystem;

// Returns the exit code and leaves the output in the given file. The tests reuse one file and
// expect it to hold only the latest run, so it must be read before the next call.
int rodar(const std::vector<std::string>& args, const fs::path& saida) {
    return teste::rodar_processo(args, saida).codigo;
}

TEST(CofreDoSistema, LinhaDeComandoGuardaASenhaSoNoCofre) {
    teste::PastaTemporaria pasta("quorvex-cofre");
    const fs::path p = pasta.caminho();
    // The inventory is looked for in this same folder, next to the copied program, so each test
    // starts without companies.
    fs::copy_file(QUORVEX_CLI, p / "quorvex_cli");
    const auto ac = teste::gerar_ac("AC Teste");
    teste::DadosCertificado d;
    // The common name follows the NAME:CNPJ form; the listing below must show the name without the
    // number.
    d.nome_comum = "PADARIA PAO DE ACUCAR LTDA:11222333000181";
    d.cnpj_alternativo = "11222333000181";
    teste::gravar_arquivo(p / "a.pfx", teste::gerar_pfx(teste::emitir(ac, d), ac, "s3nh4-do-pfx"));
    // The file ends in a newline that is not part of the password: the store must later return the
    // text without it.
    teste::gravar_arquivo(p / "senha.txt", "s3nh4-do-pfx\n");

    const std::string cli = (p / "quorvex_cli").string();
    ASSERT_EQ(rodar({cli, "--empresa-adicionar", (p / "a.pfx").string(), "--senha-arquivo", (p / "senha.txt").string()},
                    p / "saida.txt"),
              0)
        << teste::ler_arquivo(p / "saida.txt");
    EXPECT_EQ(teste::ler_arquivo(p / "saida.txt").find("Nenhum cofre"), std::string::npos);
    std::string motivo;
    // The test opens the store from its own process, so the password is confirmed independently of
    // the program that wrote it.
    auto cofre = abrir_cofre_do_sistema(motivo);
    ASSERT_TRUE(cofre) << motivo;
    EXPECT_EQ(cofre->ler("11222333000181"), "s3nh4-do-pfx");
    // Nada do programa guarda a senha: nem o inventário, nem a saída.
    EXPECT_EQ(teste::ler_arquivo(p / NOME_INVENTARIO).find("s3nh4"), std::string::npos);
    // Only the beginning of the password is searched for, so a truncated copy would be caught as
    // well.
    EXPECT_EQ(teste::ler_arquivo(p / "saida.txt").find("s3nh4"), std::string::npos);

    ASSERT_EQ(rodar({cli, "--empresas"}, p / "saida.txt"), 0);
    // The number is stored as 11222333000181 and shown as 11.222.333/0001-81. The text stops
    // before the expiry date, which depends on when the certificate was generated.
    EXPECT_NE(teste::ler_arquivo(p / "saida.txt").find("11.222.333/0001-81 · PADARIA PAO DE ACUCAR LTDA · válido até"),
              std::string::npos)
        << teste::ler_arquivo(p / "saida.txt");

    // The CNPJ is given with punctuation, yet the removal must reach the password kept under the
    // bare digits.
    ASSERT_EQ(rodar({cli, "--empresa-remover", "11.222.333/0001-81"}, p / "saida.txt"), 0);
    EXPECT_EQ(cofre->ler("11222333000181"), std::nullopt);
}

// O certificado do escritório (aqui o e-CPF do contador) com a senha só no cofre: o inventário o mostra primeiro, e um
// lote sem arquivo de senhas consulta o cliente por procuração com ele.
TEST(CofreDoSistema, CertificadoDoEscritorioNoCofreEOLoteDoClientePorProcuracao) {
    teste::PastaTemporaria pasta("quorvex-cofre-escritorio");
    const fs::path p = pasta.caminho();
    fs::copy_file(QUORVEX_CLI, p / "quorvex_cli");
    const std::string cpf = "52998224725", cliente = teste::cnpj_de_teste(80);
    // One authority serves the whole test: it issues the accountant's certificate and, through
    // ac.pem and --ca-api, is the one the program is told to accept for the simulated API.
    const auto material = teste::gerar_material_tls(cliente);
    teste::DadosCertificado d;
    d.nome_comum = "MARIA CONTADORA:" + cpf;
    d.cpf_alternativo = cpf;
    teste::gravar_arquivo(p / "contadora.pfx",
                          teste::gerar_pfx(teste::emitir(material.ac, d), material.ac, "s3nh4-cpf"));
    teste::gravar_arquivo(p / "senha.txt", "s3nh4-cpf\n");
    teste::gravar_arquivo(p / "ac.pem", material.ac.certificado_pem());
    const std::string cli = (p / "quorvex_cli").string();
    ASSERT_EQ(rodar({cli, "--escritorio-certificado", (p / "contadora.pfx").string(), "--senha-arquivo",
                     (p / "senha.txt").string()},
                    p / "saida.txt"),
              0)
        << teste::ler_arquivo(p / "saida.txt");
    std::string motivo;
    auto cofre = abrir_cofre_do_sistema(motivo);
    ASSERT_TRUE(cofre) << motivo;
    // The office password has a fixed key of its own, while a company's password is kept under its
    // CNPJ.
    EXPECT_EQ(cofre->ler(CHAVE_COFRE_ESCRITORIO), "s3nh4-cpf");
    EXPECT_EQ(teste::ler_arquivo(p / NOME_INVENTARIO).find("s3nh4"), std::string::npos);
    // Only the number is registered, with no certificate, so the batch depends on the office
    // certificate to query this client.
    ASSERT_EQ(rodar({cli, "--empresa-adicionar-cnpj", cliente}, p / "saida.txt"), 0)
        << teste::ler_arquivo(p / "saida.txt");
    ASSERT_EQ(rodar({cli, "--empresas"}, p / "saida.txt"), 0);
    const std::string tabela = teste::ler_arquivo(p / "saida.txt");
    // Searching backwards from position 0 can only match at the very start, which proves that the
    // office line comes first.
    EXPECT_EQ(tabela.rfind("Certificado do escritório: MARIA CONTADORA · CPF 529.982.247-25 · válido até ", 0), 0u)
        << tabela;

    teste::CenarioApi cenario;
    cenario.por_cnpj[cliente] = teste::movimento_da_empresa(cliente, 5, 2, 2, 7).documentos;
    // Maps the holder of the certificate to the clients it may act for.
    cenario.procuracoes[cpf] = {cliente};
    teste::ApiSimulada api(cenario, material);
    // No password option is passed, so the batch can only get it from the store.
    const int codigo = rodar({cli, "--lote", "--inicio", "01/01/2025", "--fim", "31/03/2025", "--api", api.url_base(),
                              "--ca-api", (p / "ac.pem").string(), "--escala-esperas", "0"},
                             p / "lote.txt");
    EXPECT_EQ(codigo, 0) << teste::ler_arquivo(p / "lote.txt");
    // The API saw a single identity, the accountant's CPF, although the documents belong to the
    // client's CNPJ.
    EXPECT_EQ(api.clientes(), std::set<std::string>{cpf});
    EXPECT_EQ(teste::ler_arquivo(p / "lote.txt").find("s3nh4"), std::string::npos);
    // The store outlives the temporary folder, so the entry has to be deleted by hand; the next
    // test uses the same key.
    cofre->apagar(CHAVE_COFRE_ESCRITORIO);
}

// O e-CPF do contador num token serve o lote por procuração com o PIN só no cofre, sem pergunta; a empresa com
// certificado próprio num token e um PIN errado no cofre falha sozinha, com a linha do token.
TEST(CofreDoSistema, TokenDoEscritorioServeOLotePorProcuracaoComOPinDoCofre) {
    if (!teste::softhsm_instalado())
        GTEST_SKIP() << "softhsm2, opensc (pkcs11-tool) ou openssl não instalados: rode scripts/setup";
    teste::PastaTemporaria pasta("quorvex-cofre-token");
    const fs::path p = pasta.caminho();
    // Must come before the tokens are created and before the program runs, since both need this
    // SoftHSM setup.
    teste::preparar_softhsm(p);
    fs::copy_file(QUORVEX_CLI, p / "quorvex_cli");
    const std::string cpf = "52998224725", cliente = teste::cnpj_de_teste(80), propria = teste::cnpj_de_teste(81);
    const auto material = teste::gerar_material_tls(cliente);
    teste::DadosCertificado contadora, empresa;
    contadora.nome_comum = "MARIA CONTADORA:" + cpf;
    contadora.cpf_alternativo = cpf;
    empresa.nome_comum = "OFICINA DO ZE LTDA:" + propria;
    empresa.cnpj_alternativo = propria;
    // Both tokens share the PIN and the object label "cert"; only the token label tells them
    // apart, so the URI has to select by it.
    ASSERT_NO_THROW(teste::criar_token(p, "ESCRITORIO A3", "4821", teste::emitir(material.ac, contadora), "cert"));
    ASSERT_NO_THROW(teste::criar_token(p, "EMPRESA A3", "4821", teste::emitir(material.ac, empresa), "cert"));
    teste::gravar_arquivo(p / "pin.txt", "4821\n");
    chmod((p / "pin.txt").c_str(), 0600);
    teste::gravar_arquivo(p / "ac.pem", material.ac.certificado_pem());
    const std::string cli = (p / "quorvex_cli").string();
    // Builds the tail of the command line for a token. The label goes into a PKCS#11 URI, so its
    // space must arrive encoded: "ESCRITORIO A3" is passed as ESCRITORIO%20A3.
    const auto token = [&](const char* rotulo) {
        return std::vector<std::string>{std::string("pkcs11:token=") + rotulo + ";object=cert;type=cert",
                                        "--pkcs11-modulo", teste::MODULO_SOFTHSM, "--pin-arquivo",
                                        (p / "pin.txt").string()};
    };
    // Takes the first list by value, so it can be extended and returned without touching the
    // caller's.
    const auto com = [&](std::vector<std::string> antes, const std::vector<std::string>& depois) {
        antes.insert(antes.end(), depois.begin(), depois.end());
        return antes;
    };
    ASSERT_EQ(rodar(com({cli, "--escritorio-certificado"}, token("ESCRITORIO%20A3")), p / "saida.txt"), 0)
        << teste::ler_arquivo(p / "saida.txt");
    ASSERT_EQ(rodar(com({cli, "--empresa-adicionar"}, token("EMPRESA%20A3")), p / "saida.txt"), 0)
        << teste::ler_arquivo(p / "saida.txt");
    ASSERT_EQ(rodar({cli, "--empresa-adicionar-cnpj", cliente}, p / "saida.txt"), 0);
    std::string motivo;
    auto cofre = abrir_cofre_do_sistema(motivo);
    ASSERT_TRUE(cofre) << motivo;
    // PINs follow the same key scheme as the passwords of certificate files.
    EXPECT_EQ(cofre->ler(CHAVE_COFRE_ESCRITORIO), "4821");
    EXPECT_EQ(cofre->ler(propria), "4821");
    EXPECT_EQ(teste::ler_arquivo(p / NOME_INVENTARIO).find("4821"), std::string::npos);
    ASSERT_EQ(rodar({cli, "--empresas"}, p / "saida.txt"), 0);
    const std::string tabela = teste::ler_arquivo(p / "saida.txt");
    EXPECT_EQ(tabela.rfind("Certificado do escritório: MARIA CONTADORA · CPF 529.982.247-25 · válido até ", 0), 0u)
        << tabela;
    // The listing keeps the URI encoded, with %20, while the failure message checked at the end
    // shows the decoded label.
    EXPECT_NE(tabela.find("    token pkcs11:token=ESCRITORIO%20A3;object=cert;type=cert (módulo "), std::string::npos)
        << tabela;
    EXPECT_NE(tabela.find("OFICINA DO ZE LTDA · válido até "), std::string::npos) << tabela;
    EXPECT_NE(tabela.find("certificado: próprio, token pkcs11:token=EMPRESA%20A3"), std::string::npos) << tabela;

    // O PIN da empresa trocado no cofre por um errado: só ela falha; o lote não pergunta nada (stdin fechado).
    cofre->gravar(propria, "91827364");
    teste::CenarioApi cenario;
    cenario.por_cnpj[cliente] = teste::movimento_da_empresa(cliente, 5, 2, 2, 7).documentos;
    // This company has documents too, so its failure below can only come from the PIN and not from
    // a lack of data.
    cenario.por_cnpj[propria] = teste::movimento_da_empresa(propria, 3, 1, 2, 8).documentos;
    cenario.procuracoes[cpf] = {cliente};
    teste::ApiSimulada api(cenario, material);
    const int codigo = rodar({cli, "--lote", "--inicio", "01/01/2025", "--fim", "31/03/2025", "--api", api.url_base(),
                              "--ca-api", (p / "ac.pem").string(), "--escala-esperas", "0"},
                             p / "lote.txt");
    const std::string log = teste::ler_arquivo(p / "lote.txt");
    // One failed company is enough for exit code 1, even though the client's batch was completed.
    EXPECT_EQ(codigo, 1) << log;
    // The company with the wrong PIN never got as far as identifying itself to the API.
    EXPECT_EQ(api.clientes(), std::set<std::string>{cpf}) << log;
    EXPECT_EQ(log.find("4821"), std::string::npos);
    EXPECT_EQ(log.find("91827364"), std::string::npos);
    // Opened only after the batch has ended, so it reads the results that the program left on
    // disk.
    const Inventario inventario(p / NOME_INVENTARIO);
    // Both lookups must succeed before they are dereferenced below.
    ASSERT_TRUE(inventario.procurar(cliente) && inventario.procurar(propria));
    EXPECT_EQ(inventario.procurar(cliente)->ultimo_lote.resultado, Resultado::concluida) << log;
    const UltimoLote& falha = inventario.procurar(propria)->ultimo_lote;
    EXPECT_EQ(falha.resultado, Resultado::falhou) << log;
    EXPECT_NE(falha.motivo.find("PIN do token \"EMPRESA A3\" incorreto"), std::string::npos) << falha.motivo;
    cofre->apagar(CHAVE_COFRE_ESCRITORIO);
    cofre->apagar(propria);
    // The variable tells SoftHSM which configuration to load; left set, it would carry over to
    // later tests in this process after the folder is gone.
    unsetenv("SOFTHSM2_CONF");
}

#endif

}  // namespace
}  // namespace quorvex::escritorio
