// Certificado em token pela interface PKCS#11, no próprio processo e igual no Linux e sob o Wine: um token SoftHSM2
// feito pelo teste, a lista, o TLS mútuo de verdade contra a API simulada com a chave que fica no token (RSA, como
// os do ICP-Brasil, e EC), as recusas do módulo e do PIN numa linha e o TLS do processo (no Windows, o OpenSSL só
// quando nada fixou o Schannel antes). Cada teste roda num processo próprio (o TLS é um por processo).
#include "api/token_pkcs11.h"

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "api/cliente_api.h"
#include "api/fonte_certificado.h"
#include "api/repositorio_windows.h"
#include "rede/curl.h"
#include "tests/api/api_simulada.h"
#include "tests/api/token_teste.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {
namespace {

namespace fs = std::filesystem;

constexpr const char* PIN = "4821";
constexpr const char* ROTULO = "EMPRESA A3";

std::string texto_do_erro(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class TokenNoProcesso : public ::testing::Test {
  protected:
    // Uma pasta de tokens por processo: o módulo, uma vez iniciado pelo programa, fica com a configuração que leu.
    // O ctest roda cada teste sozinho; rodando todos juntos, cada um faz o seu token com outro rótulo.
    static void SetUpTestSuite() { pasta_ = new teste::PastaTemporaria("quorvex-token"); }
    static void TearDownTestSuite() { delete pasta_; }
    void SetUp() override {
        const auto m = teste::modulo_softhsm();
        if (!m) GTEST_SKIP() << "SoftHSM2 ausente (Linux: pacote softhsm2; Windows: a DLL das dependências)";
        modulo_ = *m;
        if (tokens_++ == 0)
            teste::preparar_tokens(pasta_->caminho());
        else
            rotulo_ += " " + std::to_string(tokens_);
    }
    // Um token com o certificado da empresa (e a AC) e a URI que a lista mostra para ele.
    std::string criar(const teste::MaterialTls& material, const std::vector<unsigned long>& mecanismos = {}) {
        teste::criar_token_pkcs11(modulo_, rotulo_, PIN, material.cliente, "empresa", "\x0a\x01", &material.ac,
                                  mecanismos);
        for (const auto& c : listar_certificados_em_token(texto_modulo()))
            if (c.token == rotulo_) return c.uri;
        return {};
    }
    // O TLS do processo já foi escolhido por um teste anterior deste processo?
    bool tls_ja_escolhido() const { return tokens_ > 1; }
    std::string texto_modulo() const { return texto_utf8(modulo_); }

    // A lista e uma consulta com TLS mútuo: a API simulada só responde a quem apresenta um certificado da AC de
    // teste, e o cliente não tem outra chave senão a do token.
    void tls_mutuo_com_a_chave_no_token(bool rsa, const std::vector<unsigned long>& mecanismos = {}) {
        teste::MaterialTls material = teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA);
        if (rsa) {
            teste::DadosCertificado d;
            d.nome_comum = std::string("TECNOLOGIA IPE AMARELO LTDA:") + teste::CNPJ_NOSSA_EMPRESA;
            d.cnpj_alternativo = teste::CNPJ_NOSSA_EMPRESA;
            d.rsa = true;
            material.cliente = teste::emitir(material.ac, d);
        }
        const std::string uri = criar(material, mecanismos);
        ASSERT_EQ(uri.rfind("pkcs11:token=EMPRESA%20A3", 0), 0u) << uri;
        EXPECT_NE(uri.find(";id=%0A%01;type=cert"), std::string::npos) << uri;

        std::string pin = PIN;
        Certificado certificado = carregar_certificado_de_token(uri, texto_modulo(), pin);
        EXPECT_TRUE(pin.empty()) << "o PIN é apagado ao voltar";
        EXPECT_EQ(certificado.origem(), OrigemCertificado::token);

        teste::CenarioApi cenario;
        cenario.documentos = teste::gerar_movimento(3, 0).documentos;
        teste::ApiSimulada api(cenario, material);
        teste::gravar_arquivo(pasta_->caminho() / "ac.pem", material.ac.certificado_pem());
        OpcoesCliente o;
        o.url_base = api.url_base();
        o.arquivo_ca = pasta_->caminho() / "ac.pem";
        o.escala_esperas = 0.0;
        o.tentativas = 1;
        teste::RegistroTeste registro;
        Cancelamento nunca;
        ClienteApi cliente(certificado, o, registro, nunca);
        RespostaDFe r;
        ASSERT_NO_THROW(r = cliente.consultar_dfe(0, *Cnpj::ler(teste::CNPJ_NOSSA_EMPRESA)))
            << (registro.linhas.empty() ? "" : registro.linhas.back());
        EXPECT_EQ(r.documentos.size(), 3u);
        EXPECT_EQ(api.clientes(), std::set<std::string>{teste::CNPJ_NOSSA_EMPRESA});
    }

    fs::path modulo_;
    std::string rotulo_ = ROTULO;
    static inline int tokens_ = 0;
    static inline teste::PastaTemporaria* pasta_ = nullptr;
};

// RSA 2048, como os certificados do ICP-Brasil (PKCS#1 e PSS pelo token), e EC P-256.
TEST_F(TokenNoProcesso, ChaveRsaNoTokenFazOTlsMutuoComAApi) {
    tls_mutuo_com_a_chave_no_token(true);
}
TEST_F(TokenNoProcesso, ChaveEcNoTokenFazOTlsMutuoComAApi) {
    tls_mutuo_com_a_chave_no_token(false);
}
// Cartão que só assina com PKCS#1 v1.5 (sem CKM_RSA_X_509, que o PSS do TLS 1.3 usa): o aperto de mão fica no TLS 1.2
// com assinatura PKCS#1 e passa, em vez de falhar na assinatura que o token recusa.
TEST_F(TokenNoProcesso, ChaveRsaSoComPkcs1FazOTlsMutuoComAApi) {
    tls_mutuo_com_a_chave_no_token(true, {CKM_RSA_PKCS, CKM_SHA256_RSA_PKCS});
}

// Cada recusa é uma linha: módulo ausente, arquivo que não é biblioteca, biblioteca que não é PKCS#11, PIN errado
// (uma tentativa só) e token que não está conectado; e o módulo numa pasta com acento carrega (caminho largo).
TEST_F(TokenNoProcesso, RecusasNumaLinhaEModuloEmPastaComAcento) {
    const std::string uri = criar(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
    ASSERT_FALSE(uri.empty());
    teste::gravar_arquivo(pasta_->caminho() / "texto.dll", "não sou uma biblioteca\n");
#if defined(_WIN32)
    const std::string nao_pkcs11 = "C:\\windows\\system32\\version.dll";
    const char* nao_biblioteca = "não é uma biblioteca que o Quorvex (64 bits) possa carregar";
#else
    const std::string nao_pkcs11 = texto_utf8(modulo_.parent_path().parent_path() / "libz.so.1");
    const char* nao_biblioteca = "Não foi possível carregar o módulo PKCS#11";
#endif
    struct Caso {
        std::string uri, modulo, pin;
        const char* esperado;
    } casos[] = {
        {uri, texto_utf8(pasta_->caminho() / "nao_existe.dll"), PIN, "não foi encontrado"},
        {uri, texto_utf8(pasta_->caminho() / "texto.dll"), PIN, nao_biblioteca},
        {uri, nao_pkcs11, PIN, "sem C_GetFunctionList: o arquivo não é um módulo PKCS#11"},
        {uri, texto_modulo(), "0000", "incorreto; nenhuma nova tentativa foi feita."},
        {"pkcs11:token=OUTRO%20TOKEN", texto_modulo(), PIN, "Nenhum token ou cartão conectado corresponde a"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.modulo + " " + c.uri);
        if (c.modulo == nao_pkcs11 && !fs::exists(caminho_de_utf8(nao_pkcs11))) continue;
        const std::string e = texto_do_erro([&] { carregar_certificado_de_token(c.uri, c.modulo, c.pin); });
        EXPECT_NE(e.find(c.esperado), std::string::npos) << e;
        EXPECT_EQ(e.find(PIN), std::string::npos) << e;
        EXPECT_TRUE(c.pin.empty()) << "o PIN é apagado mesmo na recusa";
    }

    const fs::path acentuada = pasta_->caminho() / fs::path(u8"Módulo do fabricante João");
    fs::create_directories(acentuada);
    fs::copy_file(modulo_, acentuada / modulo_.filename());
    const auto lista = listar_certificados_em_token(texto_utf8(acentuada / modulo_.filename()));
    EXPECT_TRUE(std::any_of(lista.begin(), lista.end(), [&](const auto& c) { return c.uri == uri; }));
}

#if defined(_WIN32)
// A linha de comando do Windows com o módulo numa pasta com acento: os argumentos chegam em UTF-8 (a linha larga), não
// na página ANSI, e a lista mostra o certificado do token.
TEST_F(TokenNoProcesso, LinhaDeComandoComModuloEmPastaComAcento) {
    const std::string uri = criar(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
    ASSERT_FALSE(uri.empty());
    const fs::path acentuada = pasta_->caminho() / fs::path(u8"Módulo do fabricante João");
    fs::create_directories(acentuada);
    const fs::path dll = acentuada / modulo_.filename();
    if (!fs::exists(dll)) fs::copy_file(modulo_, dll);
    const fs::path cli = modulo_.parent_path() / "quorvex_cli.exe";
    const fs::path saida = pasta_->caminho() / "saida_cli.txt";

    SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE arquivo = CreateFileW(saida.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &herdavel, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(arquivo, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = arquivo;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring linha = L"\"" + cli.wstring() + L"\" --certificados-token --pkcs11-modulo \"" + dll.wstring() + L"\"";
    PROCESS_INFORMATION pi{};
    const BOOL iniciou =
        CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(arquivo);
    ASSERT_TRUE(iniciou) << GetLastError();
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD codigo = 1;
    GetExitCodeProcess(pi.hProcess, &codigo);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::stringstream texto;
    texto << std::ifstream(saida, std::ios::binary).rdbuf();
    EXPECT_EQ(codigo, 0u) << texto.str();
    EXPECT_NE(texto.str().find("1 certificado(s)"), std::string::npos) << texto.str();
    EXPECT_NE(texto.str().find(uri), std::string::npos) << texto.str();
}
#endif

// O TLS do processo: o token reserva o OpenSSL (no Windows, quando nada fixou o Schannel antes) e, depois disso, o
// repositório do Windows não o troca; com o Schannel já fixado, o token diz, numa linha, para abrir o Quorvex de novo.
TEST_F(TokenNoProcesso, TokenReservaOOpensslDoProcesso) {
    if (tls_ja_escolhido()) GTEST_SKIP() << "o TLS deste processo já foi escolhido: rode este teste sozinho";
    const std::string uri = criar(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
    ASSERT_FALSE(uri.empty());
    std::string pin = PIN;
    EXPECT_NO_THROW(carregar_certificado_de_token(uri, texto_modulo(), pin));
    HandleCurl curl;
    EXPECT_EQ(curl.tls(), TlsCurl::openssl);
    EXPECT_FALSE(reservar_tls(TlsCurl::schannel));
}

TEST_F(TokenNoProcesso, SchannelJaFixadoRecusaOTokenNumaLinha) {
    if (tls_ja_escolhido()) GTEST_SKIP() << "o TLS deste processo já foi escolhido: rode este teste sozinho";
    const std::string uri = criar(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
    ASSERT_FALSE(uri.empty());
#if defined(_WIN32)
    { HandleCurl antes; }  // o tráfego do WebDriver, por exemplo: a libcurl inicia com o Schannel, o padrão
    std::string pin = PIN;
    const std::string e = texto_do_erro([&] { carregar_certificado_de_token(uri, texto_modulo(), pin); });
    EXPECT_NE(e.find("feche e abra o Quorvex de novo"), std::string::npos) << e;
    EXPECT_TRUE(pin.empty());
#else
    EXPECT_FALSE(reservar_tls(TlsCurl::schannel)) << "no Linux a libcurl só tem o OpenSSL";
#endif
}

// O lote escolhe pelo inventário, antes de qualquer conexão: com um token entre as fontes, o OpenSSL; o certificado
// do repositório do Windows do mesmo lote recusa numa linha (antes de procurar a impressão digital) e o token abre.
TEST_F(TokenNoProcesso, LoteComTokenEscolheOOpensslEORepositorioRecusaNumaLinha) {
    if (tls_ja_escolhido()) GTEST_SKIP() << "o TLS deste processo já foi escolhido: rode este teste sozinho";
    const std::string uri = criar(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
    ASSERT_FALSE(uri.empty());
    preparar_tls_para(
        {FonteCertificado::repositorio_windows(std::string(40, 'A')), FonteCertificado::token(uri, texto_modulo())});
#if defined(_WIN32)
    const std::string e = texto_do_erro([] { carregar_do_repositorio_windows(std::string(40, 'A')); });
    EXPECT_NE(e.find("rode as empresas do repositório do Windows num lote separado"), std::string::npos) << e;
#endif
    std::string pin = PIN;
    EXPECT_NO_THROW(carregar_certificado_de_token(uri, texto_modulo(), pin));
    HandleCurl curl;
    EXPECT_EQ(curl.tls(), TlsCurl::openssl);
}

}  // namespace
}  // namespace quorvex::api
