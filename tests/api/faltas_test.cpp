// Cada falta da API ou do ambiente contra a API simulada (TLS mútuo real): o que fica no acervo, o que é dito e se a
// sincronização termina limpa. Um interruptor do cenário por falta.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "api/acervo.h"
#include "api/compactacao.h"
#include "api/sincronizacao.h"
#include "api/trava_pasta.h"
#include "tests/api/api_simulada.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {
namespace {

namespace fs = std::filesystem;
using teste::ApiSimulada;
using teste::CenarioApi;
using teste::RegistroTeste;

// The same CNPJ goes into the generated TLS certificate, into the default argument of sincronizar
// and into the rows the tests write by hand, so certificate, queries and archive agree.
const std::string CNPJ = teste::CNPJ_NOSSA_EMPRESA;

// Fixture that runs real synchronisations between a simulated server and an archive file in a
// temporary folder. The TLS material and the document movement are built once per suite and only
// read by the tests. The folder, the certificate, the clock and the last result belong to one
// test, so nothing stored by one test reaches the next.
class Faltas : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        material_ = new teste::MaterialTls(teste::gerar_material_tls(CNPJ));
        movimento_ = new teste::MovimentoSimulado(teste::gerar_movimento(100, 20, 10, 5));
    }
    static void TearDownTestSuite() {
        // The pointers are not reset here. FaltaDaApi inherits these functions and is a suite of
        // its own, so SetUpTestSuite runs again for it and assigns fresh objects before any of its
        // tests read them.
        delete material_;
        delete movimento_;
    }
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test dereferences
        // certificado_ while it is still null.
        if (teste::sob_o_wine()) GTEST_SKIP() << "TLS mútuo com certificado da memória não roda sob o Wine";
        teste::gravar_arquivo(pasta_.caminho() / "ac.pem", material_->ac.certificado_pem());
        // The loader is given a local copy of the password, so the material shared by the whole
        // suite stays intact whatever happens to the argument.
        std::string senha = material_->senha;
        certificado_ = std::make_shared<Certificado>(carregar_certificado_da_memoria(material_->pfx, senha));
        // The lambda reads agora_ at each call instead of capturing its value. Moving agora_ is
        // therefore enough to make the synchronisation see another time, with no real waiting.
        sinc_.relogio = [this] { return agora_; };
    }
    fs::path banco() const { return pasta_.caminho() / "quorvex.db"; }

    OpcoesCliente opcoes(const ApiSimulada& api) const {
        OpcoesCliente o;
        o.url_base = api.url_base();
        o.arquivo_ca = pasta_.caminho() / "ac.pem";
        // Scaling the waits to zero keeps the retries fast. It also shows in the messages: the
        // malformed JSON case expects "Nova tentativa em 0 s".
        o.escala_esperas = 0.0;
        return o;
    }
    // Uma sincronização; o erro (ErroApi) volta como texto. O relógio avança duas horas a cada chamada.
    std::string sincronizar(const ApiSimulada& api, RegistroTeste& registro, const std::string& cnpj = CNPJ,
                            std::optional<OpcoesCliente> o = std::nullopt) {
        // Advancing before the call puts two successive calls two hours apart, beyond the one-hour
        // rule. A test that needs to land inside the hour must first move agora_ back.
        agora_ += std::chrono::hours(2);
        // The archive lives only for this call. It is closed on return, so guardados or a raw
        // SQLite connection can open the same file afterwards.
        Acervo acervo(banco());
        Cancelamento nunca;
        ClienteApi cliente(*certificado_, o ? *o : opcoes(api), registro, nunca);
        try {
            // resultado_ is assigned only when the synchronisation returns. After an ErroApi it
            // still holds the previous result, so check the returned text before reading it. Other
            // exceptions, such as ErroAcervo, are not caught here and reach the test.
            resultado_ = sincronizar_acervo(cliente, acervo, *Cnpj::ler(cnpj), registro, nunca, sinc_);
        } catch (const ErroApi& e) {
            return e.what();
        }
        return {};
    }
    std::set<std::uint64_t> guardados() const {
        const auto v = teste::nsus_no_acervo(banco());
        return {v.begin(), v.end()};
    }
    // Expected content of the archive: the NSUs of the shared movement minus those in fora. Being
    // a set, it compares directly with guardados, and two documents under one NSU count once.
    std::set<std::uint64_t> todos_menos(std::set<std::uint64_t> fora) const {
        std::set<std::uint64_t> r;
        for (const auto& d : movimento_->documentos)
            if (!fora.count(d.nsu)) r.insert(d.nsu);
        return r;
    }
    // The documents are copied into the scenario, so a case may insert or change some without
    // touching the movement that the other tests share.
    CenarioApi cenario() const {
        CenarioApi c;
        c.documentos = movimento_->documentos;
        return c;
    }

    static inline teste::MaterialTls* material_ = nullptr;
    static inline teste::MovimentoSimulado* movimento_ = nullptr;
    teste::PastaTemporaria pasta_{"quorvex-faltas"};
    std::shared_ptr<Certificado> certificado_;
    std::chrono::system_clock::time_point agora_ = std::chrono::system_clock::now();
    OpcoesSincronizacao sinc_;
    ResultadoSincronizacao resultado_;
};

// One row of the fault table: ligar turns the fault on in a fresh scenario and the other fields
// say what must follow. fora_do_acervo, limpa and pendentes_na_proxima are read only when erro is
// null; in a case that ends in error only the message and the lines in ditas are compared.
struct CasoFalta {
    const char* nome;
    std::function<void(CenarioApi&)> ligar;
    std::set<std::uint64_t> fora_do_acervo;       // NSUs que não ficam guardados
    std::vector<std::vector<const char*>> ditas;  // linhas (trechos) que a sincronização diz
    const char* erro;                             // trecho do ErroApi; nullptr = termina sem erro
    bool limpa;
    int pendentes_na_proxima;  // pendências que a execução seguinte (fora da hora) ainda relata
};

class FaltaDaApi : public Faltas, public ::testing::WithParamInterface<CasoFalta> {};

// Runs each fault twice against the same server. The first run checks the error or the clean
// state, the lines said and the stored NSUs. The second, only for cases without error, checks that
// unresolved documents are still reported while the fault remains on.
TEST_P(FaltaDaApi, GuardaODemaisDizOQueFaltouENaoTerminaLimpaSemMotivo) {
    const CasoFalta& caso = GetParam();
    CenarioApi c = cenario();
    // The fault has to be on before the server is built from the scenario.
    caso.ligar(c);
    ApiSimulada api(c, *material_);
    RegistroTeste registro;
    const std::string erro = sincronizar(api, registro);
    if (caso.erro == nullptr) {
        EXPECT_EQ(erro, "") << registro.texto;
        EXPECT_EQ(resultado_.limpa(), caso.limpa) << registro.texto;
    } else {
        EXPECT_NE(erro.find(caso.erro), std::string::npos) << erro;
    }
    for (const auto& trechos : caso.ditas) {
        // Each inner list describes a single line: all its excerpts must occur in the same line,
        // and exactly one line may match. For {"NSU 60", "recuperado"}, a line with only "NSU 60"
        // adds 0, and the same message said twice gives 2 and fails.
        int linhas = 0;
        for (const auto& l : registro.linhas) {
            bool todos = true;
            for (const char* t : trechos) todos = todos && l.find(t) != std::string::npos;
            linhas += todos;
        }
        EXPECT_EQ(linhas, 1) << trechos.front() << "\n" << registro.texto;
    }
    for (const auto& a : api.aceites()) EXPECT_EQ(a, "application/json");
    if (caso.erro == nullptr) {
        EXPECT_EQ(guardados(), todos_menos(caso.fora_do_acervo));
        // A execução seguinte (depois da hora) ainda relata o que não se resolveu.
        RegistroTeste seguinte;
        // sincronizar replaces resultado_, so the sums below belong to this second run. With
        // base64 broken in the batch and in the single query, NSU 60 remains and the sum is 1;
        // when the single query recovered it, the sum is 0.
        ASSERT_EQ(sincronizar(api, seguinte), "") << seguinte.texto;
        EXPECT_EQ(resultado_.faltantes + resultado_.ilegiveis, caso.pendentes_na_proxima) << seguinte.texto;
        EXPECT_EQ(resultado_.faltantes + resultado_.ilegiveis == 0, caso.pendentes_na_proxima == 0);
    }
}

// Requests are counted from 1. The first asks for NSU 0 and the second for NSU 50, which is why
// the malformed second response is reported with NSU 50 and the HTML 404 on the first request with
// NSU 0.
INSTANTIATE_TEST_SUITE_P(
    Casos, FaltaDaApi,
    ::testing::Values(
        CasoFalta{"base64_invalido_recuperado_pelo_nsu",
                  [](CenarioApi& c) { c.base64_invalido = {60}; },
                  {},
                  {{"NSU 60", "ilegível", "ArquivoXml inválido"}, {"NSU 60", "recuperado"}},
                  nullptr,
                  true,
                  0},
        CasoFalta{"base64_invalido_tambem_no_nsu",
                  [](CenarioApi& c) {
                      // With the defect also in the query for the single NSU, the second attempt
                      // brings the same unreadable content. Document 60 stays out of the archive
                      // and pending, unlike in the case above, where that query recovers it.
                      c.base64_invalido = {60};
                      c.defeito_tambem_avulso = true;
                  },
                  {60},
                  {{"NSU 60", "ilegível", "ArquivoXml inválido"}, {"1 documento(s) pendente(s)", "1 ilegível"}},
                  nullptr,
                  false,
                  1},
        CasoFalta{
            "gzip_invalido",
            [](CenarioApi& c) {
                // The comma in "NSU 7," stops it from matching NSU 70 to 79. The summary also
                // contains "NSU 7, 61", so the excerpt "ilegível: gzip" is needed to keep the
                // count at one line.
                c.gzip_invalido = {7, 61};
                c.defeito_tambem_avulso = true;
            },
            {7, 61},
            {{"NSU 7,", "ilegível: gzip"}, {"NSU 61,", "ilegível: gzip"}, {"2 documento(s) pendente(s)", "NSU 7, 61"}},
            nullptr,
            false,
            2},
        CasoFalta{"lacuna_recuperada_pelo_nsu",
                  [](CenarioApi& c) {
                      // Both NSUs are missing only from the batch. Neighbouring ones make a single
                      // gap line, "NSU 75 a 76", while the recovery is reported once for each
                      // number.
                      c.fora_do_lote = {75, 76};
                  },
                  {},
                  {{"Lacuna", "NSU 75 a 76"}, {"NSU 75", "recuperado"}, {"NSU 76", "recuperado"}},
                  nullptr,
                  true,
                  0},
        CasoFalta{"lacuna_que_a_api_nao_entrega",
                  [](CenarioApi& c) { c.inexistentes = {75}; },
                  {75},
                  {{"Lacuna", "NSU 75"}, {"1 documento(s) pendente(s)", "1 faltando na sequência"}},
                  nullptr,
                  false,
                  1},
        CasoFalta{"dois_documentos_no_mesmo_nsu",
                  [](CenarioApi& c) {
                      // Index 29 is the document with NSU 30. The copy receives another key and
                      // goes right after it, so the same NSU arrives twice with different content.
                      // No NSU is missing and nothing is pending in the next run, yet this run
                      // must not end clean.
                      auto segundo = c.documentos[29];
                      segundo.chave = std::string(50, '9');
                      c.documentos.insert(c.documentos.begin() + 30, segundo);
                  },
                  {},
                  {{"Dois documentos diferentes com o NSU 30", "99999999999999999999"}},
                  nullptr,
                  false,
                  0},
        CasoFalta{"json_malformado_repetido_com_o_nsu",
                  [](CenarioApi& c) { c.requisicao_json_malformado = 2; },
                  {},
                  {{"Resposta ilegível da API (NSU 50)", "Nova tentativa em 0 s"}},
                  nullptr,
                  true,
                  0},
        CasoFalta{
            "enumeracoes_em_minusculas", [](CenarioApi& c) { c.nomes_em_minusculas = true; }, {}, {}, nullptr, true, 0},
        CasoFalta{"so_nsus_abaixo_do_pedido",
                  [](CenarioApi& c) { c.so_nsus_abaixo = true; },
                  {},
                  {},
                  "pedido do NSU 50 só com documentos anteriores",
                  false,
                  0},
        CasoFalta{"404_que_nao_e_da_api",
                  [](CenarioApi& c) { c.requisicao_404_html = 1; },
                  {},
                  {},
                  "endereço da API não respondeu como esperado (NSU 0)",
                  false,
                  0}),
    [](const auto& info) { return std::string(info.param.nome); });

// Enumerações em minúsculas: a situação das notas continua vindo dos eventos.
TEST_F(Faltas, EnumeracoesSemDiferencaDeCaixaDecidemASituacao) {
    CenarioApi c = cenario();
    c.nomes_em_minusculas = true;
    ApiSimulada api(c, *material_);
    RegistroTeste registro;
    ASSERT_EQ(sincronizar(api, registro), "") << registro.texto;
    Acervo acervo(banco());
    const auto r = selecionar_notas(acervo.notas(CNPJ), acervo.eventos(CNPJ), *Cnpj::ler(CNPJ), TipoNota::emitidas,
                                    *Periodo::ler("01/01/2025", "31/03/2025"));
    ASSERT_EQ(r.notas.size(), movimento_->emitidas.size());
    // Counts the notes whose situation an event has changed. Without the final check the
    // comparison could pass on a movement where every note kept SITUACAO_GERADA, proving nothing
    // about how events are read.
    int alteradas = 0;
    for (const auto& n : r.notas) {
        EXPECT_EQ(n.situacao, movimento_->situacao.at(n.chave)) << n.chave;
        alteradas += n.situacao != SITUACAO_GERADA;
    }
    EXPECT_GT(alteradas, 0);
}

// Uma filial da mesma raiz vai com cnpjConsulta; se a API só devolve notas de outros CNPJs, isso é dito.
TEST_F(Faltas, FilialQueSoRecebeNotasDeOutrosCnpjs) {
    ApiSimulada api(cenario(), *material_);
    RegistroTeste registro;
    const std::string filial = "11222333000262";
    ASSERT_EQ(sincronizar(api, registro, filial), "") << registro.texto;
    // The first request starts at NSU 0 and must carry the branch CNPJ in cnpjConsulta, because
    // the certificate was issued with another CNPJ.
    EXPECT_EQ(api.pedidos().front(), "/contribuintes/DFe/0?cnpjConsulta=" + filial + "&lote=true");
    Acervo acervo(banco());
    const auto cnpj = *Cnpj::ler(filial);
    const auto r = selecionar_notas(acervo.notas(filial), acervo.eventos(filial), cnpj, TipoNota::emitidas,
                                    *Periodo::ler("01/01/2025", "31/03/2025"));
    EXPECT_TRUE(r.notas.empty());
    EXPECT_NE(aviso_so_de_outros(cnpj, r).find("só notas de outros CNPJs"), std::string::npos);
}

// Servidor que lê o pedido e não responde: cada requisição tem limite, a espera é anunciada, e a execução termina.
TEST_F(Faltas, ServidorQueNaoRespondeTemLimitePorRequisicao) {
    CenarioApi c = cenario();
    // The first request would take 600000 ms, or ten minutes, against a limit of 3000 ms, so it
    // times out. From the second on the server answers 500, up to 100 times, more than the
    // attempts allowed. One timeout and two 500 answers use up the three attempts.
    c.requisicao_lenta = 1;
    c.atraso_lento_ms = 600000;
    c.requisicao_500 = 2;
    c.quantas_500 = 100;
    ApiSimulada api(c, *material_);
    OpcoesCliente o = opcoes(api);
    // O primeiro pedido esgota o limite de propósito; os outros (erro 500) têm de chegar dentro dele, com TLS.
    o.limite_resposta = std::chrono::milliseconds(3000);
    o.tentativas = 3;
    RegistroTeste registro;
    const std::string erro = sincronizar(api, registro, CNPJ, o);
    EXPECT_NE(erro.find("3 tentativas"), std::string::npos) << erro;
    // Only the first request is slow, so the waiting notice appears once. The network failure is
    // also said once, announcing attempt 2 of 3, since the later failures are HTTP answers and not
    // timeouts.
    EXPECT_EQ(registro.com({"⏳ Aguardando a API (NSU 0)", "para responder"}), 1) << registro.texto;
    EXPECT_EQ(registro.com({"Falha de rede ao consultar a API (NSU 0)", "tentativa 2 de 3"}), 1) << registro.texto;
    EXPECT_TRUE(guardados().empty());
}

// Dentro da hora seguinte ao fim da fila, nenhuma requisição; as pendências continuam relatadas.
TEST_F(Faltas, RegraDaUmaHoraNaoPedeNadaMasRelataPendencias) {
    CenarioApi c = cenario();
    c.inexistentes = {12};
    ApiSimulada api(c, *material_);
    RegistroTeste primeira;
    ASSERT_EQ(sincronizar(api, primeira), "");
    // Recorded after the first run, so an equal count later proves that the second run sent no
    // request at all, not even for the missing NSU 12.
    const std::size_t pedidos = api.pedidos().size();
    agora_ -= std::chrono::minutes(90);  // a próxima chamada avança 2 h: 30 min depois da primeira
    RegistroTeste na_hora;
    ASSERT_EQ(sincronizar(api, na_hora), "");
    EXPECT_EQ(api.pedidos().size(), pedidos);
    EXPECT_TRUE(resultado_.consulta_adiada);
    EXPECT_EQ(resultado_.faltantes, 1);
    EXPECT_FALSE(resultado_.limpa());
    EXPECT_EQ(na_hora.com({"ℹ️ A API foi consultada às", "Usando o acervo local."}), 1) << na_hora.texto;
    EXPECT_EQ(na_hora.com({"1 documento(s) pendente(s)", "NSU 12"}), 1) << na_hora.texto;
}

// Página do banco sobrescrita: a abertura já diz que está danificado (uma linha, com o arquivo e a saída); movido
// para o lado, o acervo é reconstruído pela API.
TEST_F(Faltas, AcervoDanificadoEMovidoParaOLadoEReconstruido) {
    ApiSimulada api(cenario(), *material_);
    RegistroTeste registro;
    ASSERT_EQ(sincronizar(api, registro), "");
    {
        // Opening with both in and out keeps the existing content instead of truncating it. The
        // inner block closes the file, which flushes the write before the archive is opened again.
        std::fstream f(banco(), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 8192 is the start of the third page with 4096-byte pages. The first page, which
        // holds the SQLite header, is untouched, so the file still looks like a database and the
        // damage has to be found further in.
        f.seekp(4096 * 2);
        const std::string lixo(4096, '\x5a');
        f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
    }
    try {
        Acervo danificado(banco());
        // FAIL leaves the test at once, so a file that opened normally is not moved aside below.
        FAIL() << "abriu um acervo danificado";
    } catch (const ErroAcervo& e) {
        EXPECT_EQ(e.problema(), ProblemaAcervo::danificado);
        const std::string texto = e.what();
        EXPECT_NE(texto.find(banco().string() + " está danificado"), std::string::npos) << texto;
        EXPECT_NE(texto.find("--reconstruir-acervo"), std::string::npos) << texto;
        EXPECT_EQ(texto.find('\n'), std::string::npos);
    }
    const fs::path movido = mover_acervo_danificado(banco());
    EXPECT_TRUE(fs::exists(movido));
    EXPECT_FALSE(fs::exists(banco()));
    // rfind with position 0 can match only at the start, so this is a prefix test. The next check
    // compares length alone: 22 characters of prefix plus 15 of date and time make 37.
    EXPECT_EQ(movido.filename().string().rfind("quorvex.db.danificado-", 0), 0u) << movido;
    EXPECT_EQ(movido.filename().string().size(), std::string("quorvex.db.danificado-AAAAMMDD-HHMMSS").size());
    RegistroTeste reconstrucao;
    // The file is no longer at its original path, so opening the archive creates an empty one,
    // with no last NSU to continue from, and the whole queue is requested again.
    ASSERT_EQ(sincronizar(api, reconstrucao), "");
    EXPECT_EQ(guardados(), todos_menos({}));
}

// XML guardado alterado: a nota é nomeada pelo NSU e pela chave e pedida de novo; as outras seguem intactas.
TEST_F(Faltas, NotaDanificadaNoAcervoENomeadaERecuperadaPeloNsu) {
    ApiSimulada api(cenario(), *material_);
    RegistroTeste registro;
    ASSERT_EQ(sincronizar(api, registro), "");
    const auto periodo = *Periodo::ler("01/01/2025", "31/03/2025");
    const auto cnpj = *Cnpj::ler(CNPJ);
    std::vector<NotaSelecionada> notas;
    {
        // The selection is kept outside this block and the archive is closed at its end, so the
        // raw connection below does not compete with it for the file.
        Acervo acervo(banco());
        notas = selecionar_notas(acervo.notas(CNPJ), acervo.eventos(CNPJ), cnpj, TipoNota::emitidas, periodo).notas;
    }
    const NotaSelecionada alvo = notas.at(10);
    {
        sqlite3* db = nullptr;
        sqlite3_open(texto_utf8(banco()).c_str(), &db);
        // Only the compressed XML of one row is replaced. NSU, key and the other columns remain,
        // so the database opens normally and the damage appears only when this note is loaded.
        // Filtering by NSU alone is enough because the file holds a single CNPJ.
        const std::string sql =
            "UPDATE documentos SET xml_gz = x'1f8b0800000000000003ffff' WHERE nsu = " + std::to_string(alvo.nsu);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string nome = "NSU " + std::to_string(alvo.nsu) + ", chave " + alvo.chave;
    // The order matters. The pass without the API must load every other note and record the
    // damaged one as pending. The archive is reopened for the second pass, which must fetch the
    // note by its NSU and clear that pending entry from the file.
    for (bool com_api : {false, true}) {
        Acervo acervo(banco());
        Cancelamento nunca;
        RegistroTeste r;
        ClienteApi cliente(*certificado_, opcoes(api), r, nunca);
        const auto carregadas = carregar_notas(acervo, cnpj, notas, com_api ? &cliente : nullptr, r);
        if (!com_api) {
            EXPECT_EQ(carregadas.notas.size(), notas.size() - 1);
            ASSERT_EQ(carregadas.danificadas.size(), 1u);
            EXPECT_EQ(r.com({nome.c_str(), "danificada no acervo"}), 1) << r.texto;
            EXPECT_EQ(acervo.pendencias(CNPJ).size(), 1u);
        } else {
            EXPECT_EQ(carregadas.notas.size(), notas.size()) << r.texto;
            EXPECT_TRUE(carregadas.danificadas.empty());
            EXPECT_TRUE(acervo.pendencias(CNPJ).empty());
            EXPECT_EQ(r.com({"recuperada"}), 1) << r.texto;
        }
    }
}

// Acervo preso por outro programa (uma transação exclusiva aberta): uma linha que diz o que fazer.
TEST(AcervoLocal, PresoPorOutroProgramaEmUmaLinha) {
    teste::PastaTemporaria pasta{"quorvex-preso"};
    const fs::path banco = pasta.caminho() / "quorvex.db";
    { Acervo criar(banco); }
    sqlite3* outro = nullptr;
    sqlite3_open(texto_utf8(banco).c_str(), &outro);
    ASSERT_EQ(sqlite3_exec(outro, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    OpcoesAcervo o;
    // A short wait for the lock makes the refusal come quickly, as the other connection does not
    // release it until the ROLLBACK below.
    o.espera_trava = std::chrono::milliseconds(100);
    try {
        Acervo preso(banco, o);
        // ADD_FAILURE, unlike FAIL, lets the test continue, so the rollback and the close below
        // still run.
        ADD_FAILURE() << "abriu um acervo preso";
    } catch (const ErroAcervo& e) {
        EXPECT_EQ(e.problema(), ProblemaAcervo::bloqueado);
        EXPECT_NE(std::string(e.what()).find("está em uso por outro programa"), std::string::npos) << e.what();
    }
    sqlite3_exec(outro, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(outro);
    // An exception here would fail the test: once the other transaction has ended, the same path
    // and the same short wait must be enough to open the archive.
    Acervo livre(banco, o);
}

// Duas execuções na mesma pasta: a segunda recusa com educação; solta a primeira, a pasta fica livre.
TEST(AcervoLocal, DuasExecucoesNaMesmaPasta) {
    teste::PastaTemporaria pasta{"quorvex-trava"};
    {
        TravaDaPasta primeira(pasta.caminho());
        try {
            // The second lock is requested by the same process while the first is alive, so the
            // refusal must hold even inside one process. Leaving the outer block destroys the
            // first lock, and the one taken afterwards must succeed.
            TravaDaPasta segunda(pasta.caminho());
            ADD_FAILURE() << "duas execuções na mesma pasta";
        } catch (const ErroPastaEmUso& e) {
            EXPECT_NE(std::string(e.what()).find("Outra execução do Quorvex já está usando a pasta"),
                      std::string::npos);
        }
    }
    TravaDaPasta depois(pasta.caminho());
}

// Banco da versão anterior (data de emissão pelo dhEmi, competência "MM/AAAA", sem prestador): ao abrir, os campos
// são relidos do XML guardado; nada é pedido de novo.
TEST(AcervoLocal, BancoAntigoReleOsCamposDoXmlGuardado) {
    teste::PastaTemporaria pasta{"quorvex-antigo"};
    const fs::path banco = pasta.caminho() / "quorvex.db";
    const auto nota = teste::gerar_notas(1, "emitidas", 3).front();
    sqlite3* db = nullptr;
    sqlite3_open(texto_utf8(banco).c_str(), &db);
    // This schema lacks cnpj_prestador, cnpj_intermediario, tipo_emitente and fim_da_fila, which
    // the version 2 table further down has, and it sets no user_version, so SQLite reports 0.
    const std::string antigo =
        "CREATE TABLE documentos (cnpj TEXT NOT NULL, nsu INTEGER NOT NULL, chave TEXT, tipo TEXT NOT NULL, "
        "tipo_evento TEXT, cnpj_emitente TEXT, cnpj_tomador TEXT, data_emissao TEXT, competencia TEXT, "
        "chave_nota TEXT, codigo_evento TEXT, chave_substituta TEXT, xml_gz BLOB NOT NULL, PRIMARY KEY (cnpj, nsu));"
        "CREATE TABLE sequencia (cnpj TEXT PRIMARY KEY, ultimo_nsu INTEGER NOT NULL);"
        "INSERT INTO sequencia VALUES ('" +
        CNPJ + "', 1);";
    ASSERT_EQ(sqlite3_exec(db, antigo.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The row carries a date and a competence from 1999 and no provider. If opening the archive
    // did not read the fields again from the XML, the comparisons at the end would meet these old
    // values.
    sqlite3_prepare_v2(db,
                       "INSERT INTO documentos (cnpj, nsu, chave, tipo, cnpj_emitente, data_emissao, competencia, "
                       "xml_gz) VALUES (?1, 1, ?2, 'NFSE', ?1, '1999-01-01', '01/1999', ?3)",
                       -1, &st, nullptr);
    const std::string gz = compactar_gzip(nota.xml);
    sqlite3_bind_text(st, 1, CNPJ.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, nota.chave.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, gz.data(), static_cast<int>(gz.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);

    Acervo acervo(banco);
    const auto notas = acervo.notas(CNPJ);
    ASSERT_EQ(notas.size(), 1u);
    // The expected values come from the original XML, not from the row. The last NSU must still be
    // 1, so the upgrade keeps the position in the queue.
    const auto m = ler_metadados(nota.xml);
    EXPECT_EQ(notas[0].cnpj_prestador, CNPJ);
    EXPECT_EQ(notas[0].data_emissao, m.data_emissao);
    EXPECT_EQ(notas[0].competencia, m.competencia);
    EXPECT_EQ(acervo.ultimo_nsu(CNPJ), 1u);
}

// Banco da versão 2 (de antes dos eventos da reforma): ao abrir, a data, o motivo da rejeição e o evento bloqueado
// são relidos do XML guardado de cada evento, e a rejeição já guardada chega à seleção com o seu motivo.
TEST(AcervoLocal, BancoDaVersao2ReleOsCamposDosEventos) {
    teste::PastaTemporaria pasta{"quorvex-versao-2"};
    const fs::path banco = pasta.caminho() / "quorvex.db";
    const std::string chave(50, '7');
    const std::string rejeicao =
        teste::xml_evento_da_reforma(chave, {"e203206", "2025-04-01T10:00:00-03:00", teste::infrej("3"), ""});
    const std::string bloqueio = teste::xml_evento_da_reforma(chave, {"e305102", "2025-04-01T11:00:00-03:00", "", ""});
    sqlite3* db = nullptr;
    sqlite3_open(texto_utf8(banco).c_str(), &db);
    // The table has no columns for the event date, the rejection reason or the blocked event, so
    // the values checked at the end can come only from the stored XML. user_version marks the file
    // as version 2.
    const char* versao_2 =
        "CREATE TABLE documentos (cnpj TEXT NOT NULL, nsu INTEGER NOT NULL, chave TEXT, tipo TEXT NOT NULL, "
        "tipo_evento TEXT, cnpj_emitente TEXT, cnpj_tomador TEXT, data_emissao TEXT, competencia TEXT, "
        "chave_nota TEXT, codigo_evento TEXT, chave_substituta TEXT, xml_gz BLOB NOT NULL, cnpj_prestador TEXT, "
        "cnpj_intermediario TEXT, tipo_emitente TEXT, PRIMARY KEY (cnpj, nsu));"
        "CREATE TABLE sequencia (cnpj TEXT PRIMARY KEY, ultimo_nsu INTEGER NOT NULL, fim_da_fila INTEGER);"
        "PRAGMA user_version = 2;";
    ASSERT_EQ(sqlite3_exec(db, versao_2, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO documentos (cnpj, nsu, tipo, tipo_evento, chave_nota, codigo_evento, xml_gz) "
                       "VALUES (?1, ?2, 'EVENTO', ?3, ?4, ?5, ?6)",
                       -1, &st, nullptr);
    std::uint64_t nsu = 0;
    for (const auto& [xml, tipo, codigo] : {std::tuple{rejeicao, "REJEICAO_TOMADOR", "e203206"},
                                            std::tuple{bloqueio, "BLOQUEIO_POR_OFICIO", "e305102"}}) {
        const std::string gz = compactar_gzip(xml);
        sqlite3_bind_text(st, 1, CNPJ.c_str(), -1, SQLITE_TRANSIENT);
        // The counter is incremented before use, so the rejection gets NSU 1 and the block NSU 2.
        // The checks below expect them in that order, at indexes 0 and 1.
        sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(++nsu));
        sqlite3_bind_text(st, 3, tipo, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, chave.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, codigo, -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 6, gz.data(), static_cast<int>(gz.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        // The reset lets the same statement run again. It does not clear the bindings, but all six
        // parameters are bound anew in each pass, so nothing is left over from the previous event.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);

    Acervo acervo(banco);
    const auto eventos = acervo.eventos(CNPJ);
    ASSERT_EQ(eventos.size(), 2u);
    EXPECT_EQ(eventos[0].data_evento, "2025-04-01T10:00:00-03:00");
    EXPECT_EQ(eventos[0].motivo_codigo, "3");
    EXPECT_EQ(eventos[1].evento_bloqueado, "e101101");
    // Carries the fields read again one step further: reason code 3 and blocked event e101101 must
    // come out as the readable texts given to the note with this key.
    const auto fatos = eventos_da_nota(chave, eventos);
    EXPECT_EQ(fatos.manifestacao, "Rejeitada pelo tomador: 3 - Não ocorrência do fato gerador");
    EXPECT_EQ(fatos.bloqueio, "Bloqueada por ofício: e101101 - Evento de cancelamento");
}

}  // namespace
}  // namespace quorvex::api
