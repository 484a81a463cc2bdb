// O chromedriver obtido pelo programa: procura local, escolha na lista de versões, download de um servidor local
// (JSON e zip falsos), conferência do zip e instalação em drivers/<versão>/.
#include "automation/webdriver/obter_chromedriver.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "compactacao/zip.h"
#include "tests/automation/webdriver/zip_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/path_helper.h"

namespace fs = std::filesystem;
using namespace quorvex::webdriver;
using quorvex::ArquivoZip;
using quorvex::ErroZip;
using quorvex::nome_zip_seguro;
using quorvex::teste::EntradaTeste;
using quorvex::teste::ler_arquivo;
using quorvex::teste::montar_zip;
using quorvex::teste::PastaTemporaria;

namespace {

#ifdef _WIN32
// NOME and PLATAFORMA are used together to build the zip entry names and the version list, so they
// must change as a pair: "chromedriver-win64/chromedriver.exe" on Windows,
// "chromedriver-linux64/chromedriver" elsewhere.
const std::string NOME = "chromedriver.exe";
const std::string PLATAFORMA = "win64";
#else
const std::string NOME = "chromedriver";
const std::string PLATAFORMA = "linux64";
#endif

// O driver de mentira compilado ao lado dos testes; responde "ChromeDriver 120.0.6099.109".
std::string bytes_do_driver_falso() {
#ifdef _WIN32
    return ler_arquivo(quorvex::get_base_dir() / "chromedriver_falso.exe");
#else
    return ler_arquivo(quorvex::get_base_dir() / "chromedriver_falso");
#endif
}

// Servidor de loopback com o que cada caminho devolve; conta as requisições.
class ServidorLocal {
  public:
    // One catch-all GET route looks the request path up in conteudo_, so a test can add answers
    // with servir() after the server is already running. When the constructor returns, the port is
    // known and the server accepts connections.
    ServidorLocal() {
        servidor_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the lookup, so a request that ends in 404 counts too. Tests that
            // compare this counter with 0 or with an earlier value therefore detect failed
            // attempts as well.
            ++requisicoes;
            // The handler runs on the server's threads while the test thread may be in servir();
            // both hold mutex_ while they touch conteudo_.
            std::lock_guard trava(mutex_);
            const auto it = conteudo_.find(req.path);
            if (it == conteudo_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        // The system picks a free port, so runs in parallel don't collide. This has to happen
        // before the thread starts, because url() reads porta_ without a lock.
        porta_ = servidor_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { servidor_.listen_after_bind(); });
        // stop() antes do laço de aceite começar não o interromperia: espera ele rodar.
        while (!servidor_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ServidorLocal() {
        // stop() makes listen_after_bind() return; without it join() would wait forever, and
        // destroying a thread that was not joined would end the whole test program.
        servidor_.stop();
        thread_.join();
    }
    std::string url(const std::string& caminho) const { return "http://127.0.0.1:" + std::to_string(porta_) + caminho; }
    void servir(const std::string& caminho, std::string bytes) {
        std::lock_guard trava(mutex_);
        conteudo_[caminho] = std::move(bytes);
    }
    std::atomic<int> requisicoes{0};

  private:
    httplib::Server servidor_;
    std::mutex mutex_;
    std::map<std::string, std::string> conteudo_;
    int porta_ = 0;
    std::thread thread_;
};

// Lista no formato do Chrome for Testing: cada versão com (ou sem) o chromedriver da plataforma.
std::string lista_json(const ServidorLocal& s, const std::vector<std::pair<std::string, bool>>& versoes) {
    nlohmann::json lista = {{"timestamp", "2026-01-01T00:00:00.000Z"}, {"versions", nlohmann::json::array()}};
    for (const auto& [versao, com_driver] : versoes) {
        nlohmann::json item = {{"version", versao}, {"revision", "1"}};
        // The browser download is present in every item, so a version with com_driver false still
        // looks published and merely lacks a "chromedriver" entry.
        item["downloads"]["chrome"] = {{{"platform", PLATAFORMA}, {"url", s.url("/chrome.zip")}}};
        // The mac-arm64 download comes first on purpose of order: code that took the first entry
        // instead of matching the platform would ask for /mac/<version>.zip, a path that no test
        // serves.
        if (com_driver)
            item["downloads"]["chromedriver"] = {{{"platform", "mac-arm64"}, {"url", s.url("/mac/" + versao + ".zip")}},
                                                 {{"platform", PLATAFORMA}, {"url", s.url("/cd/" + versao + ".zip")}}};
        lista["versions"].push_back(item);
    }
    return lista.dump();
}

// Each scenario has its own folder and server, so nothing installed by one test is found by
// another. Members are destroyed in reverse order: the server stops before the folder goes away.
struct Cenario {
    PastaTemporaria pasta{"cd"};
    ServidorLocal servidor;
    std::vector<std::string> log;
    OpcoesChromedriver opcoes;
    Cenario() {
        opcoes.url_versoes = servidor.url("/versoes.json");
        // The test server speaks plain http on 127.0.0.1. With this off the download is refused
        // before any request, as SoHttpsForaDosTestes checks.
        opcoes.permitir_http_loopback = true;
        opcoes.pasta_programa = pasta.caminho();
        // Keeps a chromedriver installed on the machine from deciding the result.
        opcoes.procurar_no_path = false;
    }
    // Lines are appended to log on every call, so a test that runs it twice must clear log to look
    // at the second run alone.
    fs::path obter() {
        return obter_chromedriver(opcoes, [this](const std::string& linha) { log.push_back(linha); });
    }
    std::string log_inteiro() const {
        std::string t;
        for (const auto& l : log) t += l + "\n";
        return t;
    }
};

// The argument changes only the folder name inside the zip, not the binary. With "mac-arm64" the
// archive is well formed but has no entry under the folder of the current platform.
std::string zip_do_driver(const std::string& plataforma = PLATAFORMA) {
    return montar_zip({{"chromedriver-" + plataforma + "/LICENSE.chromedriver", "licença", false},
                       {"chromedriver-" + plataforma + "/" + NOME, bytes_do_driver_falso(), true}});
}

// Only ErroChromedriver becomes text; another exception type escapes and fails the test. The text
// returned on success contains none of the fragments the tests look for, so an unexpected success
// also fails.
std::string mensagem_de_erro(Cenario& c) {
    try {
        c.obter();
    } catch (const ErroChromedriver& e) {
        return e.what();
    }
    return "(nenhum erro)";
}

}  // namespace

// Covers the whole path: list, choice, download, check, installation and reuse. 120.0.6099.200 is
// nearer to .224 than .109 is, but it has no driver download, so it cannot be chosen.
TEST(ObterChromedriver, BaixaAVersaoMaisProximaDoMesmoPrincipalInstalaEDepoisReusa) {
    Cenario c;
    c.opcoes.versao_chrome = "120.0.6099.224";
    // 120.0.6099.109 é a mais próxima abaixo; 121 é de outra versão principal; 120.0.6099.300 está acima.
    c.servidor.servir("/versoes.json", lista_json(c.servidor, {{"119.0.6045.105", true},
                                                               {"120.0.6099.71", true},
                                                               {"120.0.6099.109", true},
                                                               {"120.0.6099.200", false},
                                                               {"120.0.6099.300", true},
                                                               {"121.0.6167.85", true}}));
    // This is the only zip served, so choosing a different version would end in a 404.
    c.servidor.servir("/cd/120.0.6099.109.zip", zip_do_driver());

    const fs::path driver = c.obter();
    // The folder is named after the driver's version, .109, not after Chrome's .224.
    EXPECT_EQ(driver, c.pasta.caminho() / "drivers" / "120.0.6099.109" / NOME);
    EXPECT_EQ(ler_arquivo(driver), bytes_do_driver_falso());
    // The licence sits right beside the driver, which shows that the "chromedriver-<platform>/"
    // prefix of the zip is dropped on installation.
    EXPECT_EQ(ler_arquivo(driver.parent_path() / "LICENSE.chromedriver"), "licença");
    const std::string log = c.log_inteiro();
    // Checks only that each step appears in the log, not the order of the steps.
    for (const char* passo : {"Versão do Chrome: 120.0.6099.224", "consultando a lista de versões",
                              "Baixando o chromedriver 120.0.6099.109", "Zip conferido", "descompactado em",
                              "chromedriver 120.0.6099.109 pronto"})
        EXPECT_NE(log.find(passo), std::string::npos) << passo << "\n" << log;
    // Nada de pastas temporárias deixadas para trás.
    std::vector<std::string> em_drivers;
    for (const auto& e : fs::directory_iterator(c.pasta.caminho() / "drivers"))
        em_drivers.push_back(quorvex::texto_utf8(e.path().filename()));
    EXPECT_EQ(em_drivers, std::vector<std::string>{"120.0.6099.109"});

    // Segunda execução: acha o driver em drivers/ sem tocar na rede.
    const int antes = c.servidor.requisicoes.load();
    // Without this, text left by the first run could satisfy the search for "encontrado" below.
    c.log.clear();
    // The installed .109 is accepted for Chrome .224: reuse doesn't ask for the exact version.
    EXPECT_EQ(c.obter(), driver);
    EXPECT_EQ(c.servidor.requisicoes.load(), antes);
    EXPECT_NE(c.log_inteiro().find("encontrado"), std::string::npos) << c.log_inteiro();
}

// The exact version is listed second and is the older of the two, so taking the first or the
// newest of version 120 would request a zip that is not served.
TEST(ObterChromedriver, VersaoExataTemPreferencia) {
    Cenario c;
    c.opcoes.versao_chrome = "120.0.6099.71";
    c.servidor.servir("/versoes.json", lista_json(c.servidor, {{"120.0.6099.109", true}, {"120.0.6099.71", true}}));
    c.servidor.servir("/cd/120.0.6099.71.zip", zip_do_driver());
    EXPECT_EQ(c.obter().parent_path().filename(), "120.0.6099.71");
}

TEST(ObterChromedriver, DriverAoLadoDoProgramaDaVersaoCertaDispensaARede) {
    Cenario c;
    c.opcoes.versao_chrome = "120.0.1.1";
    quorvex::teste::gravar_arquivo(c.pasta.caminho() / NOME, bytes_do_driver_falso());
    // A file written from bytes has no execute permission on Linux, and the fake must be started
    // to answer with its version.
    fs::permissions(c.pasta.caminho() / NOME, fs::perms::owner_all);
    EXPECT_EQ(c.obter(), c.pasta.caminho() / NOME);
    EXPECT_EQ(c.servidor.requisicoes.load(), 0);
}

// The version check acts twice here: on the driver found beside the program, which is skipped, and
// on the downloaded one, which ends in an error because there is nothing else to try.
TEST(ObterChromedriver, DriverAoLadoDeOutraVersaoEIgnoradoEOutroEBaixado) {
    Cenario c;
    c.opcoes.versao_chrome = "121.0.1.1";  // o falso diz 120
    quorvex::teste::gravar_arquivo(c.pasta.caminho() / NOME, bytes_do_driver_falso());
    fs::permissions(c.pasta.caminho() / NOME, fs::perms::owner_all);
    c.servidor.servir("/versoes.json", lista_json(c.servidor, {{"121.0.6167.85", true}}));
    c.servidor.servir("/cd/121.0.6167.85.zip", zip_do_driver());
    // O baixado também diz 120: a conferência final recusa e não deixa nada instalado.
    EXPECT_NE(mensagem_de_erro(c).find("não é da versão 121"), std::string::npos) << c.log_inteiro();
    EXPECT_NE(c.log_inteiro().find("chromedriver ignorado (versão 120.0.6099.109)"), std::string::npos)
        << c.log_inteiro();
    // The download and the zip were good, so this shows that a driver refused at the last check
    // does not stay in its final folder.
    EXPECT_FALSE(fs::exists(c.pasta.caminho() / "drivers" / "121.0.6167.85"));
}

// Each row spoils one thing in an otherwise working download and expects a fragment of the
// message, with no file left in drivers/ or outside it.
TEST(ObterChromedriver, FalhasDaoMensagemClaraENaoDeixamNadaInstalado) {
    struct Caso {
        const char* descricao;
        std::string versao_chrome;
        std::string zip;  // servido para 120.0.6099.109
        bool lista_ausente;
        const char* mensagem;
    };
    const std::string driver = bytes_do_driver_falso();
    // Prefix for zips built by hand, equal to the one zip_do_driver() uses, so that the driver
    // entry itself is found and only the extra entry is at fault.
    const std::string pasta = "chromedriver-" + PLATAFORMA + "/";
    // In the unsafe-name rows a valid driver comes before the bad entry: one bad name has to
    // reject the whole zip, not just be skipped. In the Chrome 99 row the list holds only version
    // 120, so the failure comes before the zip matters.
    const std::vector<Caso> casos = {
        {"sem driver para a versão principal", "99.0.1.1", zip_do_driver(), false,
         "não há chromedriver publicado para o Chrome 99"},
        {"lista ausente no servidor", "120.0.6099.109", zip_do_driver(), true, "HTTP 404"},
        {"não é zip", "120.0.6099.109", "<html>erro</html>", false, "não é um zip válido"},
        {"zip de outra plataforma", "120.0.6099.109", zip_do_driver("mac-arm64"), false, "não contém"},
        {"entrada com ..", "120.0.6099.109", montar_zip({{pasta + NOME, driver}, {"../../fora.txt", "x"}}), false,
         "inseguro"},
        {"caminho absoluto", "120.0.6099.109", montar_zip({{pasta + NOME, driver}, {"/tmp/fora.txt", "x"}}), false,
         "inseguro"},
        {"unidade do Windows", "120.0.6099.109", montar_zip({{pasta + NOME, driver}, {"C:fora.txt", "x"}}), false,
         "inseguro"},
        {"barra invertida", "120.0.6099.109", montar_zip({{pasta + NOME, driver}, {"..\\fora.txt", "x"}}), false,
         "inseguro"},
        {"CRC errado", "120.0.6099.109", montar_zip({{pasta + NOME, driver, true, true}}), false, "CRC"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        Cenario c;
        c.opcoes.versao_chrome = caso.versao_chrome;
        // When the list is not served the server answers 404 for it, which is where that row's
        // "HTTP 404" comes from.
        if (!caso.lista_ausente) c.servidor.servir("/versoes.json", lista_json(c.servidor, {{"120.0.6099.109", true}}));
        c.servidor.servir("/cd/120.0.6099.109.zip", caso.zip);
        const std::string erro = mensagem_de_erro(c);
        EXPECT_NE(erro.find(caso.mensagem), std::string::npos) << erro;
        // From drivers/<version>/, "../../fora.txt" would land in the program folder; from a
        // folder one level higher it would land in the parent. Both places are checked.
        EXPECT_FALSE(fs::exists(c.pasta.caminho() / "fora.txt"));
        EXPECT_FALSE(fs::exists(c.pasta.caminho().parent_path() / "fora.txt"));
        std::error_code ec;
        // When drivers/ was never created, is_empty() returns false and sets ec; the "|| ec"
        // accepts that case, so both a missing and an empty folder pass.
        EXPECT_TRUE(fs::is_empty(c.pasta.caminho() / "drivers", ec) || ec) << "sobrou algo em drivers/";
    }
}

TEST(ObterChromedriver, SemConexaoDizQueFaltaInternet) {
    Cenario c;
    c.opcoes.versao_chrome = "120.0.6099.109";
    // Uma porta que acabou de ficar livre: ninguém escuta nela.
    int porta = 0;
    {
        httplib::Server s;
        porta = s.bind_to_any_port("127.0.0.1");
    }
    // Replaces the address set by Cenario, whose own server is running and would have answered.
    c.opcoes.url_versoes = "http://127.0.0.1:" + std::to_string(porta) + "/versoes.json";
    EXPECT_NE(mensagem_de_erro(c).find("sem conexão com a internet"), std::string::npos);
}

// The list is served correctly, so only the scheme can cause the failure, and the zero count shows
// that the address is checked before connecting.
TEST(ObterChromedriver, SoHttpsForaDosTestes) {
    Cenario c;
    c.opcoes.versao_chrome = "120.0.6099.109";
    c.opcoes.permitir_http_loopback = false;
    c.servidor.servir("/versoes.json", lista_json(c.servidor, {{"120.0.6099.109", true}}));
    EXPECT_NE(mensagem_de_erro(c).find("só https"), std::string::npos);
    EXPECT_EQ(c.servidor.requisicoes.load(), 0);
}

// The rule looks at the form of the name, not at where it would end up: "a/.." and "./a" stay
// inside the folder and are still refused. A final slash is accepted because zip files mark
// folders that way.
TEST(ZipSeguro, NomesQueEscapamDaPastaSaoRecusados) {
    for (const char* nome : {"a.txt", "pasta/", "pasta/b.exe", "chromedriver-win64/chromedriver.exe"})
        EXPECT_TRUE(nome_zip_seguro(nome)) << nome;
    for (const char* nome : {"", "..", "../a", "a/../../b", "a/..", "./a", "/etc/passwd", "C:a", "c:/x", "a\\b", "a//b",
                             "a/./b", "nul\x01"})
        EXPECT_FALSE(nome_zip_seguro(nome)) << nome;
}

TEST(ZipSeguro, LeEntradasGuardadasECompactadas) {
    // A hundred thousand equal bytes shrink to very little, so extraction has to produce far more
    // data than the compressed entry holds.
    const std::string grande(100000, 'q');
    const ArquivoZip zip(montar_zip({{"a.txt", "olá", false}, {"d/grande.bin", grande, true}}));
    ASSERT_EQ(zip.entradas().size(), 2u);
    EXPECT_EQ(zip.extrair(zip.entradas()[0]), "olá");
    EXPECT_EQ(zip.extrair(zip.entradas()[1]), grande);
    // Truncado no meio do diretório central: recusado.
    const std::string inteiro = montar_zip({{"a.txt", "olá"}});
    // The closing record of a zip without a comment takes 22 bytes, so cutting 30 removes it and
    // also the last 8 bytes of the central directory.
    EXPECT_THROW(ArquivoZip(inteiro.substr(0, inteiro.size() - 30)), ErroZip);
}
