// Disparo da execução: validação, cabeçalho, thread de trabalho, ordem das linhas e devolução do botão.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"
#include "execucao/execucao.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::linhas_depois;

// Upper bound, in milliseconds, for the waits on both threads: the test's waits on the window and
// the fake's waits on the worker. A wait ends as soon as its condition holds, so the full minute
// is spent just when something goes wrong, and a fake that is never released still lets its thread
// finish.
constexpr int kLimiteMs = 60000;
// Must match the window's label character by character, emoji and double space included.
// botao_devolvido compares against it, so a changed label shows up as waits that run out their
// time, not as a text mismatch.
const char* const kTextoBotao = "⬇️  Iniciar Download das NFS-e";
// Used in both directions: the valid-run test requires this line at the end, and the failure and
// cancellation tests require its absence. Those absence checks mean something because the valid
// run confirms the same wording.
const char* const kSucesso = "✓ Download concluído com sucesso!";

// Execução falsa: registra linhas, entrega a planilha e termina como o teste pedir. Roda na thread de trabalho;
// tudo o que o teste lê dela passa pelo mutex.
class ExecucaoFalsa {
  public:
    // How the run ends. limpo and com_erros return the same report except for com_erro; the two
    // excecao values throw, one a std::exception and the other a plain int; ate_cancelar blocks
    // until a cancellation is requested.
    enum class Fim { limpo, com_erros, excecao_std, excecao_outra, ate_cancelar };

    // Plain copy of what the request carried, with dates already in dd/mm/yyyy text, so the test
    // can compare it after the request itself is gone.
    struct Chamada {
        std::string tipo_nota, data_inicio, data_fim;
        bool apenas_xml = false;
        bool danfse = false;
        CriterioPeriodo criterio = CriterioPeriodo::emissao;
    };

    // With esperar_liberacao the run stops after its lines and progress notices until liberar() is
    // called, which lets a test look at the window mid-run. It has no effect with ate_cancelar,
    // which returns before reaching that wait.
    explicit ExecucaoFalsa(Fim fim = Fim::limpo, bool esperar_liberacao = false)
        : fim_(fim), esperar_liberacao_(esperar_liberacao) {}

    // The returned function keeps a pointer to this object, so the fake has to outlive the window
    // that runs it. The tests get this by declaring the fake before the window, since locals are
    // destroyed in reverse order.
    FuncaoExecucao funcao() {
        return [this](const PedidoExecucao& pedido, Registro& registro, const Cancelamento& cancelamento) {
            {
                // The inner block releases the mutex before any line is sent. std::mutex is not
                // recursive, so holding it down to the liberacao_ wait, which locks it again,
                // would be an error.
                std::lock_guard trava(mutex_);
                // Recorded before the first line goes out, so a test that has seen a line, or that
                // polls chamadas(), can rely on the request being there.
                chamadas_.push_back({nome_tipo_nota(pedido.tipo_nota), pedido.periodo.inicio.br(),
                                     pedido.periodo.fim.br(), pedido.apenas_xml, pedido.danfse,
                                     pedido.periodo.criterio});
            }
            registro.linha("linha 1");
            registro.linha("linha 2");
            // progressos_ is read here without the mutex, which is why emitir() has to be called
            // before the click that starts the run. The same holds for relatar_danfse() and
            // danfse_.
            for (const Progresso& p : progressos_) registro.progresso(p);
            if (fim_ == Fim::ate_cancelar) {
                // Blocks the worker until the cancellation arrives or the limit passes. The result
                // goes into an atomic member, so it can still be read after the window has been
                // destroyed.
                viu_cancelamento_ = cancelamento.esperar(std::chrono::milliseconds(kLimiteMs));
                registro.linha("⏹ Execução cancelada: 0 arquivo(s) mantido(s) em /tmp/quorvex-teste/xml");
                RelatorioExecucao relatorio{};
                // Asks the cancellation object instead of assuming true, so a wait that merely
                // timed out is not reported as a cancelled run.
                relatorio.cancelada = cancelamento.pedido();
                return relatorio;
            }
            if (esperar_liberacao_) {
                // The predicate covers two cases: liberar() called before the worker gets here,
                // where liberada_ is already true and there is no wait, and spurious wakeups.
                // While it waits the mutex is free, so liberar() and chamadas() can take it.
                std::unique_lock trava(mutex_);
                liberacao_.wait_for(trava, std::chrono::milliseconds(kLimiteMs), [this] { return liberada_; });
            }
            // The exceptions leave after the two lines were registered, so the failure tests find
            // the header and those lines intact before the error text.
            switch (fim_) {
                case Fim::excecao_std:
                    throw std::runtime_error("Falha ao iniciar o Chrome: chromedriver não encontrado");
                case Fim::excecao_outra:
                    // An int has no what(), so the window has to describe it by type alone; the
                    // failure case expects "falha sem mensagem (int)".
                    throw 42;
                default:
                    break;
            }
            RelatorioExecucao relatorio;
            relatorio.planilha = planilha();
            relatorio.danfse = danfse_;
            // The leading line break becomes an empty log line of its own, which is why the
            // expected lists contain "" just before this text. It is sent after the release, so it
            // also marks the second half of the run.
            registro.linha("\n📊 linha depois da planilha");
            // Only limpo and com_erros get this far, so the comparison separates exactly those
            // two. Both carry a spreadsheet, which means a run with errors can still have one.
            relatorio.com_erro = fim_ != Fim::limpo;
            return relatorio;
        };
    }

    // Pasta de PDFs que o relatório traz.
    void relatar_danfse(fs::path pasta) { danfse_ = std::move(pasta); }
    bool viu_cancelamento() const { return viu_cancelamento_; }

    // Avisos de progresso que a execução falsa emite logo depois das duas linhas.
    void emitir(std::vector<Progresso> progressos) { progressos_ = std::move(progressos); }

    // The flag changes under the mutex so that the worker cannot check it, find false and go to
    // sleep just after the notification. Notifying after the unlock spares the woken thread from
    // blocking on the mutex straight away.
    void liberar() {
        {
            std::lock_guard trava(mutex_);
            liberada_ = true;
        }
        liberacao_.notify_all();
    }

    // Returns a copy taken under the lock, so the test can inspect it while the worker is still
    // running.
    std::vector<Chamada> chamadas() {
        std::lock_guard trava(mutex_);
        return chamadas_;
    }

    // Static, so tests can name the expected path without an instance. The fake just reports this
    // path and does not create the file.
    static fs::path planilha() { return fs::path("/tmp/quorvex-teste") / "notas_fiscais.xlsx"; }

  private:
    Fim fim_;
    bool esperar_liberacao_;
    std::mutex mutex_;
    std::condition_variable liberacao_;
    // Protected by mutex_ and never set back to false: once released, later runs of the same fake
    // pass the wait without stopping.
    bool liberada_ = false;
    std::vector<Chamada> chamadas_;
    std::vector<Progresso> progressos_;
    // Stays empty unless relatar_danfse() was called, so by default the report carries no PDF
    // folder.
    std::optional<fs::path> danfse_;
    std::atomic<bool> viu_cancelamento_{false};
};

// Builds the five lines the window writes at the moment of the click. The counts used elsewhere
// start from this five: 8 lines are the header, the first work line and the fake's two lines.
std::vector<std::string> cabecalho(const std::string& tipo, const std::string& periodo, bool apenas_xml) {
    const std::string separador(50, '=');
    return {separador, "🚀 Iniciando download de NFS-e " + tipo, "📅 Período: " + periodo,
            apenas_xml ? "📄 Modo: Apenas XMLs (sem conversão)" : "📊 Modo: Download + Conversão para Excel", separador};
}

// A run is over for the tests when three things hold together: button enabled, original label
// restored and no execution running. It reads widgets, so it belongs on the interface thread; used
// inside qWaitFor, the event loop keeps turning between checks and the worker's results can
// arrive.
bool botao_devolvido(const QuorvexApp& janela) {
    return teste::filho<QPushButton>(janela, "btn_download")->isEnabled() &&
           teste::filho<QPushButton>(janela, "btn_download")->text() == kTextoBotao && !janela.em_execucao();
}

// Cria a janela depois do QApplication e destrói antes da execução falsa (o destrutor espera a thread).
class LancadorTest : public ::testing::Test, teste::ComAplicacaoQt {};

// The end date is one day before the start date, the smallest inversion possible. The click must
// leave one error line, a button ready for another try and no call to the execution.
TEST_F(LancadorTest, PeriodoInvalidoSoRegistraOErro) {
    ExecucaoFalsa falsa;
    QuorvexApp janela(falsa.funcao());
    teste::filho<QDateEdit>(janela, "data_inicio")->setDate(QDate(2025, 2, 2));
    teste::filho<QDateEdit>(janela, "data_fim")->setDate(QDate(2025, 2, 1));
    // Number of log lines before the click. linhas_depois skips that many, so whatever the window
    // wrote when it was created does not enter the comparison.
    const std::size_t antes = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal")).size();

    teste::filho<QPushButton>(janela, "btn_download")->click();
    QCoreApplication::processEvents();  // o clique valida na hora; nada fica para depois

    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes),
              std::vector<std::string>{"❌ Erro: Data inicial não pode ser maior que data final!"});
    EXPECT_TRUE(botao_devolvido(janela));
    EXPECT_TRUE(falsa.chamadas().empty());
}

// One valid combination of options and the texts it must produce. tipo_nota does double duty: it
// picks the radio button to click and is the value expected in the recorded request.
struct CasoDisparo {
    const char* nome;
    const char* tipo_nota;
    bool apenas_xml;
    bool danfse;
    const char* tipo_no_cabecalho;
    const char* primeira_linha;
};

// GoogleTest finds this overload through the namespace of the type and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const CasoDisparo& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class DisparoValidoTest : public LancadorTest, public ::testing::WithParamInterface<CasoDisparo> {};

TEST_P(DisparoValidoTest, CabecalhoLinhasEmOrdemEBotaoDevolvido) {
    const CasoDisparo caso = GetParam();
    // The run is held so that the checks on the locked button and the partial log look at a run
    // that certainly has not finished.
    ExecucaoFalsa falsa(ExecucaoFalsa::Fim::limpo, /*esperar_liberacao=*/true);
    QuorvexApp janela(falsa.funcao());
    (std::string(caso.tipo_nota) == "emitidas" ? teste::filho<QRadioButton>(janela, "radio_emitidas")
                                               : teste::filho<QRadioButton>(janela, "radio_recebidas"))
        ->click();
    teste::filho<QCheckBox>(janela, "checkbox_apenas_xml")->setChecked(caso.apenas_xml);
    teste::filho<QCheckBox>(janela, "checkbox_danfse")->setChecked(caso.danfse);
    teste::filho<QDateEdit>(janela, "data_inicio")->setDate(QDate(2025, 2, 1));
    teste::filho<QDateEdit>(janela, "data_fim")->setDate(QDate(2025, 2, 28));
    const std::size_t antes = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal")).size();

    // Quando a linha de sucesso aparece, a planilha já deve estar registrada na janela.
    bool planilha_antes_do_sucesso = false;
    // textChanged fires while the log is being changed, which makes it possible to check the state
    // at the very moment the success line lands. Looking at caminho_excel after the run would not
    // show which of the two came first.
    QObject::connect(teste::filho<QPlainTextEdit>(janela, "log_terminal"), &QPlainTextEdit::textChanged, &janela, [&] {
        if (teste::filho<QPlainTextEdit>(janela, "log_terminal")->document()->lastBlock().text().endsWith(kSucesso)) {
            planilha_antes_do_sucesso = janela.caminho_excel == ExecucaoFalsa::planilha();
        }
    });

    teste::filho<QPushButton>(janela, "btn_download")->click();
    // No events are processed between the click and these checks, so the locked button, its
    // temporary text and the header have to be produced by the click handler itself.
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_download")->isEnabled());
    EXPECT_EQ(teste::filho<QPushButton>(janela, "btn_download")->text().toStdString(), "⏳ Processando...");
    EXPECT_TRUE(janela.em_execucao());
    // Equality with just the five header lines also fixes the order: the header is complete before
    // any line from the worker.
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes),
              cabecalho(caso.tipo_no_cabecalho, "01/02/2025 até 28/02/2025", caso.apenas_xml));

    // A janela segue viva durante a execução: as linhas da thread chegam antes do fim.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes).size() >= 8; },
        kLimiteMs));
    // Eight lines have arrived and the worker is stopped waiting for liberar(), so the button must
    // still be locked even though the log is moving.
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_download")->isEnabled());
    falsa.liberar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));

    std::vector<std::string> esperadas =
        cabecalho(caso.tipo_no_cabecalho, "01/02/2025 até 28/02/2025", caso.apenas_xml);
    // The rest of the log after the header, six lines in order, for a total of eleven. The empty
    // string comes from the line break the fake puts before its last line.
    for (const std::string& linha :
         {std::string(caso.primeira_linha), std::string("linha 1"), std::string("linha 2"), std::string(""),
          std::string("📊 linha depois da planilha"), std::string(kSucesso)}) {
        esperadas.push_back(linha);
    }
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes), esperadas);
    EXPECT_TRUE(planilha_antes_do_sucesso);
    // isHidden() is used because this window is never shown: isVisible() would be false for its
    // children in any case, while isHidden() tells whether the button itself was hidden.
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_abrir_excel")->isHidden());

    const std::vector<ExecucaoFalsa::Chamada> chamadas = falsa.chamadas();
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].tipo_nota, caso.tipo_nota);
    EXPECT_EQ(chamadas[0].data_inicio, "01/02/2025");
    EXPECT_EQ(chamadas[0].data_fim, "28/02/2025");
    EXPECT_EQ(chamadas[0].apenas_xml, caso.apenas_xml);
    EXPECT_EQ(chamadas[0].danfse, caso.danfse);
    EXPECT_EQ(chamadas[0].criterio, CriterioPeriodo::emissao);  // portal: sempre o filtro do próprio portal
}

// Four cases instead of eight: both note types run with each value of apenas_xml and with each
// value of danfse, and the four pairs of those two options appear once each. A swap between the
// two flags would therefore be caught.
INSTANTIATE_TEST_SUITE_P(TiposEModos, DisparoValidoTest,
                         ::testing::Values(CasoDisparo{"EmitidasComConversao", "emitidas", false, false, "EMITIDAS",
                                                       "📤 Executando script de notas emitidas..."},
                                           CasoDisparo{"EmitidasApenasXmlComDanfse", "emitidas", true, true, "EMITIDAS",
                                                       "📤 Executando script de notas emitidas..."},
                                           CasoDisparo{"RecebidasComConversaoEDanfse", "recebidas", false, true,
                                                       "RECEBIDAS", "📥 Executando script de notas recebidas..."},
                                           CasoDisparo{"RecebidasApenasXml", "recebidas", true, false, "RECEBIDAS",
                                                       "📥 Executando script de notas recebidas..."}),
                         [](const ::testing::TestParamInfo<CasoDisparo>& info) {
                             // GoogleTest accepts only unique names made of letters, digits and
                             // underscores here, hence the plain identifiers in the nome field.
                             return std::string(info.param.nome);
                         });

// inicio_detalhes selects the kind of check. When it is empty, linhas_finais is the exact end of
// the log; when it is filled, linhas_finais[0] is the error line and the next line just has to
// start with inicio_detalhes.
struct CasoFalha {
    const char* nome;
    ExecucaoFalsa::Fim fim;
    std::vector<std::string> linhas_finais;
    std::string inicio_detalhes;
};

void PrintTo(const CasoFalha& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class FalhaDaExecucaoTest : public LancadorTest, public ::testing::WithParamInterface<CasoFalha> {};

TEST_P(FalhaDaExecucaoTest, RegistraAFalhaSemLinhaDeSucesso) {
    const CasoFalha& caso = GetParam();
    ExecucaoFalsa falsa(caso.fim);
    QuorvexApp janela(falsa.funcao());
    const std::size_t antes = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal")).size();

    teste::filho<QPushButton>(janela, "btn_download")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));

    std::vector<std::string> linhas = linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes);
    // Five header lines, the first work line and the fake's two, plus the expected ending: at
    // least 9 for the exceptions and 11 for the run with errors. It has to be an ASSERT, because
    // the iterator begin() + 8 below is invalid on a shorter log.
    ASSERT_GE(linhas.size(), 5u + 3u + caso.linhas_finais.size());
    std::vector<std::string> depois_das_linhas_da_execucao(linhas.begin() + 8, linhas.end());
    if (!caso.inicio_detalhes.empty()) {
        // "Detalhes:" traz o tipo e a mensagem; o rastreamento pode ocupar mais linhas.
        ASSERT_GE(depois_das_linhas_da_execucao.size(), 2u);
        EXPECT_EQ(depois_das_linhas_da_execucao[0], caso.linhas_finais[0]);
        // rfind with position 0 can only match at the start, so a result of 0 means "starts with".
        // Text after the message is allowed.
        EXPECT_EQ(depois_das_linhas_da_execucao[1].rfind(caso.inicio_detalhes, 0), 0u)
            << depois_das_linhas_da_execucao[1];
    } else {
        EXPECT_EQ(depois_das_linhas_da_execucao, caso.linhas_finais);
    }
    for (const std::string& linha : linhas) EXPECT_NE(linha, kSucesso);
}

INSTANTIATE_TEST_SUITE_P(
    Falhas, FalhaDaExecucaoTest,
    ::testing::Values(CasoFalha{"ExcecaoPadrao",
                                ExecucaoFalsa::Fim::excecao_std,
                                {"❌ Erro durante download: Falha ao iniciar o Chrome: chromedriver não encontrado"},
                                "Detalhes: std::runtime_error: Falha ao iniciar o Chrome: chromedriver não encontrado"},
                      CasoFalha{"ExcecaoSemMensagem",
                                ExecucaoFalsa::Fim::excecao_outra,
                                {"❌ Erro durante download: falha sem mensagem (int)"},
                                "Detalhes: int: "},
                      // A execução voltou mas registrou erros próprios: aviso no lugar da linha de sucesso.
                      CasoFalha{"ExecucaoComErros",
                                ExecucaoFalsa::Fim::com_erros,
                                {"", "📊 linha depois da planilha",
                                 "⚠️ Download finalizado com erros. Verifique as mensagens acima."},
                                ""}),
    [](const ::testing::TestParamInfo<CasoFalha>& info) { return std::string(info.param.nome); });

// The wait inside the loop is part of the scenario: click() on a disabled button does nothing, so
// without it the second run would not start and the count would stay at 1.
TEST_F(LancadorTest, DuasExecucoesSeguidas) {
    ExecucaoFalsa falsa;
    QuorvexApp janela(falsa.funcao());
    for (int i = 0; i < 2; ++i) {
        teste::filho<QPushButton>(janela, "btn_download")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));
    }
    EXPECT_EQ(falsa.chamadas().size(), 2u);
}

// The option is ticked while the run is held, before there is a spreadsheet: the folder button
// appears at once and the Excel button stays hidden. After the release the spreadsheet arrives and
// both must be visible, so the change made halfway must not discard the result.
TEST_F(LancadorTest, ApenasXmlMarcadoDuranteAConversaoMostraOsDoisBotoes) {
    ExecucaoFalsa falsa(ExecucaoFalsa::Fim::limpo, /*esperar_liberacao=*/true);
    QuorvexApp janela(falsa.funcao());
    teste::filho<QPushButton>(janela, "btn_download")->click();
    teste::filho<QCheckBox>(janela, "checkbox_apenas_xml")->click();
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_abrir_pasta")->isHidden());
    EXPECT_TRUE(teste::filho<QPushButton>(janela, "btn_abrir_excel")->isHidden());
    falsa.liberar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_abrir_pasta")->isHidden());
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_abrir_excel")->isHidden());
    EXPECT_EQ(janela.caminho_excel, ExecucaoFalsa::planilha());
}

// O progresso chega à barra e ao rótulo; ao fim da execução os dois somem.
TEST_F(LancadorTest, ProgressoMostraBarraERotuloDuranteAExecucao) {
    ExecucaoFalsa falsa(ExecucaoFalsa::Fim::limpo, /*esperar_liberacao=*/true);
    Progresso login;
    Progresso nota;
    nota.fase = Fase::nota;
    nota.pagina = 3;
    nota.nota = 37;
    nota.processadas = 36;
    nota.total = 120;
    // The first notice keeps the default values and the second carries the counts. The order
    // matters: the note has to be the last one, so that the bar still shows it while the worker
    // waits for the release.
    falsa.emitir({login, nota});
    QuorvexApp janela(falsa.funcao());
    EXPECT_TRUE(janela.findChild<QWidget*>("quadro_progresso")->isHidden());

    teste::filho<QPushButton>(janela, "btn_download")->click();
    auto* barra = janela.findChild<QProgressBar*>("barra_progresso");
    auto* rotulo = janela.findChild<QLabel*>("rotulo_progresso");
    ASSERT_NE(barra, nullptr);
    ASSERT_NE(rotulo, nullptr);
    // The maximum comes from total, so reaching 120 shows that the second notice was applied and
    // the remaining values can be compared.
    QTRY_VERIFY_WITH_TIMEOUT(barra->maximum() == 120, kLimiteMs);
    EXPECT_FALSE(janela.findChild<QWidget*>("quadro_progresso")->isHidden());
    // The bar counts finished notes and the label names the current one: with 36 processed and
    // note 37 under way, it shows 36 beside "Nota 37 de 120".
    EXPECT_EQ(barra->value(), 36);
    EXPECT_EQ(rotulo->text().toStdString().rfind("Nota 37 de 120", 0), 0u) << rotulo->text().toStdString();
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_cancelar")->isHidden());

    falsa.liberar();
    QTRY_VERIFY_WITH_TIMEOUT(botao_devolvido(janela), kLimiteMs);
    EXPECT_TRUE(janela.findChild<QWidget*>("quadro_progresso")->isHidden());
    EXPECT_TRUE(teste::filho<QPushButton>(janela, "btn_cancelar")->isHidden());
}

// Cancelar: a execução recebe o pedido, termina sem linha de sucesso nem de erro, e o botão volta.
TEST_F(LancadorTest, CancelarPedeOCancelamentoEDevolveOBotao) {
    ExecucaoFalsa falsa(ExecucaoFalsa::Fim::ate_cancelar);
    QuorvexApp janela(falsa.funcao());
    EXPECT_TRUE(teste::filho<QPushButton>(janela, "btn_cancelar")->isHidden());
    const std::size_t antes = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal")).size();

    teste::filho<QPushButton>(janela, "btn_download")->click();
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_cancelar")->isHidden());
    // Waiting for the fake's second line ensures the request reaches a run that is already
    // working, not one still starting.
    QTRY_VERIFY_WITH_TIMEOUT(linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes).size() >= 8,
                             kLimiteMs);
    teste::filho<QPushButton>(janela, "btn_cancelar")->click();
    // The cancel button is locked by the click itself, so the same run cannot be asked to cancel
    // twice.
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_cancelar")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(botao_devolvido(janela), kLimiteMs);

    const auto linhas = linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes);
    EXPECT_NE(std::find(linhas.begin(), linhas.end(),
                        "⏹ Execução cancelada: 0 arquivo(s) mantido(s) em /tmp/quorvex-teste/xml"),
              linhas.end());
    for (const std::string& linha : linhas) {
        EXPECT_NE(linha, kSucesso);
        EXPECT_EQ(linha.find("finalizado com erros"), std::string::npos) << linha;
    }
    EXPECT_TRUE(teste::filho<QPushButton>(janela, "btn_cancelar")->isHidden());
}

// A fonte API com um certificado de mentira: o critério escolhido chega ao pedido; com o portal, nunca.
TEST_F(LancadorTest, CriterioDoPeriodoChegaAoPedidoSoPelaApi) {
    // Two fakes, one per source, so the number of calls in each one tells which source actually
    // ran.
    ExecucaoFalsa portal;
    ExecucaoFalsa pela_api;
    QuorvexApp janela(portal.funcao());
    // Replaces the reading of the certificate: the path is ignored, so "empresa.pfx" need not
    // exist. What matters is execucao, which hands the window the function to run when the API is
    // the chosen source.
    janela.grupo_fonte->definir_carregador([&](const fs::path&, std::string& senha, const std::string&) {
        senha.clear();
        CertificadoCarregado c;
        c.resumo = "Certificado: TESTE";
        c.execucao = [&](const std::string&) { return pela_api.funcao(); };
        return c;
    });
    teste::filho<QRadioButton>(janela, "radio_api")->click();
    janela.grupo_fonte->campo_certificado->setText("empresa.pfx");
    janela.grupo_fonte->btn_carregar_certificado->click();
    teste::filho<QComboBox>(janela, "combo_criterio")->setCurrentIndex(1);  // Competência

    teste::filho<QPushButton>(janela, "btn_download")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));
    // The criterion box is left on the second option on purpose. The portal run must still carry
    // emissao, which shows that the choice is dropped and not merely absent.
    teste::filho<QRadioButton>(janela, "radio_portal")->click();
    teste::filho<QPushButton>(janela, "btn_download")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));

    ASSERT_EQ(pela_api.chamadas().size(), 1u);
    EXPECT_EQ(pela_api.chamadas()[0].criterio, CriterioPeriodo::competencia);
    // A primeira linha do trabalho diz a fonte: a API não roda "script".
    const auto linhas = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal"));
    EXPECT_NE(std::find(linhas.begin(), linhas.end(), "📤 Buscando as notas emitidas na API Nacional..."), linhas.end());
    ASSERT_EQ(portal.chamadas().size(), 1u);
    EXPECT_EQ(portal.chamadas()[0].criterio, CriterioPeriodo::emissao);
}

// A execução relatou PDFs: o botão da pasta DANFSe aparece e abre a pasta relatada.
TEST_F(LancadorTest, DanfseRelatadoMostraOBotaoQueAbreAPasta) {
    teste::PastaTemporaria base;
    const fs::path pdfs = base.caminho() / "danfse";
    fs::create_directories(pdfs);
    ExecucaoFalsa falsa;
    // Has to come before the click, because the worker reads the folder without a lock when it
    // builds the report.
    falsa.relatar_danfse(pdfs);
    QuorvexApp janela(falsa.funcao());
    janela.definir_pasta_base(base.caminho());
    std::vector<fs::path> abertos;
    // Stands in for opening files on the desktop: it notes the path and reports success, so the
    // test can compare exactly what would have been opened.
    janela.definir_abridor([&](const fs::path& p) {
        abertos.push_back(p);
        return true;
    });
    EXPECT_TRUE(teste::filho<QPushButton>(janela, "btn_abrir_danfse")->isHidden());  // pasta ainda sem PDFs

    teste::filho<QPushButton>(janela, "btn_download")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_abrir_danfse")->isHidden());
    teste::filho<QPushButton>(janela, "btn_abrir_danfse")->click();
    EXPECT_EQ(abertos, std::vector<fs::path>{pdfs});
}

// Converter os XMLs de uma pasta: a função roda na thread de trabalho com a pasta escolhida, e "Abrir Arquivo Excel"
// abre a planilha gravada nela.
TEST_F(LancadorTest, ConverterPastaRodaNoTrabalhadorEAbreAPlanilhaDela) {
    teste::PastaTemporaria base;
    // A folder different from the base one, so the final check can tell the spreadsheet written in
    // the chosen folder from one in the window's own folder.
    teste::PastaTemporaria escolhida;
    ExecucaoFalsa falsa;
    QuorvexApp janela(falsa.funcao());
    janela.definir_pasta_base(base.caminho());
    std::vector<fs::path> abertos;
    janela.definir_abridor([&](const fs::path& p) {
        abertos.push_back(p);
        return true;
    });
    // Atomic because the worker writes it and the test reads it from the interface thread.
    std::atomic<bool> fora_da_interface{false};
    const QThread* interface = QThread::currentThread();
    janela.definir_conversao_pasta([&](const fs::path& pasta, TipoNota, Registro& registro, const Cancelamento&) {
        fora_da_interface = QThread::currentThread() != interface;
        teste::gravar_arquivo(pasta / "notas_fiscais.xlsx", "PK");
        registro.linha("convertendo " + pasta.filename().string());
        RelatorioExecucao relatorio;
        relatorio.planilha = pasta / "notas_fiscais.xlsx";
        return relatorio;
    });
    janela.definir_escolha_pasta([&]() -> std::optional<fs::path> { return escolhida.caminho(); });
    const std::size_t antes = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal")).size();

    teste::filho<QPushButton>(janela, "btn_converter_pasta")->click();
    // A conversion locks both start buttons right at the click, so a download cannot be started on
    // top of it.
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_download")->isEnabled());
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_converter_pasta")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));
    EXPECT_TRUE(teste::filho<QPushButton>(janela, "btn_converter_pasta")->isEnabled());
    EXPECT_TRUE(fora_da_interface);
    EXPECT_TRUE(falsa.chamadas().empty());

    const std::string separador(50, '=');
    // Six lines: three of the header, the first work line, the one sent by the conversion function
    // and the conclusion, which has its own wording instead of the download's success text.
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes),
              (std::vector<std::string>{separador, "📂 Convertendo XMLs da pasta: " + escolhida.caminho().string(),
                                        separador, "🔄 Lendo os XMLs da pasta...",
                                        "convertendo " + escolhida.caminho().filename().string(),
                                        "✓ Conversão concluída com sucesso!"}));
    teste::filho<QPushButton>(janela, "btn_abrir_excel")->click();
    EXPECT_EQ(abertos, std::vector<fs::path>{escolhida.caminho() / "notas_fiscais.xlsx"});
}

// Acervo danificado: a janela pergunta; com o sim, a mesma execução roda de novo pedindo a reconstrução, e com o
// não nada mais acontece.
TEST_F(LancadorTest, AcervoDanificadoPerguntaEReconstroiComOSim) {
    // Each answer gets its own window, folder and records, so the second round does not inherit a
    // question or a run from the first.
    for (const bool resposta : {true, false}) {
        SCOPED_TRACE(resposta ? "sim" : "não");
        teste::PastaTemporaria base;
        std::mutex mutex;
        std::vector<bool> reconstruir;
        QuorvexApp janela([&](const PedidoExecucao& pedido, Registro&, const Cancelamento&) {
            std::lock_guard trava(mutex);
            reconstruir.push_back(pedido.reconstruir_acervo);
            RelatorioExecucao relatorio;
            // The first pass, without the rebuild request, reports both an error and a damaged
            // archive; the pass that asks for the rebuild reports neither. With "sim" the recorded
            // values are {false, true}, with "não" just {false}.
            relatorio.com_erro = relatorio.acervo_danificado = !pedido.reconstruir_acervo;
            return relatorio;
        });
        janela.definir_pasta_base(base.caminho());
        std::vector<QString> perguntas;
        janela.definir_pergunta([&](const QString& texto) {
            perguntas.push_back(texto);
            return resposta;
        });
        teste::filho<QPushButton>(janela, "btn_download")->click();
        const std::size_t esperadas = resposta ? 2u : 1u;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard trava(mutex);
                // Both halves are needed: the count is already reached while the last run is still
                // going, and the button alone does not say how many runs there were.
                return reconstruir.size() == esperadas && botao_devolvido(janela);
            },
            kLimiteMs));
        // Keeps the event loop turning a little longer, so that an unwanted extra run or second
        // question would have time to show up before the checks.
        QTest::qWait(50);
        // Declared after the window and so destroyed first: the mutex is free again by the time
        // the window's destructor waits for the worker.
        std::lock_guard trava(mutex);
        const std::vector<bool> esperado = resposta ? std::vector<bool>{false, true} : std::vector<bool>{false};
        EXPECT_EQ(reconstruir, esperado);
        ASSERT_EQ(perguntas.size(), 1u);
        EXPECT_TRUE(perguntas[0].contains("danificado"));
    }
}

TEST_F(LancadorTest, ConverterPastaDesistindoDaEscolhaNaoFazNada) {
    ExecucaoFalsa falsa;
    QuorvexApp janela(falsa.funcao());
    bool chamada = false;
    janela.definir_conversao_pasta([&](const fs::path&, TipoNota, Registro&, const Cancelamento&) {
        chamada = true;
        return RelatorioExecucao{};
    });
    // An empty optional is how the folder choice reports that the user gave up.
    janela.definir_escolha_pasta([] { return std::optional<fs::path>{}; });
    const std::size_t antes = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal")).size();
    teste::filho<QPushButton>(janela, "btn_converter_pasta")->click();
    // Checked before and after the events are processed, so neither an immediate start nor one
    // left in the queue would go unnoticed.
    EXPECT_FALSE(janela.em_execucao());
    QCoreApplication::processEvents();
    EXPECT_FALSE(chamada);
    EXPECT_TRUE(linhas_depois(teste::filho<QPlainTextEdit>(janela, "log_terminal"), antes).empty());
}

// Fechar (destruir) a janela durante uma execução: a execução recebe o cancelamento e a janela espera por ela.
TEST_F(LancadorTest, FecharAJanelaDuranteUmaExecucaoACancela) {
    ExecucaoFalsa falsa(ExecucaoFalsa::Fim::ate_cancelar);
    {
        QuorvexApp janela(falsa.funcao());
        teste::filho<QPushButton>(janela, "btn_download")->click();
        // Without this wait the window could be destroyed before the worker entered the fake, and
        // there would be no running execution to receive the cancellation.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !falsa.chamadas().empty(); }, kLimiteMs));
    }
    // The fake lives outside the inner block, and the window's destructor has already waited for
    // the thread, so the value is final here.
    EXPECT_TRUE(falsa.viu_cancelamento());
}

// Fechar a janela durante uma execução: pergunta; com o não, nada muda; com o sim, termina como o Cancelar (as mesmas
// linhas, os arquivos mantidos, a pasta XML a um clique), o andamento para de contar, e a janela fecha quando a
// execução termina.
TEST_F(LancadorTest, FecharDuranteUmaExecucaoPerguntaETerminaComoOCancelar) {
    std::atomic<bool> cancelou{false};
    QuorvexApp janela([&](const PedidoExecucao&, Registro& registro, const Cancelamento& cancelamento) {
        registro.linha("execução em andamento");
        cancelou = cancelamento.esperar(std::chrono::milliseconds(kLimiteMs));
        // A notice sent after the cancellation, like a note that was already being processed. The
        // window must not let its 7 of 23 replace the "Cancelando…" text.
        Progresso nota;
        nota.fase = Fase::nota;
        nota.nota = 8;
        nota.processadas = 7;
        nota.total = 23;
        registro.progresso(nota);  // a nota em curso ainda termina
        registro.linha("⏹ Execução cancelada: 3 arquivo(s) mantido(s) em /tmp/quorvex-teste/xml");
        RelatorioExecucao relatorio;
        relatorio.cancelada = cancelamento.pedido();
        relatorio.arquivos_baixados = 3;
        return relatorio;
    });
    std::vector<std::string> perguntas;
    // The question callback reads this variable by reference, so changing it between the two
    // attempts to close changes the answer.
    bool resposta = false;
    janela.definir_pergunta([&](const QString& texto) {
        perguntas.push_back(texto.toStdString());
        return resposta;
    });
    // This test needs a shown window, because it follows the closing through isVisible().
    janela.show();
    auto* terminal = teste::filho<QPlainTextEdit>(janela, "log_terminal");
    const std::size_t antes = teste::linhas_do_log(terminal).size();
    teste::filho<QPushButton>(janela, "btn_download")->click();
    // Seven lines here: five of the header, the first work line and the single line this function
    // sends before it starts waiting.
    QTRY_VERIFY_WITH_TIMEOUT(linhas_depois(terminal, antes).size() >= 7, kLimiteMs);

    EXPECT_FALSE(janela.close());  // "não": a execução segue
    EXPECT_TRUE(janela.isVisible());
    EXPECT_TRUE(janela.em_execucao());
    EXPECT_FALSE(cancelou);

    resposta = true;
    // The second attempt also returns false: the close is refused while the worker is finishing,
    // and the window closes later by itself. That is why the test then waits for isVisible() to
    // change instead of calling close() again.
    EXPECT_FALSE(janela.close());  // "sim": cancela e espera a execução
    EXPECT_EQ(perguntas, std::vector<std::string>(2, "Uma execução está em andamento. Cancelar e fechar?"));
    EXPECT_EQ(teste::filho<QLabel>(janela, "rotulo_progresso")->text().toStdString(), "Cancelando…");
    QTRY_VERIFY_WITH_TIMEOUT(!janela.isVisible(), kLimiteMs);
    EXPECT_TRUE(cancelou);
    EXPECT_FALSE(janela.em_execucao());
    // O aviso da nota que terminava depois do pedido não voltou a contar.
    EXPECT_EQ(teste::filho<QLabel>(janela, "rotulo_progresso")->text().toStdString(), "Cancelando…");

    const auto linhas = linhas_depois(terminal, antes);
    const auto tem = [&](const std::string& linha) {
        return std::find(linhas.begin(), linhas.end(), linha) != linhas.end();
    };
    EXPECT_TRUE(tem("⏹ Cancelamento pedido: a execução para no próximo ponto seguro..."));
    EXPECT_TRUE(tem("⏹ Execução cancelada: 3 arquivo(s) mantido(s) em /tmp/quorvex-teste/xml"));
    for (const std::string& linha : linhas) {
        EXPECT_EQ(linha.find("❌"), std::string::npos) << linha;
        EXPECT_NE(linha, kSucesso);
    }
    // The report brought three downloaded files and no spreadsheet, so the folder button is the
    // way left to reach what was kept.
    EXPECT_FALSE(teste::filho<QPushButton>(janela, "btn_abrir_pasta")->isHidden());
}

// Uma fonte que não encontra nenhuma nota no período, pelo núcleo de verdade; com a descrição de cada fonte.
class FonteVazia : public Fonte {
  public:
    explicit FonteVazia(DescricaoFonte descricao) : descricao_(descricao) {}
    DescricaoFonte descricao() const override { return descricao_; }
    std::string linha_de_erro(const std::string& erro) const override { return "❌ " + erro; }
    std::string arquivos_sem_conversao(int arquivos) const override { return std::to_string(arquivos); }
    // Collects nothing and raises no error, so the core receives a run that went well but has no
    // notes.
    void coletar(Coleta&) override {}

  private:
    DescricaoFonte descricao_;
};

// Período sem notas (portal e API): uma linha diz isso, e "Abrir Arquivo Excel" não abre a planilha de antes.
TEST_F(LancadorTest, PeriodoVazioDizNumaLinhaENaoAbreAPlanilhaAntiga) {
    // Como o portal (anuncia a conversão mesmo sem arquivos) e como a API (um erro dispensa a conclusão).
    for (const DescricaoFonte tipo : {DescricaoFonte{false, true}, DescricaoFonte{true, false}}) {
        SCOPED_TRACE(tipo.anuncia_conversao_sem_arquivos ? "portal" : "API");
        teste::PastaTemporaria base;
        const fs::path antiga = base.caminho() / "notas_fiscais.xlsx";
        teste::gravar_arquivo(antiga, "PK");
        // tipo is captured by value because the function runs on the worker thread, and the source
        // is created there too, living just as long as the run that uses it.
        QuorvexApp janela([tipo](const PedidoExecucao& pedido, Registro& registro, const Cancelamento& cancelamento) {
            FonteVazia fonte(tipo);
            return executar_execucao(fonte, pedido, registro, &cancelamento);
        });
        janela.definir_pasta_base(base.caminho());
        // The file also exists on disk. If the button opens nothing, it is because the window
        // knows the spreadsheet belongs to an earlier run, not because the file is missing.
        janela.caminho_excel = antiga;  // a planilha de uma execução anterior
        std::vector<fs::path> abertos;
        janela.definir_abridor([&](const fs::path& p) {
            abertos.push_back(p);
            return true;
        });
        teste::filho<QDateEdit>(janela, "data_inicio")->setDate(QDate(2025, 4, 1));
        teste::filho<QDateEdit>(janela, "data_fim")->setDate(QDate(2025, 4, 30));
        auto* terminal = teste::filho<QPlainTextEdit>(janela, "log_terminal");
        const std::size_t antes = teste::linhas_do_log(terminal).size();
        teste::filho<QPushButton>(janela, "btn_download")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return botao_devolvido(janela); }, kLimiteMs));

        const auto linhas = linhas_depois(terminal, antes);
        // Counting instead of searching: the message must appear exactly once, neither missing nor
        // repeated by both the core and the window.
        EXPECT_EQ(
            std::count(linhas.begin(), linhas.end(),
                       "ℹ️ Nenhuma nota no período: a fonte não encontrou notas de 01/04/2025 até 30/04/2025."),
            1);
        // A second mark, taken after the run, so that the last comparison covers just what the
        // click on the Excel button writes.
        const std::size_t depois = teste::linhas_do_log(terminal).size();
        teste::filho<QPushButton>(janela, "btn_abrir_excel")->click();
        EXPECT_TRUE(abertos.empty());
        EXPECT_EQ(
            linhas_depois(terminal, depois),
            std::vector<std::string>{"⚠️ Esta execução não gerou planilha; a de uma execução anterior não é "
                                     "aberta por este botão."});
    }
}

}  // namespace
}  // namespace quorvex
