// Execuções completas com o Chromium real (headless) contra o portal simulado, com as pausas encurtadas.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "automation/nfse_automation.h"
#include "automation/webdriver/webdriver.h"
#include "conversion/leitor_nfse.h"
#include "tests/portal/portal_simulado.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/temp_dir.h"
#include "workfolder/path_helper.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::CenarioPortal;
using teste::NotaGerada;
using teste::PastaTemporaria;
using teste::PortalSimulado;

const char* const INICIO = "01/01/2025";
const char* const FIM = "31/03/2025";

struct Resultado {
    bool limpa = false;
    RelatorioExecucao relatorio;
    std::string saida;                  // tudo o que foi para a saída padrão
    std::vector<std::string> registro;  // o que chegou ao coletor de log (o painel)
    std::vector<fs::path> planilhas;    // o que chegou ao observador da planilha

    std::string painel() const {
        std::string t;
        for (const auto& l : registro) t += l + "\n";
        return t;
    }
    bool no_painel(const std::string& linha) const {
        return std::find(registro.begin(), registro.end(), linha) != registro.end();
    }
    int vezes_no_painel(const std::string& linha) const {
        return static_cast<int>(std::count(registro.begin(), registro.end(), linha));
    }
    bool no_painel_comecando(const std::string& inicio) const {
        return std::any_of(registro.begin(), registro.end(), [&](const auto& l) { return l.rfind(inicio, 0) == 0; });
    }
    bool na_saida(const std::string& trecho) const { return saida.find(trecho) != std::string::npos; }
};

int contar(const std::string& texto, const std::string& trecho) {
    int n = 0;
    for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + trecho.size())) ++n;
    return n;
}

bool eh_processo(const fs::path& entrada) {
    const std::string nome = entrada.filename().string();
    return !nome.empty() && std::all_of(nome.begin(), nome.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Um arquivo de /proc/<pid>; vazio quando o processo acabou no meio da leitura (a leitura falha com ESRCH, e o
// filebuf do libstdc++ lançaria em vez de terminar).
std::string ler_do_proc(const fs::path& arquivo) {
    std::string conteudo;
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return conteudo;
    char bloco[4096];
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n > 0) {
            conteudo.append(bloco, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) conteudo.clear();
        break;
    }
    ::close(fd);
    return conteudo;
}

// Processos vivos cuja linha de comando cita o perfil desta execução (chromedriver não, navegador sim).
int processos_do_perfil(const std::string& perfil) {
    int n = 0;
    for (const auto& entrada : fs::directory_iterator("/proc")) {
        if (!eh_processo(entrada.path())) continue;
        if (ler_do_proc(entrada.path() / "cmdline").find(perfil) != std::string::npos) ++n;
    }
    return n;
}

// Processos filhos deste teste (o chromedriver e seu guardião), vivos ou não recolhidos.
int processos_filhos() {
    int n = 0;
    const std::string eu = std::to_string(getpid());
    for (const auto& entrada : fs::directory_iterator("/proc")) {
        if (!eh_processo(entrada.path())) continue;
        const std::string stat = ler_do_proc(entrada.path() / "stat");
        auto fim_nome = stat.rfind(')');
        if (fim_nome == std::string::npos) continue;
        std::istringstream campos(stat.substr(fim_nome + 2));
        std::string estado, pai;
        campos >> estado >> pai;
        if (pai == eu) ++n;
    }
    return n;
}

// O processo principal do navegador desta execução (o que o chromedriver abriu com o perfil do teste; os demais,
// com "--type=", são filhos dele). 0 quando não há.
pid_t pid_do_navegador(const std::string& perfil) {
    for (const auto& entrada : fs::directory_iterator("/proc")) {
        if (!eh_processo(entrada.path())) continue;
        const std::string linha = ler_do_proc(entrada.path() / "cmdline");
        if (linha.find(perfil) != std::string::npos && linha.find("--type=") == std::string::npos)
            return static_cast<pid_t>(std::stol(entrada.path().filename().string()));
    }
    return 0;
}

void esperar_fim_dos_processos(const std::string& perfil) {
    for (int i = 0; i < 600 && (processos_do_perfil(perfil) > 0 || processos_filhos() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(processos_do_perfil(perfil), 0) << "navegador ainda vivo depois da execução";
    EXPECT_EQ(processos_filhos(), 0) << "chromedriver ainda vivo (ou não recolhido) depois da execução";
}

// Limite das esperas da execução (elementos, download). Folgado: numa máquina carregada, com o sanitizer e dois
// navegadores nos dois núcleos, nada que chega pode esgotá-lo; uma espera que termina no que espera não paga o limite.
constexpr int LIMITE_FOLGADO_MS = 60000;
// Onde uma espera esgota de propósito (um download que nunca termina, a lista que não volta), o caso paga este
// limite uma vez; as outras esperas da mesma execução também o têm, então ainda é largo.
constexpr int LIMITE_QUE_ESGOTA_MS = 15000;

// Ajustes de um teste: a execução padrão tem pausas a 5%, login consultado a cada 100 ms e nenhum cancelamento.
struct Ajustes {
    explicit Ajustes(int limite_espera = LIMITE_FOLGADO_MS,
                     std::optional<std::chrono::milliseconds> login = std::nullopt)
        : limite_espera_ms(limite_espera), limite_login(login) {}
    int limite_espera_ms;
    std::optional<std::chrono::milliseconds> limite_login;
    // Chamada a cada linha do log, na thread da execução (para agir no meio dela).
    std::function<void(const std::string&)> a_cada_linha;
    const Cancelamento* cancelamento = nullptr;
    bool danfse = false;
};

Resultado executar(const PortalSimulado& portal, const std::string& tipo, bool apenas_xml, const fs::path& base,
                   const Ajustes& ajustes = Ajustes()) {
    const std::string perfil = (base / "perfil").string();
    OpcoesExecucao opcoes;
    opcoes.url_portal = portal.url_base();
    opcoes.limite_espera_ms = ajustes.limite_espera_ms;
    // Pausas a 5%; o login, que segue a página e não as pausas, é consultado a cada 100 ms.
    opcoes.pausar = [](int s) { std::this_thread::sleep_for(std::chrono::milliseconds(50 * s)); };
    opcoes.intervalo_login = std::chrono::milliseconds(100);
    if (ajustes.limite_login) opcoes.limite_login = *ajustes.limite_login;
    opcoes.argumentos_extras = quorvex::webdriver::argumentos_sem_janela(perfil);
    Resultado r;
    {
        teste::CapturaSaida captura;
        // Como a ferramenta de linha de comando: linhas do log e de console na saída padrão; o log também no painel.
        RegistroPorFuncoes registro(
            [&](const std::string& m) {
                std::cout << m << std::endl;
                r.registro.push_back(m);
                if (ajustes.a_cada_linha) ajustes.a_cada_linha(m);
            },
            [](const std::string& m) { std::cout << m << std::endl; });
        const PedidoExecucao pedido{*Periodo::ler(INICIO, FIM), *ler_tipo_nota(tipo), apenas_xml, base, ajustes.danfse};
        r.relatorio = iniciar_automacao_nfse(pedido, registro, opcoes, ajustes.cancelamento);
        r.limpa = r.relatorio.limpa();
        if (r.relatorio.planilha) r.planilhas.push_back(*r.relatorio.planilha);
        r.saida = captura.texto();
    }
    esperar_fim_dos_processos(perfil);
    return r;
}

std::vector<fs::path> xmls_da_pasta(const fs::path& pasta) {
    std::vector<fs::path> r;
    if (!fs::exists(pasta)) return r;
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.path().extension() == ".xml") r.push_back(e.path());
    return r;
}

// A planilha lida de volta pelo leitor comum dos testes (openpyxl): numero -> "situacao|competencia".
std::map<std::string, std::string> ler_planilha(const fs::path& xlsx) {
    const nlohmann::json planilha = teste::ler_planilha_openpyxl(xlsx);
    std::map<std::string, std::string> r;
    if (planilha.is_null()) {
        ADD_FAILURE() << "python3 com openpyxl indisponível (scripts/setup instala python3-openpyxl)";
        return r;
    }
    const auto& linhas = planilha["linhas"];
    std::map<std::string, std::size_t> coluna;
    for (std::size_t i = 0; i < linhas[0].size(); ++i) coluna[linhas[0][i][1].get<std::string>()] = i;
    auto texto = [](const nlohmann::json& c) {
        if (c.is_null()) return std::string();
        return c[1].is_string() ? c[1].get<std::string>() : std::to_string(c[1].get<long long>());
    };
    for (std::size_t l = 1; l < linhas.size(); ++l) {
        const auto& d = linhas[l];
        r[texto(d[coluna["numero_nfse"]])] = texto(d[coluna["situacao"]]) + "|" + texto(d[coluna["competencia"]]);
    }
    return r;
}

// Três páginas (15 + 15 + 3), uma linha sem imagem de situação e um download lento que chega depois da pausa fixa.
TEST(ExecucaoE2E, EmitidasEmTresPaginasGeraPlanilhaComASituacaoDeCadaNota) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 33;
    cenario.indice_sem_situacao = 16;   // página 2, linha 2
    cenario.indice_download_lento = 4;  // página 1, linha 5
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("emitidas", INICIO, FIM);
    ASSERT_EQ(notas.size(), 33u);
    PastaTemporaria base("quorvex_e2e");

    Ajustes ajustes;
    ajustes.danfse = true;
    const std::uint64_t lidas_antes = notas_lidas_no_processo();
    auto r = executar(portal, "emitidas", false, base.caminho(), ajustes);
    SCOPED_TRACE(r.painel());
    // O DANFSe e a planilha saem da mesma leitura de cada nota.
    EXPECT_EQ(notas_lidas_no_processo() - lidas_antes, 33u);

    EXPECT_TRUE(r.limpa);
    // Linhas da variante "emitidas": título e cabeçalho no painel, passos do filtro só no console.
    EXPECT_TRUE(r.no_painel_comecando("📄 Página atual: "));
    EXPECT_TRUE(r.no_painel("\n📝 Preenchendo filtros de data..."));
    for (const std::string linha :
         {"Data início definida: 01/01/2025", "Data fim definida: 31/03/2025", "Clicando no botão 'Filtrar'...",
          "Filtro aplicado com sucesso!", "Página filtrada carregada!"}) {
        EXPECT_FALSE(r.no_painel(linha)) << linha;
        EXPECT_TRUE(r.na_saida(linha + "\n")) << linha;
    }
    EXPECT_TRUE(r.no_painel("\n📊 Total de registros encontrados: 33"));
    EXPECT_TRUE(r.no_painel("✓ Navegando para página 3..."));
    EXPECT_TRUE(r.no_painel("Processadas todas as 3 notas disponíveis nesta página."));
    EXPECT_EQ(r.vezes_no_painel("Processadas todas as 15 notas disponíveis nesta página."), 0);
    EXPECT_TRUE(r.no_painel("Botão de próxima página está desabilitado. Última página alcançada."));
    EXPECT_TRUE(r.no_painel("Total de páginas processadas: 3"));
    EXPECT_TRUE(r.no_painel("Total de arquivos baixados: 33"));
    EXPECT_TRUE(r.no_painel_comecando("[Nota 2] ⚠️  Não foi possível capturar a situação/competência: "));
    EXPECT_EQ(contar(r.painel(), "] ✓ Tags <Situacao> e <Competencia> adicionadas ao XML\n"), 33);
    EXPECT_TRUE(r.no_painel("CONVERSÃO PARA EXCEL"));
    EXPECT_TRUE(r.no_painel("✓ Validação OK: 33 arquivo(s) encontrado(s) (esperado: 33)"));
    EXPECT_TRUE(r.no_painel("📊 ARQUIVO EXCEL GERADO COM SUCESSO!"));
    EXPECT_EQ(r.registro.back(), "✓ Conversão concluída com sucesso!");
    EXPECT_FALSE(r.na_saida("Download não concluído"));

    const fs::path planilha = base.caminho() / "notas_fiscais.xlsx";
    ASSERT_EQ(r.planilhas, std::vector<fs::path>{planilha});
    EXPECT_TRUE(xmls_da_pasta(base.caminho() / "xml").empty());
    // O DANFSe de cada nota, desenhado dos XMLs anotados antes da conversão, fica depois dela.
    ASSERT_EQ(r.relatorio.danfse, base.caminho() / "danfse");
    for (const auto& n : notas) EXPECT_TRUE(fs::is_regular_file(base.caminho() / "danfse" / (n.chave + ".pdf")));

    // Cada nota com a situação e a competência da sua própria linha.
    auto linhas = ler_planilha(planilha);
    ASSERT_EQ(linhas.size(), 33u);
    for (size_t i = 0; i < notas.size(); ++i) {
        std::string esperado = i == 16 ? "Situação não identificada|Competência não identificada"
                                       : notas[i].situacao + "|" + notas[i].competencia;
        EXPECT_EQ(linhas[notas[i].numero], esperado) << "nota de índice " << i;
    }
}

// Recebidas só XML: a outra metade das linhas vai ao painel, e um download que falha não conta como baixado.
TEST(ExecucaoE2E, RecebidasApenasXmlComDownloadQueFalha) {
    CenarioPortal cenario;
    cenario.notas_recebidas = 6;
    cenario.indice_download_falha = 2;
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("recebidas", INICIO, FIM);
    ASSERT_EQ(notas.size(), 6u);
    PastaTemporaria base("quorvex_e2e");

    auto r = executar(portal, "recebidas", true, base.caminho(), Ajustes(LIMITE_QUE_ESGOTA_MS));
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    for (const std::string linha : {"Data fim definida: 31/03/2025", "Clicando no botão 'Filtrar'...",
                                    "Filtro aplicado com sucesso!", "Página filtrada carregada!"})
        EXPECT_TRUE(r.no_painel(linha)) << linha;
    EXPECT_FALSE(r.no_painel_comecando("Página atual: "));
    EXPECT_FALSE(r.no_painel_comecando("📄 Página atual: "));
    EXPECT_FALSE(r.no_painel("\nPreenchendo filtros de data..."));
    EXPECT_FALSE(r.no_painel("Data início definida: 01/01/2025"));
    EXPECT_TRUE(r.na_saida("\nPágina atual: "));
    EXPECT_TRUE(r.na_saida("\nPreenchendo filtros de data...\n"));
    EXPECT_TRUE(r.na_saida("Data início definida: 01/01/2025\n"));

    EXPECT_TRUE(r.no_painel("[Nota 3] ⚠️  Download não concluído: nenhum arquivo novo na pasta"));
    EXPECT_FALSE(r.no_painel_comecando("[Nota 3] ✓ Arquivo processado com sucesso!"));
    EXPECT_TRUE(r.no_painel("[Nota 4] ✓ Arquivo processado com sucesso! (Total: 3)"));
    EXPECT_TRUE(r.no_painel("Processadas todas as 6 notas disponíveis nesta página."));
    EXPECT_TRUE(r.no_painel("Botão de próxima página está desabilitado. Última página alcançada."));
    EXPECT_TRUE(r.no_painel("Total de páginas processadas: 1"));
    EXPECT_TRUE(r.no_painel("Total de arquivos baixados: 5"));
    EXPECT_FALSE(r.no_painel("CONVERSÃO PARA EXCEL"));
    EXPECT_TRUE(r.no_painel("\nℹ️ Modo 'Apenas XMLs' ativado - conversão para Excel ignorada."));
    EXPECT_EQ(r.registro.back(), "✓ 5 arquivo(s) XML baixado(s) com sucesso!");
    EXPECT_TRUE(r.planilhas.empty());
    EXPECT_FALSE(fs::exists(base.caminho() / "notas_fiscais.xlsx"));

    // Os cinco XMLs ficam na pasta, cada um anotado com a situação da sua linha.
    auto arquivos = xmls_da_pasta(base.caminho() / "xml");
    ASSERT_EQ(arquivos.size(), 5u);
    for (size_t i = 0; i < notas.size(); ++i) {
        const fs::path arquivo = base.caminho() / "xml" / (notas[i].chave + ".xml");
        if (i == 2) {
            EXPECT_FALSE(fs::exists(arquivo));
            continue;
        }
        ASSERT_TRUE(fs::exists(arquivo)) << arquivo;
        // Os dois elementos ficam sem namespace (com ou sem xmlns="" conforme o gravador).
        const std::string xml = teste::ler_arquivo(arquivo);
        const auto situacao = xml.find(">" + notas[i].situacao + "</Situacao>");
        const auto competencia = xml.find(">" + notas[i].competencia + "</Competencia>");
        EXPECT_NE(situacao, std::string::npos) << arquivo;
        EXPECT_NE(competencia, std::string::npos) << arquivo;
        EXPECT_LT(situacao, competencia) << arquivo;
    }
}

// O portal conta uma nota a mais: bloco de divergência, XMLs apagados, nenhuma planilha e nenhum sucesso anunciado.
TEST(ExecucaoE2E, ContagemDivergenteNaoGeraPlanilha) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 4;
    cenario.ajuste_contagem = 1;
    PortalSimulado portal(cenario);
    PastaTemporaria base("quorvex_e2e");
    fs::create_directories(base.caminho() / "xml");
    teste::gravar_arquivo(base.caminho() / "xml" / "antiga1.xml", "<a/>");
    teste::gravar_arquivo(base.caminho() / "xml" / "ANTIGA2.XML", "<a/>");
    teste::gravar_arquivo(base.caminho() / "xml" / "leia-me.txt", "fica");

    auto r = executar(portal, "emitidas", false, base.caminho());
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    EXPECT_TRUE(r.no_painel("✓ 2 arquivo(s) XML anterior(es) removido(s)"));
    EXPECT_TRUE(r.no_painel("⚠️  IMPORTANTE: Serão baixados 5 arquivo(s) XML"));
    EXPECT_TRUE(r.no_painel("Total de arquivos baixados: 4"));
    EXPECT_TRUE(r.no_painel("❌ ARQUIVOS ESPERADOS: 5"));
    EXPECT_TRUE(r.no_painel("❌ ARQUIVOS ENCONTRADOS: 4"));
    EXPECT_TRUE(r.no_painel("⚠️⚠️⚠️  PROCESSO INTERROMPIDO - EXECUTE NOVAMENTE  ⚠️⚠️⚠️"));
    EXPECT_EQ(r.registro.back(), "⚠️  Conversão finalizada sem gerar o arquivo Excel.");
    EXPECT_FALSE(r.no_painel("✓ Conversão concluída com sucesso!"));
    // Cada linha da conversão chega uma vez à saída padrão e uma vez ao painel.
    const std::string bloco =
        "█████  ⚠️  ERRO CRÍTICO - DIVERGÊNCIA DETECTADA  ⚠️  █████";
    EXPECT_EQ(contar(r.saida, bloco), 1);
    EXPECT_EQ(r.vezes_no_painel(bloco), 1);

    EXPECT_TRUE(r.planilhas.empty());
    EXPECT_FALSE(fs::exists(base.caminho() / "notas_fiscais.xlsx"));
    EXPECT_TRUE(xmls_da_pasta(base.caminho() / "xml").empty());
    EXPECT_TRUE(fs::exists(base.caminho() / "xml" / "leia-me.txt"));
}

// Login que nunca termina: a espera do menu esgota, o navegador fecha e não há o que processar.
TEST(ExecucaoE2E, LoginNaoConcluidoTerminaSemArquivos) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 3;
    cenario.login_concluido = false;
    PortalSimulado portal(cenario);
    PastaTemporaria base("quorvex_e2e");

    auto r = executar(portal, "emitidas", false, base.caminho(), Ajustes(LIMITE_FOLGADO_MS, std::chrono::seconds(2)));
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    EXPECT_TRUE(r.no_painel("✓ Pasta XML já estava limpa"));
    EXPECT_TRUE(r.no_painel(portal.url_base().insert(0, "🌐 Acessando: ") +
                            "/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional"));
    EXPECT_TRUE(r.no_painel("\n⏳ Aguardando até 2 segundos para você fazer o login..."));
    EXPECT_TRUE(r.no_painel("❌ Login não concluído em 2 segundos. Faça o login e inicie novamente."));
    EXPECT_FALSE(r.no_painel_comecando("❌ Erro durante a automação: "));
    EXPECT_FALSE(r.no_painel_comecando("✓ Clicou em"));
    EXPECT_FALSE(r.no_painel("CONVERSÃO PARA EXCEL"));
    ASSERT_GE(r.registro.size(), 2u);
    EXPECT_EQ(r.registro[r.registro.size() - 2], "✓ Navegador fechado.");
    EXPECT_EQ(r.registro.back(), "ℹ️ Nenhum arquivo para processar.");
    EXPECT_TRUE(fs::is_directory(base.caminho() / "xml"));
}

// O XML da nota está na pasta e traz a situação e a competência da sua própria linha.
void conferir_anotado(const fs::path& pasta_xml, const NotaGerada& nota) {
    const fs::path arquivo = pasta_xml / (nota.chave + ".xml");
    ASSERT_TRUE(fs::exists(arquivo)) << arquivo;
    const std::string xml = teste::ler_arquivo(arquivo);
    EXPECT_NE(xml.find(">" + nota.situacao + "</Situacao>"), std::string::npos) << arquivo;
    EXPECT_NE(xml.find(">" + nota.competencia + "</Competencia>"), std::string::npos) << arquivo;
}

// A pessoa fecha o navegador no meio da coleta: uma linha clara, nenhuma falha por linha, arquivos mantidos.
TEST(ExecucaoE2E, NavegadorFechadoNoMeioTerminaComOsArquivosBaixados) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 8;
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("emitidas", INICIO, FIM);
    PastaTemporaria base("quorvex_e2e");
    const std::string perfil = (base.caminho() / "perfil").string();

    std::chrono::steady_clock::time_point morte;
    Ajustes ajustes;
    ajustes.a_cada_linha = [&](const std::string& linha) {
        if (linha.rfind("[Nota 3] ✓ Arquivo processado com sucesso!", 0) != 0) return;
        const pid_t pid = pid_do_navegador(perfil);
        ASSERT_GT(pid, 0) << "processo do navegador não encontrado";
        kill(pid, SIGKILL);
        morte = std::chrono::steady_clock::now();
    };
    auto r = executar(portal, "emitidas", false, base.caminho(), ajustes);
    const auto depois_da_morte = std::chrono::steady_clock::now() - morte;
    SCOPED_TRACE(r.painel());
    std::cout << "fim da execução " << std::chrono::duration_cast<std::chrono::milliseconds>(depois_da_morte).count()
              << " ms depois de o navegador morrer" << std::endl;

    EXPECT_FALSE(r.limpa);
    EXPECT_EQ(
        r.vezes_no_painel("❌ O navegador foi fechado durante a execução. Os arquivos já baixados ficam na pasta XML."),
        1);
    EXPECT_FALSE(r.no_painel_comecando("[Nota 4] Erro ao processar"));
    EXPECT_FALSE(r.na_saida("invalid session id"));
    EXPECT_FALSE(r.no_painel("CONVERSÃO PARA EXCEL"));
    EXPECT_FALSE(r.no_painel_comecando("Processadas todas"));
    EXPECT_EQ(r.relatorio.arquivos_baixados, 3);
    EXPECT_FALSE(fs::exists(base.caminho() / "notas_fiscais.xlsx"));
    EXPECT_EQ(xmls_da_pasta(base.caminho() / "xml").size(), 3u);
    for (int i = 0; i < 3; ++i) conferir_anotado(base.caminho() / "xml", notas[i]);
}

// Downloads que tiram o navegador da lista (página de erro, login que oscila): a linha falha, a coleta volta para
// a mesma página da lista e segue com as linhas seguintes.
struct CasoSaidaDaLista {
    const char* nome;
    int notas;
    int indice;           // linha do download problemático, na ordem da lista
    bool pagina_de_erro;  // senão: redireciona uma vez para o login
    const char* linha_aviso;
};

class SaidaDaListaTest : public ::testing::TestWithParam<CasoSaidaDaLista> {};

TEST_P(SaidaDaListaTest, VoltaParaAListaESegueComAsProximasLinhas) {
    const CasoSaidaDaLista caso = GetParam();
    CenarioPortal cenario;
    cenario.notas_emitidas = caso.notas;
    (caso.pagina_de_erro ? cenario.indice_download_pagina_erro : cenario.indice_download_login) = caso.indice;
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("emitidas", INICIO, FIM);
    PastaTemporaria base("quorvex_e2e");

    auto r = executar(portal, "emitidas", true, base.caminho());
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    EXPECT_TRUE(r.no_painel(caso.linha_aviso));
    EXPECT_EQ(r.relatorio.linhas_com_falha, 1);
    EXPECT_EQ(r.relatorio.arquivos_baixados, caso.notas - 1);
    EXPECT_TRUE(r.no_painel("Total de arquivos baixados: " + std::to_string(caso.notas - 1)));
    EXPECT_FALSE(r.no_painel("Processadas todas as 0 notas disponíveis nesta página."));
    const auto arquivos = xmls_da_pasta(base.caminho() / "xml");
    EXPECT_EQ(arquivos.size(), static_cast<std::size_t>(caso.notas - 1));
    for (int i = 0; i < caso.notas; ++i) {
        if (i == caso.indice)
            EXPECT_FALSE(fs::exists(base.caminho() / "xml" / (notas[i].chave + ".xml")));
        else
            conferir_anotado(base.caminho() / "xml", notas[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, SaidaDaListaTest,
    ::testing::Values(
        CasoSaidaDaLista{"PaginaDeErro", 5, 1, true,
                         "[Nota 2] ⚠️  O portal respondeu com uma página de erro; voltando à lista…"},
        // Página 2, linha 2: a volta tem de ser para a página 2 (as linhas seguintes são as dela).
        CasoSaidaDaLista{
            "LoginQueOscilaNaSegundaPagina", 18, 16, false,
            "[Nota 2] ⚠️  O portal voltou para a página de login (a sessão oscilou); voltando à lista…"}),
    [](const ::testing::TestParamInfo<CasoSaidaDaLista>& info) { return std::string(info.param.nome); });

// Dois arquivos novos e nenhum com a chave da linha: nada é anotado, e a linha não conta como baixada.
TEST(ExecucaoE2E, DownloadNaoIdentificadoNaoEhSucesso) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 3;
    cenario.indice_download_sem_chave = 1;
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("emitidas", INICIO, FIM);
    PastaTemporaria base("quorvex_e2e");

    Ajustes ajustes;
    // Outro arquivo aparece na pasta enquanto a linha 2 baixa (outro programa, outra aba).
    ajustes.a_cada_linha = [&](const std::string& linha) {
        if (linha == "[Nota 2] Download iniciado!")
            teste::gravar_arquivo(base.caminho() / "xml" / "intrusa.xml", "<a/>");
    };
    auto r = executar(portal, "emitidas", true, base.caminho(), ajustes);
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    EXPECT_TRUE(r.no_painel_comecando("[Nota 2] ⚠️  Vários arquivos novos na pasta e nenhum identificado"));
    EXPECT_FALSE(r.no_painel_comecando("[Nota 2] ✓ Arquivo processado com sucesso!"));
    EXPECT_TRUE(r.no_painel("[Nota 3] ✓ Arquivo processado com sucesso! (Total: 2)"));
    EXPECT_TRUE(r.no_painel("Total de arquivos baixados: 2"));
    EXPECT_EQ(r.relatorio.linhas_com_falha, 1);
    // O arquivo sem dono fica como chegou: sem situação gravada.
    EXPECT_EQ(teste::ler_arquivo(base.caminho() / "xml" / "nfse.xml").find("<Situacao"), std::string::npos);
    conferir_anotado(base.caminho() / "xml", notas[0]);
    conferir_anotado(base.caminho() / "xml", notas[2]);
}

// Fins que interrompem a coleta no meio: a linha que explica, execução não limpa, nada depois do ponto de parada
// e os arquivos de antes anotados, cada um com a sua linha.
struct CasoInterrupcao {
    const char* nome;
    int notas;
    std::function<void(CenarioPortal&)> ajustar;
    bool apenas_xml;
    const char* linha_de_falha;
    const char* nota_que_nao_vem;
    int baixados;
    bool sem_conversao;
    // Onde a espera que esgota é o próprio fim (a lista que não volta), o caso paga esse limite uma vez.
    int limite_espera_ms;
};

class InterrupcaoTest : public ::testing::TestWithParam<CasoInterrupcao> {};

TEST_P(InterrupcaoTest, ParaComALinhaDoMotivoEMantemOsArquivosAnotados) {
    const CasoInterrupcao& caso = GetParam();
    CenarioPortal cenario;
    cenario.notas_emitidas = caso.notas;
    caso.ajustar(cenario);
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("emitidas", INICIO, FIM);
    PastaTemporaria base("quorvex_e2e");

    auto r = executar(portal, "emitidas", caso.apenas_xml, base.caminho(), Ajustes(caso.limite_espera_ms));
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    EXPECT_TRUE(r.no_painel_comecando(caso.linha_de_falha));
    EXPECT_FALSE(r.no_painel_comecando(caso.nota_que_nao_vem));
    if (caso.sem_conversao) {
        EXPECT_FALSE(r.no_painel("CONVERSÃO PARA EXCEL"));
    }
    EXPECT_EQ(r.relatorio.arquivos_baixados, caso.baixados);
    EXPECT_EQ(xmls_da_pasta(base.caminho() / "xml").size(), static_cast<std::size_t>(caso.baixados));
    for (int i = 0; i < caso.baixados; ++i) conferir_anotado(base.caminho() / "xml", notas[i]);
    EXPECT_FALSE(fs::exists(base.caminho() / "notas_fiscais.xlsx"));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, InterrupcaoTest,
    ::testing::Values(
        // A sessão do portal acaba de vez: a lista não volta.
        CasoInterrupcao{"SessaoEncerrada", 5, [](CenarioPortal& c) { c.indice_sessao_encerrada = 2; }, false,
                        "❌ A sessão do portal foi encerrada", "[Nota 4]", 2, true, LIMITE_QUE_ESGOTA_MS},
        // Uma falha da paginação que não é a falta do link não vira "última página".
        CasoInterrupcao{"FalhaAoIrParaAProximaPagina", 17, [](CenarioPortal& c) { c.proxima_com_erro = true; }, true,
                        "❌ Erro ao ir para a próxima página: ", "[Nota 16]", 15, false, LIMITE_FOLGADO_MS}),
    [](const ::testing::TestParamInfo<CasoInterrupcao>& info) { return std::string(info.param.nome); });

// Um XML que chega mas não pode ser anotado (conteúdo cortado) é uma nota com falha, nunca um sucesso: sem a linha
// de sucesso, fora do total, a execução não é limpa; o arquivo fica como chegou e as outras notas seguem.
TEST(ExecucaoE2E, XmlQueNaoPodeSerAnotadoEhNotaComFalha) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 3;
    cenario.indice_download_xml_cortado = 1;
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("emitidas", INICIO, FIM);
    PastaTemporaria base("quorvex_e2e");

    auto r = executar(portal, "emitidas", true, base.caminho());
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    EXPECT_TRUE(r.no_painel_comecando("[Nota 2] ⚠️  Não foi possível anotar " + notas[1].chave + ".xml: "));
    EXPECT_FALSE(r.no_painel_comecando("[Nota 2] ✓ Tags <Situacao>"));
    EXPECT_FALSE(r.no_painel_comecando("[Nota 2] ✓ Arquivo processado com sucesso!"));
    EXPECT_TRUE(r.no_painel("[Nota 3] ✓ Arquivo processado com sucesso! (Total: 2)"));
    EXPECT_TRUE(r.no_painel("Total de arquivos baixados: 2"));
    EXPECT_TRUE(r.no_painel("✓ 2 arquivo(s) XML baixado(s) com sucesso!"));
    EXPECT_EQ(r.relatorio.linhas_com_falha, 1);
    EXPECT_EQ(teste::ler_arquivo(base.caminho() / "xml" / (notas[1].chave + ".xml")).find("<Situacao"),
              std::string::npos);
    conferir_anotado(base.caminho() / "xml", notas[0]);
    conferir_anotado(base.caminho() / "xml", notas[2]);
}

// Cancelar no meio da página: a linha em andamento termina, o navegador fecha, nada é convertido nem apagado.
TEST(ExecucaoE2E, CancelarNoMeioDaPaginaMantemOsArquivosAnotados) {
    CenarioPortal cenario;
    cenario.notas_recebidas = 6;
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("recebidas", INICIO, FIM);
    PastaTemporaria base("quorvex_e2e");

    Cancelamento cancelamento;
    Ajustes ajustes;
    ajustes.cancelamento = &cancelamento;
    ajustes.a_cada_linha = [&](const std::string& linha) {
        if (linha == "[Nota 2] Download iniciado!") cancelamento.cancelar();
    };
    auto r = executar(portal, "recebidas", false, base.caminho(), ajustes);
    SCOPED_TRACE(r.painel());

    EXPECT_FALSE(r.limpa);
    EXPECT_TRUE(r.relatorio.cancelada);
    EXPECT_TRUE(r.no_painel("[Nota 2] ✓ Arquivo processado com sucesso! (Total: 2)"));
    EXPECT_FALSE(r.no_painel_comecando("\n[Nota 3]"));
    EXPECT_TRUE(r.no_painel("✓ Navegador fechado."));
    EXPECT_EQ(r.registro.back(), "⏹ Execução cancelada: 2 arquivo(s) mantido(s) em " +
                                     texto_utf8(base.caminho() / "xml") +
                                     " (a próxima execução começa limpando essa pasta: copie-os antes, se precisar)");
    EXPECT_FALSE(r.no_painel("CONVERSÃO PARA EXCEL"));
    EXPECT_EQ(xmls_da_pasta(base.caminho() / "xml").size(), 2u);
    for (int i = 0; i < 2; ++i) conferir_anotado(base.caminho() / "xml", notas[i]);
}

// Cancelar com o navegador já fora do ar (fechado pela pessoa, ou derrubado na saída do programa): termina como um
// cancelamento, sem linha de erro nem exceção.
TEST(ExecucaoE2E, CancelarComONavegadorJaFechadoNaoEErro) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 6;
    PortalSimulado portal(cenario);
    PastaTemporaria base("quorvex_e2e");

    Cancelamento cancelamento;
    Ajustes ajustes;
    ajustes.cancelamento = &cancelamento;
    ajustes.a_cada_linha = [&](const std::string& linha) {
        if (linha != "[Nota 2] Download iniciado!") return;
        cancelamento.cancelar();
        encerrar_execucoes_ativas();
    };
    auto r = executar(portal, "emitidas", false, base.caminho(), ajustes);
    SCOPED_TRACE(r.painel());

    EXPECT_TRUE(r.relatorio.cancelada);
    EXPECT_FALSE(r.relatorio.com_erro);
    EXPECT_FALSE(r.no_painel_comecando("❌"));
    ASSERT_FALSE(r.registro.empty());
    EXPECT_EQ(r.registro.back().rfind("⏹ Execução cancelada: ", 0), 0u) << r.registro.back();
}

// Um login que leva mais de 30 s (certificado, captcha): a espera segue a página e a execução termina completa.
TEST(ExecucaoE2E, LoginDemoradoTerminaCompleto) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 2;
    cenario.atraso_login_ms = 31000;
    PortalSimulado portal(cenario);
    PastaTemporaria base("quorvex_e2e");

    auto r = executar(portal, "emitidas", false, base.caminho());
    SCOPED_TRACE(r.painel());

    EXPECT_TRUE(r.limpa);
    EXPECT_TRUE(r.no_painel("\n⏳ Aguardando até 5 minutos para você fazer o login..."));
    EXPECT_TRUE(r.no_painel("⏳ Aguardando login… 4:30 restantes"));
    EXPECT_TRUE(r.no_painel("✓ Clicou em 'NFS-e Emitidas' com sucesso!"));
    EXPECT_EQ(r.relatorio.arquivos_baixados, 2);
    EXPECT_EQ(r.registro.back(), "✓ Conversão concluída com sucesso!");
}

}  // namespace
}  // namespace quorvex
