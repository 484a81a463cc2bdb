// O diálogo "🏢 Empresas" (plataforma offscreen): certificados adicionados com a senha, o lote de verdade contra a API
// simulada com a tabela de estados e o progresso, e o botão na janela com o aviso do certificado que vence.
#include "app/dialogo_empresas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "api/certificado.h"
#include "api/token_pkcs11.h"
#include "escritorio/cofre_senhas.h"
#include "escritorio/textos_escritorio.h"
#include "tests/api/api_simulada.h"
#include "tests/api/certificados_teste.h"
#include "tests/app/qt_teste.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/temp_dir.h"
#include "workfolder/cnpj.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder and its own test CA. pfx() signs the companies'
// certificates with that CA, the simulated API is started with the same material, and the client
// gets the CA as ac.pem, so both ends of the TLS connection agree. GoogleTest builds a new fixture
// object for each test, so inventories and batch folders do not carry over from one test to the
// next.
class DialogoEmpresasTest : public ::testing::Test, teste::ComAplicacaoQt {
  protected:
    DialogoEmpresasTest() : material_(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA)) {
        // Sem barramento de sessão: o diálogo diz que não há cofre e guarda as senhas só na memória.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (pasta_.caminho() / "sem-barramento").string()).c_str(), 1);
        // Tests that run a batch through the API pass this path as arquivo_ca. Without it the
        // client would have no file from which to accept the test CA.
        teste::gravar_arquivo(pasta_.caminho() / "ac.pem", material_.ac.certificado_pem());
    }
    // Writes a PFX whose CNPJ and file name both come from ordem: pfx(60, ...) produces e60.pfx
    // with the CNPJ cnpj_de_teste(60). Tests can therefore work out the CNPJ again from the
    // number. The file opens with material_.senha, and fim_s is in seconds, 365 days by default.
    fs::path pfx(int ordem, const std::string& nome, long fim_s = 365L * 24 * 3600) {
        teste::DadosCertificado d;
        // The common name joins holder and CNPJ with a colon. The tables are expected to show just
        // the part before it, so a test compares the name column with the bare name given here.
        d.nome_comum = nome + ":" + teste::cnpj_de_teste(ordem);
        d.cnpj_alternativo = teste::cnpj_de_teste(ordem);
        d.fim_s = fim_s;
        const fs::path arquivo = pasta_.caminho() / ("e" + std::to_string(ordem) + ".pfx");
        teste::gravar_arquivo(arquivo, teste::gerar_pfx(teste::emitir(material_.ac, d), material_.ac, material_.senha));
        return arquivo;
    }
    // The declaration order matters: the folder and then the material are built before the
    // constructor body runs, and that body uses both.
    teste::PastaTemporaria pasta_{"quorvex-dialogo-empresas"};
    teste::MaterialTls material_;
};

// Follows the whole path in one dialog: add two certificates, run the batch over HTTP against the
// simulated API, then read the result in the state table, the progress widgets, the inventory row
// and the spreadsheet on disk.
TEST_F(DialogoEmpresasTest, AdicionaEmpresasERodaOLoteComEstadoPorEmpresa) {
    const fs::path a = pfx(60, "PADARIA PÃO DE AÇÚCAR LTDA"), b = pfx(61, "OFICINA DO ZE ME");
    teste::CenarioApi cenario;
    // The number of the company is also the seed of its documents, so 60 and 61 get separate sets,
    // filed under the same CNPJs that pfx() put in the certificates.
    for (int ordem : {60, 61})
        cenario.por_cnpj[teste::cnpj_de_teste(ordem)] =
            teste::movimento_da_empresa(teste::cnpj_de_teste(ordem), 6, 3, 2, static_cast<unsigned>(ordem)).documentos;
    teste::ApiSimulada api(cenario, material_);

    // The dialog receives these options as the model for its batch. They must hold the address and
    // CA of this test's server, so the server is created first and its url_base() copied here.
    escritorio::OpcoesLote modelo;
    modelo.cliente.url_base = api.url_base();
    modelo.cliente.arquivo_ca = pasta_.caminho() / "ac.pem";
    modelo.cliente.escala_esperas = 0;
    DialogoEmpresas dialogo(pasta_.caminho(), modelo);
    // The fixture points the session bus to a path in the temporary folder where nothing listens,
    // so the dialog has to start with the notice that there is no vault.
    EXPECT_TRUE(teste::filho<QLabel>(dialogo, "aviso_cofre")->text().contains("Nenhum cofre"));
    // The chooser and the password prompt are replaced by lambdas, because the real ones would
    // wait for a person. They capture locals by reference, so those locals must stay alive while
    // the dialog can still call them.
    dialogo.definir_escolha_arquivos([&] {
        return QStringList{QString::fromStdString(a.string()), QString::fromStdString(b.string())};
    });
    int perguntas = 0;
    dialogo.definir_pergunta_senha([&](const QString&) -> std::optional<std::string> {
        ++perguntas;
        return material_.senha;
    });
    dialogo.adicionar_certificados();
    auto* empresas = teste::filho<QTableWidget>(dialogo, "tabela_empresas");
    ASSERT_EQ(empresas->rowCount(), 2);
    EXPECT_EQ(empresas->item(0, 1)->text().toStdString(), "PADARIA PÃO DE AÇÚCAR LTDA");
    EXPECT_TRUE(empresas->item(0, 2)->text().startsWith("próprio · válido até"))
        << empresas->item(0, 2)->text().toStdString();
    // One prompt for each of the two files. The count is compared again after the batch starts,
    // which is how a second request for the same passwords would show up.
    EXPECT_EQ(perguntas, 2);

    teste::filho<QDateEdit>(dialogo, "data_inicio_lote")->setDate(QDate(2025, 1, 1));
    teste::filho<QDateEdit>(dialogo, "data_fim_lote")->setDate(QDate(2025, 3, 31));
    auto* executar = teste::filho<QPushButton>(dialogo, "btn_executar_lote");
    QTest::mouseClick(executar, Qt::LeftButton);
    EXPECT_EQ(perguntas, 2);  // as senhas desta sessão ficaram na memória
    // The button is disabled while the batch runs, so its return to enabled marks the end.
    // qWaitFor keeps processing events meanwhile, which lets results reach the tables, and gives
    // up after 120000 ms, two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return executar->isEnabled(); }, 120000));
    auto* estados = teste::filho<QTableWidget>(dialogo, "tabela_lote");
    ASSERT_EQ(estados->rowCount(), 2);
    for (int l = 0; l < 2; ++l) EXPECT_EQ(estados->item(l, 1)->text().toStdString(), "concluída") << l;
    // The bar counts companies, so two finished companies give the value 2.
    EXPECT_EQ(teste::filho<QProgressBar>(dialogo, "barra_lote")->value(), 2);
    EXPECT_TRUE(teste::filho<QLabel>(dialogo, "rotulo_lote")->text().startsWith("Empresa 2 de 2"));
    // The name of the spreadsheet carries the period typed above in ISO form, so changing the
    // dates in this test means changing this path and the one expected from the opener.
    EXPECT_TRUE(fs::exists(pasta_.caminho() / "empresas" / "resumo_lote_2025-01-01_2025-03-31.xlsx"));
    // O último lote aparece no inventário.
    EXPECT_TRUE(empresas->item(0, 5)->text().startsWith("Concluída em")) << empresas->item(0, 5)->text().toStdString();
    // A planilha do lote abre por um botão.
    std::vector<fs::path> abertos;
    // Records the path instead of starting a spreadsheet program. Returning true tells the dialog
    // that the file was opened.
    dialogo.definir_abridor([&](const fs::path& p) {
        abertos.push_back(p);
        return true;
    });
    auto* abrir = teste::filho<QPushButton>(dialogo, "btn_abrir_planilha_lote");
    // This dialog is not shown in the test, so isVisible() would be false whatever the state of
    // the button. isVisibleTo() asks whether the button would appear if the dialog did.
    ASSERT_TRUE(abrir->isVisibleTo(&dialogo));
    QTest::mouseClick(abrir, Qt::LeftButton);
    EXPECT_EQ(abertos, std::vector<fs::path>{pasta_.caminho() / "empresas" / "resumo_lote_2025-01-01_2025-03-31.xlsx"});
}

// O escritório na janela: o certificado dele (a senha errada pergunta de novo; o aviso de que vence logo), clientes
// por CNPJ (numérico com pontuação, alfanumérico, e um com o dígito errado recusado na sua linha), a tabela e o
// inventário gravado; no lote, o cliente que outorgou a procuração conclui e o que não outorgou falha com a linha
// E2245.
TEST_F(DialogoEmpresasTest, CertificadoDoEscritorioEClientesPorProcuracao) {
    const std::string cnpj_escritorio = teste::cnpj_de_teste(80);
    // The 600 extra seconds give ten minutes of slack. With exactly 12 days, the time left would
    // already be under 12 whole days when the label is read, and the test expects "vence em 12
    // dias".
    const fs::path pfx_escritorio = pfx(80, "CONTABILIDADE EXATA LTDA", 12L * 24 * 3600 + 600);
    const std::string com_procuracao = teste::cnpj_de_teste(81);
    const std::string sem_procuracao = teste::cnpj_alfanumerico_de_teste(82);
    teste::CenarioApi cenario;
    // Both clients have documents waiting in the API. The power of attorney is then what separates
    // them, and a failure of the second cannot be put down to a lack of data.
    for (const auto& [cnpj, semente] : {std::pair{com_procuracao, 81u}, std::pair{sem_procuracao, 82u}})
        cenario.por_cnpj[cnpj] = teste::movimento_da_empresa(cnpj, 5, 2, 1, semente).documentos;
    // Keyed by the CNPJ of the office, with the clients that authorised it as the value. Leaving
    // sem_procuracao out of the set is what makes its company fail later.
    cenario.procuracoes[cnpj_escritorio] = {com_procuracao};
    teste::ApiSimulada api(cenario, material_);
    escritorio::OpcoesLote modelo;
    modelo.cliente.url_base = api.url_base();
    modelo.cliente.arquivo_ca = pasta_.caminho() / "ac.pem";
    modelo.cliente.escala_esperas = 0;
    DialogoEmpresas dialogo(pasta_.caminho(), modelo);
    auto* rotulo = teste::filho<QLabel>(dialogo, "rotulo_escritorio");
    EXPECT_TRUE(rotulo->text().contains("nenhum")) << rotulo->text().toStdString();

    dialogo.definir_escolha_escritorio([&] { return QString::fromStdString(pfx_escritorio.string()); });
    std::vector<std::string> perguntas;
    // The question is stored before the size is tested, so the first call sees size 1 and answers
    // wrongly, and the second sees 2 and gives the right password. The stored texts also let the
    // test read what the second prompt said.
    dialogo.definir_pergunta_senha([&](const QString& p) -> std::optional<std::string> {
        perguntas.push_back(p.toStdString());
        return perguntas.size() == 1 ? std::string("senha-que-nao-e") : material_.senha;
    });
    QTest::mouseClick(teste::filho<QPushButton>(dialogo, "btn_certificado_escritorio"), Qt::LeftButton);
    ASSERT_EQ(perguntas.size(), 2u);
    // The repeated prompt has to carry the reason and the file name, e80.pfx, which comes from the
    // 80 given to pfx().
    EXPECT_NE(perguntas[1].find("Senha do certificado incorreta."), std::string::npos) << perguntas[1];
    EXPECT_NE(perguntas[1].find("e80.pfx"), std::string::npos) << perguntas[1];
    EXPECT_EQ(rotulo->text().toStdString(), "⚠️  Certificado do escritório: CONTABILIDADE EXATA LTDA · CNPJ " +
                                                api::formatar_inscricao(cnpj_escritorio) + " · vence em 12 dias");

    // The right check digits for 12ABC34501DE are 35. Ending in 36 breaks just the last one, so
    // the entry has a valid shape and has to be refused by the calculation.
    const std::string errado = "12.ABC.345/01DE-36";
    // The pasted text mixes the accepted forms: a punctuated number, a line break, a bare
    // alphanumeric one, then a comma and the wrong one. A bad entry must not stop the two good
    // ones, which is why two rows are expected below.
    dialogo.definir_pergunta_clientes([&] {
        return PedidoClientes{
            QString::fromStdString(api::formatar_inscricao(com_procuracao) + "\n" + sem_procuracao + ", " + errado),
            QString()};
    });
    QTest::mouseClick(teste::filho<QPushButton>(dialogo, "btn_adicionar_clientes"), Qt::LeftButton);
    const auto linhas = teste::linhas_do_log(teste::filho<QPlainTextEdit>(dialogo, "log_lote"));
    // The expected reason is taken from Cnpj::problema itself, so the test follows a change of
    // wording and still checks that the line begins with the entry as it was typed.
    EXPECT_NE(std::find(linhas.begin(), linhas.end(), "❌ " + errado + ": " + Cnpj::problema(errado)), linhas.end())
        << ::testing::PrintToString(linhas);
    auto* empresas = teste::filho<QTableWidget>(dialogo, "tabela_empresas");
    ASSERT_EQ(empresas->rowCount(), 2);
    // Rows are found by their formatted CNPJ, not by position, because the test does not rely on
    // the order in which the dialog lists clients.
    std::map<std::string, int> linha_de;
    for (int l = 0; l < 2; ++l) {
        linha_de[empresas->item(l, 0)->text().toStdString()] = l;
        EXPECT_EQ(empresas->item(l, 2)->text().toStdString(), "do escritório") << l;
        EXPECT_TRUE(empresas->item(l, 2)->toolTip().contains("mediante procuração")) << l;
    }
    // These checks protect the later linha_de[...] lookups: on a std::map, operator[] inserts 0
    // for a missing key, and the test would then silently read row 0.
    ASSERT_EQ(linha_de.count(api::formatar_inscricao(com_procuracao)), 1u);
    ASSERT_EQ(linha_de.count(api::formatar_inscricao(sem_procuracao)), 1u);
    {
        // A second Inventario opened from the path shows that the clients and the office reached
        // the disk, not just the table. The block ends its life before the batch runs.
        const escritorio::Inventario gravado(pasta_.caminho() / escritorio::NOME_INVENTARIO);
        ASSERT_TRUE(gravado.escritorio().has_value());
        EXPECT_EQ(gravado.escritorio()->inscricao, cnpj_escritorio);
        EXPECT_EQ(gravado.escritorio()->arquivo, pfx_escritorio);
        ASSERT_EQ(gravado.empresas().size(), 2u);
        for (const auto& e : gravado.empresas()) EXPECT_TRUE(e.por_procuracao()) << e.cnpj;
        EXPECT_NE(gravado.procurar(sem_procuracao), nullptr);
    }

    teste::filho<QDateEdit>(dialogo, "data_inicio_lote")->setDate(QDate(2025, 1, 1));
    teste::filho<QDateEdit>(dialogo, "data_fim_lote")->setDate(QDate(2025, 3, 31));
    auto* executar = teste::filho<QPushButton>(dialogo, "btn_executar_lote");
    QTest::mouseClick(executar, Qt::LeftButton);
    EXPECT_EQ(perguntas.size(), 2u);  // a senha do escritório ficou na memória desta sessão
    ASSERT_TRUE(QTest::qWaitFor([&] { return executar->isEnabled(); }, 120000));
    auto* estados = teste::filho<QTableWidget>(dialogo, "tabela_lote");
    ASSERT_EQ(estados->rowCount(), 2);
    const std::string e2245 = texto_escritorio::sem_procuracao();
    // The company is recognised by searching for its CNPJ inside the cell, so the check holds
    // whichever row it takes and whatever other text the cell has.
    for (int l = 0; l < 2; ++l) {
        const std::string quem = estados->item(l, 0)->text().toStdString();
        const std::string estado = estados->item(l, 1)->text().toStdString();
        if (quem.find(api::formatar_inscricao(com_procuracao)) != std::string::npos)
            EXPECT_EQ(estado, "concluída");
        else
            EXPECT_EQ(estado, "falhou: " + e2245) << quem;
    }
    // O último lote do cliente sem procuração diz o que fazer.
    const std::string ultimo =
        empresas->item(linha_de[api::formatar_inscricao(sem_procuracao)], 5)->text().toStdString();
    // rfind with position 0 compares just at the start, so a result of 0 means "starts with". Some
    // text may follow "Falhou em", and the reason is searched for separately.
    EXPECT_EQ(ultimo.rfind("Falhou em", 0), 0u) << ultimo;
    EXPECT_NE(ultimo.find(e2245), std::string::npos) << ultimo;
    // QString counts characters here, and "Concluída em" has 12 of them. As UTF-8 in a std::string
    // it would take 13 bytes, because of the accented letter.
    EXPECT_EQ(empresas->item(linha_de[api::formatar_inscricao(com_procuracao)], 5)->text().left(12), "Concluída em");
}

// O período invertido é dito com a mesma redação da janela principal, e nenhum lote começa.
TEST_F(DialogoEmpresasTest, PeriodoInvertidoUsaARedacaoDaJanela) {
    DialogoEmpresas dialogo(pasta_.caminho(), {});
    teste::filho<QDateEdit>(dialogo, "data_inicio_lote")->setDate(QDate(2025, 3, 1));
    // The smallest inversion possible: 28 February 2025 is the day before 1 March 2025. Comparing
    // just the day numbers, 1 and 28, would wrongly accept it.
    teste::filho<QDateEdit>(dialogo, "data_fim_lote")->setDate(QDate(2025, 2, 28));
    QTest::mouseClick(teste::filho<QPushButton>(dialogo, "btn_executar_lote"), Qt::LeftButton);
    // The whole log is compared, so a line from a batch that had started would fail here too. The
    // two checks below confirm it from outside: the button stays usable and the output folder was
    // not created.
    EXPECT_EQ(teste::linhas_do_log(teste::filho<QPlainTextEdit>(dialogo, "log_lote")),
              std::vector<std::string>{"❌ Data inicial não pode ser maior que data final!"});
    EXPECT_TRUE(teste::filho<QPushButton>(dialogo, "btn_executar_lote")->isEnabled());
    EXPECT_FALSE(fs::exists(pasta_.caminho() / "empresas"));
}

// Fechar a janela durante um lote pergunta, como numa execução só. Com o não, o lote segue até o fim; com o sim, ele
// é cancelado como no botão Cancelar, a janela fecha quando ele para, a empresa que terminou fica concluída e a que
// foi interrompida fica "Cancelada" (no inventário e na planilha do lote), sem pasta vazia.
TEST_F(DialogoEmpresasTest, FecharAJanelaDuranteOLotePerguntaAntes) {
    const fs::path a = pfx(63, "PRIMEIRA EMPRESA LTDA"), b = pfx(64, "SEGUNDA EMPRESA LTDA");
    teste::CenarioApi cenario;
    for (int ordem : {63, 64})
        cenario.por_cnpj[teste::cnpj_de_teste(ordem)] =
            teste::movimento_da_empresa(teste::cnpj_de_teste(ordem), 4, 2, 1, static_cast<unsigned>(ordem)).documentos;
    cenario.latencia_ms = 1500;  // a segunda empresa ainda está na API quando a primeira termina
    teste::ApiSimulada api(cenario, material_);
    escritorio::OpcoesLote modelo;
    modelo.cliente.url_base = api.url_base();
    modelo.cliente.arquivo_ca = pasta_.caminho() / "ac.pem";
    modelo.cliente.escala_esperas = 0;
    // One company at a time makes the order predictable: row 0 ends first while row 1 is still
    // busy. In parallel both could finish together, leaving nothing to interrupt.
    modelo.paralelas = 1;

    for (const bool sim : {false, true}) {
        SCOPED_TRACE(sim ? "sim" : "não");
        // Uma pasta do programa por volta: a segunda não cai na regra da uma hora da primeira.
        const fs::path base = pasta_.caminho() / (sim ? "sim" : "nao");
        fs::create_directories(base);
        // The window's own job is a stub that returns an empty report. The batch of the dialog
        // does not go through it, so the question on closing comes from the batch.
        QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
        instalar_escritorio(janela, base, modelo);
        janela.show();
        QTest::mouseClick(teste::filho<QPushButton>(janela, "btn_empresas"), Qt::LeftButton);
        auto* dialogo = teste::filho<DialogoEmpresas>(janela, "dialogo_empresas");
        std::vector<std::string> perguntas;
        // The same lambda plays both answers, since it returns the value of the current round, and
        // it keeps each question so that the number of prompts can be checked.
        dialogo->definir_pergunta([&](const QString& p) {
            perguntas.push_back(p.toStdString());
            return sim;
        });
        dialogo->definir_escolha_arquivos([&] {
            return QStringList{QString::fromStdString(a.string()), QString::fromStdString(b.string())};
        });
        dialogo->definir_pergunta_senha([&](const QString&) -> std::optional<std::string> { return material_.senha; });
        dialogo->adicionar_certificados();
        teste::filho<QDateEdit>(*dialogo, "data_inicio_lote")->setDate(QDate(2025, 1, 1));
        teste::filho<QDateEdit>(*dialogo, "data_fim_lote")->setDate(QDate(2025, 3, 31));
        auto* executar = teste::filho<QPushButton>(*dialogo, "btn_executar_lote");
        QTest::mouseClick(executar, Qt::LeftButton);
        auto* estados = teste::filho<QTableWidget>(*dialogo, "tabela_lote");
        // Closing has to happen between the end of the first company and the end of the second.
        // The condition reads item(0, 1) directly, so the rows must exist as soon as the click
        // returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return estados->item(0, 1)->text() == "concluída"; }, 120000));
        // close() returns false with either answer. With no, the request is dropped; with yes, the
        // window first has to wait for the batch to stop and closes by itself later, which is why
        // it is still visible two lines below.
        EXPECT_FALSE(janela.close());
        EXPECT_EQ(perguntas, std::vector<std::string>{"Uma execução está em andamento. Cancelar e fechar?"});
        EXPECT_TRUE(janela.isVisible());
        if (!sim) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return executar->isEnabled(); }, 120000));
            EXPECT_EQ(estados->item(1, 1)->text().toStdString(), "concluída");
            EXPECT_TRUE(janela.isVisible());
            EXPECT_TRUE(janela.close());  // sem lote, fecha sem perguntar
            EXPECT_EQ(perguntas.size(), 1u);
            continue;
        }
        // Nobody calls close() again in this round. The window must hide by itself once the
        // cancelled batch has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !janela.isVisible(); }, 120000));
        // The table can still be read because the window is a local object: closing hid it, and it
        // is destroyed at the end of the round.
        EXPECT_EQ(estados->item(1, 1)->text().toStdString(), "cancelada");
        const escritorio::Inventario inventario(base / escritorio::NOME_INVENTARIO);
        // Guards the two indexes below. Position 0 is expected to be company 63 and position 1
        // company 64, the order in which the files were chosen.
        ASSERT_EQ(inventario.empresas().size(), 2u);
        const std::string primeira = escritorio::texto_do_ultimo_lote(inventario.empresas()[0].ultimo_lote);
        const std::string segunda = escritorio::texto_do_ultimo_lote(inventario.empresas()[1].ultimo_lote);
        EXPECT_EQ(primeira.rfind("Concluída em", 0), 0u) << primeira;
        EXPECT_EQ(segunda.rfind("Cancelada em", 0), 0u) << segunda;
        const auto planilha =
            teste::ler_planilha_openpyxl(base / "empresas" / "resumo_lote_2025-01-01_2025-03-31.xlsx");
        QUORVEX_EXIGIR_OPENPYXL(planilha);
        const auto& linhas = planilha["linhas"];
        // One header row and four data rows. The loop starts at 1 to skip the header; rows 1 and 2
        // belong to the finished company and rows 3 and 4 to the cancelled one. Index 13 is the
        // fourteenth column, counting from zero.
        ASSERT_EQ(linhas.size(), 5u);
        for (std::size_t l = 1; l < linhas.size(); ++l)
            EXPECT_EQ(linhas[l][13][1], l <= 2 ? "Concluída" : "Cancelada") << linhas[l].dump();
        // A empresa cancelada não ganhou uma pasta do período vazia.
        for (const auto& pasta : fs::directory_iterator(base / "empresas")) {
            // Company folders start with the unpunctuated CNPJ, so a prefix test finds the one for
            // 64. If that company has no folder at all, the loop simply finds nothing to check.
            if (pasta.path().filename().string().rfind(teste::cnpj_de_teste(64), 0) == 0) {
                EXPECT_FALSE(fs::exists(pasta.path() / "2025-01-01_2025-03-31")) << pasta.path();
            }
        }
    }
}

// A data digitada no diálogo vale como nos campos da janela (o mesmo campo).
TEST_F(DialogoEmpresasTest, DataDigitadaNoLote) {
    DialogoEmpresas dialogo(pasta_.caminho(), {});
    dialogo.show();
    auto* campo = teste::filho<QDateEdit>(dialogo, "data_inicio_lote");
    // Differs from the typed date in day, month and year (15 to 01, 06 to 01, 2024 to 2025), so a
    // section that ignored the typing would be noticed.
    campo->setDate(QDate(2024, 6, 15));
    campo->setFocus();
    // Selecting the text of the inner line edit makes the first key replace the old date. Without
    // it, the typing would depend on where the cursor was.
    campo->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(campo, "01/01/2025");
    EXPECT_EQ(campo->date(), QDate(2025, 1, 1)) << campo->text().toStdString();
}

// O cofre do sistema que recusa a primeira gravação (a pessoa cancelou o pedido de criar o chaveiro): uma linha em
// português, as senhas na memória desta sessão, as empresas entram; nenhuma mensagem do D-Bus. Enquanto o cofre
// espera a resposta (num laço de eventos, como o QtKeychain), fechar o diálogo não o destrói debaixo do pedido.
TEST_F(DialogoEmpresasTest, CofreQueRecusaFicaNaMemoriaNumaLinha) {
    // A vault with nothing stored that refuses to save. While saving, it runs its own event loop
    // and closes the dialog from inside it, so the close arrives with the dialog's call still on
    // the stack; then it throws.
    struct CofreQueRecusa : escritorio::CofreSenhas {
        explicit CofreQueRecusa(QPointer<QWidget> dialogo, int& gravacoes) : dialogo_(dialogo), gravacoes_(gravacoes) {}
        std::optional<std::string> ler(const std::string&) override { return std::nullopt; }
        void gravar(const std::string&, const std::string&) override {
            ++gravacoes_;
            QEventLoop laco;
            // A zero timer fires once the loop below is running, so the close happens in the
            // middle of the request. The 50 ms timer then ends the loop. The QPointer turns null
            // if the dialog is destroyed, hence the test before using it.
            QTimer::singleShot(0, &laco, [this] {
                if (dialogo_) dialogo_->close();
            });
            QTimer::singleShot(50, &laco, &QEventLoop::quit);
            laco.exec();
            // The text imitates a raw D-Bus message. The loop over the log further down searches
            // for "Object" to make sure it does not reach the person.
            throw escritorio::ErroCofre(
                "Cofre de credenciais do sistema: Object does not exist at path "
                "\"/org/freedesktop/secrets/collection/login\"");
        }
        void apagar(const std::string&) override {}
        QPointer<QWidget> dialogo_;
        int& gravacoes_;
    };
    const fs::path a = pfx(65, "PRIMEIRA EMPRESA LTDA"), b = pfx(66, "SEGUNDA EMPRESA LTDA");
    // Created with new because WA_DeleteOnClose makes Qt delete it; a local object would be
    // deleted twice. The QPointer lets the test see whether it is still alive.
    QPointer<DialogoEmpresas> dialogo = new DialogoEmpresas(pasta_.caminho(), {});
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->show();
    int gravacoes = 0;
    dialogo->definir_cofre(std::make_unique<CofreQueRecusa>(dialogo.data(), gravacoes));
    dialogo->definir_escolha_arquivos([&] {
        return QStringList{QString::fromStdString(a.string()), QString::fromStdString(b.string())};
    });
    dialogo->definir_pergunta_senha([&](const QString&) -> std::optional<std::string> { return material_.senha; });
    dialogo->adicionar_certificados();
    // The close requested during the save must not have destroyed the dialog. This comes before
    // any other use of the pointer.
    ASSERT_FALSE(dialogo.isNull());
    EXPECT_EQ(gravacoes, 1);  // depois da recusa, a memória
    EXPECT_EQ(teste::filho<QTableWidget>(*dialogo, "tabela_empresas")->rowCount(), 2);
    const auto* aviso = teste::filho<QLabel>(*dialogo, "aviso_cofre");
    EXPECT_TRUE(aviso->isVisibleTo(dialogo)) << aviso->text().toStdString();
    const auto linhas = teste::linhas_do_log(teste::filho<QPlainTextEdit>(*dialogo, "log_lote"));
    // Three lines in total: the notice about memory, then one for each of the two companies. The
    // refusal is therefore reported once, not once per file.
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas[0], aviso->text().toStdString());
    EXPECT_NE(linhas[0].find("só na memória, nesta sessão"), std::string::npos) << linhas[0];
    for (const std::string& l : linhas) EXPECT_EQ(l.find("Object"), std::string::npos) << l;
    EXPECT_EQ(linhas[1].rfind("✓ ", 0), 0u) << linhas[1];
    // Sem pedido em andamento, o diálogo fecha.
    dialogo->close();
    // Deletion on close is deferred to the event loop, so the pointer does not become null as soon
    // as close() returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogo.isNull(); }, 60000));
}

// O pedido de senha de verdade numa série de arquivos: o título cabe, e "Cancelar todos" para a série inteira.
TEST_F(DialogoEmpresasTest, CancelarTodosParaASerieDePedidosDeSenha) {
    DialogoEmpresas dialogo(pasta_.caminho(), {});
    const fs::path a = pfx(67, "A LTDA"), b = pfx(68, "B LTDA"), c = pfx(69, "C LTDA");
    dialogo.definir_escolha_arquivos([&] {
        return QStringList{QString::fromStdString(a.string()), QString::fromStdString(b.string()),
                           QString::fromStdString(c.string())};
    });
    int pedidos = 0;
    // The real prompt blocks adicionar_certificados in its own event loop, so the answer has to
    // come from a timer armed beforehand. The function looks for the visible prompt and tries
    // again after 10 ms until it appears. Being a std::function, it can capture itself by
    // reference to reschedule. Once it has answered, it does not run again.
    std::function<void()> responder = [&] {
        QDialog* pedido = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "pedido_senha" && w->isVisible()) pedido = qobject_cast<QDialog*>(w);
        if (pedido == nullptr) {
            QTimer::singleShot(10, responder);
            return;
        }
        ++pedidos;
        // The prompt must be at least 100 pixels wider than the text of its title, measured with
        // its own font.
        EXPECT_GE(pedido->width(), pedido->fontMetrics().horizontalAdvance(pedido->windowTitle()) + 100);
        QTest::mouseClick(teste::filho<QPushButton>(*pedido, "btn_cancelar_todos"), Qt::LeftButton);
    };
    QTimer::singleShot(0, responder);
    dialogo.adicionar_certificados();
    // Three files were chosen, yet one prompt is enough: the button drops the remaining files as
    // well as the current one.
    EXPECT_EQ(pedidos, 1);
    EXPECT_EQ(teste::filho<QTableWidget>(dialogo, "tabela_empresas")->rowCount(), 0);
}

// O inventário mudado por fora (um lote pela linha de comando) aparece quando o diálogo volta a ficar ativo.
TEST_F(DialogoEmpresasTest, VoltarAoDialogoReleOInventario) {
    // This object plays the outside program: it writes the same file that the dialog reads,
    // without telling the dialog.
    escritorio::Inventario inventario(pasta_.caminho() / escritorio::NOME_INVENTARIO);
    std::string senha = material_.senha;
    inventario.colocar(escritorio::empresa_do_certificado(pfx(75, "EMPRESA DE FORA LTDA"), senha));
    inventario.gravar();
    // A second window exists just to take the activation away. The file is changed while the
    // dialog is inactive, so activating it again is what should bring in the new text.
    QWidget outra;
    DialogoEmpresas dialogo(pasta_.caminho(), {});
    dialogo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialogo));
    outra.show();
    outra.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&outra));
    // The pointer is used without a check because company 75 was placed in this same inventory
    // above. The change stays in memory until gravar() below.
    inventario.procurar(teste::cnpj_de_teste(75))->ultimo_lote.texto_antigo =
        "Concluída em 18/12/2026 06:00 (pela linha de comando)";
    inventario.gravar();
    dialogo.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialogo));
    auto* tabela = teste::filho<QTableWidget>(dialogo, "tabela_empresas");
    const std::string esperado = "Concluída em 18/12/2026 06:00 (pela linha de comando)";
    // The rereading may come some time after the activation, so the test waits for the text. The
    // comparison that follows repeats the check so that a failure prints what the cell really had.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabela->item(0, 5)->text().toStdString() == esperado; }, 60000));
    EXPECT_EQ(tabela->item(0, 5)->text().toStdString(), esperado);
}

#ifndef _WIN32
// O certificado A3 (tokens SoftHSM2 de verdade): sem módulo, uma linha; a empresa com o PIN errado não entra (nada
// no cofre nem no inventário, a linha diz o motivo); com o certo, ela aparece com titular e CNPJ, e o inventário tem o
// endereço e o módulo, não o PIN, que fica no cofre sob o CNPJ. O escritório também vem de um token.
TEST_F(DialogoEmpresasTest, EmpresaEEscritorioPorTokenComOPinConferidoUmaVez) {
    if (!teste::softhsm_instalado())
        GTEST_SKIP() << "softhsm2, opensc (pkcs11-tool) ou openssl não instalados: rode scripts/setup";
    teste::preparar_softhsm(pasta_.caminho());
    // Builds the same kind of certificate as pfx(), but returns it in memory, because here the key
    // goes into a token and not into a file.
    const auto par = [&](int ordem, const std::string& nome) {
        teste::DadosCertificado d;
        d.nome_comum = nome + ":" + teste::cnpj_de_teste(ordem);
        d.cnpj_alternativo = teste::cnpj_de_teste(ordem);
        return teste::emitir(material_.ac, d);
    };
    // The two tokens have different PINs, so the later search through the inventory text can tell
    // which of them leaked. A failure to create a token ends the test here.
    ASSERT_NO_THROW(teste::criar_token(pasta_.caminho(), "EMPRESA A3", "4821", par(90, "MERCADO DO TOKEN LTDA"),
                                       "empresa", &material_.ac, "0a01"));
    ASSERT_NO_THROW(teste::criar_token(pasta_.caminho(), "ESCRITORIO A3", "7319", par(91, "CONTABILIDADE CARTAO LTDA"),
                                       "escritorio", &material_.ac, "0b01"));

    // Aberto pela janela: a lista de tokens e o módulo são os dela (primeiro sem módulo nenhum achado).
    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    // Puts the token label in brackets before the summary. The chooser below depends on this form:
    // it looks for "[EMPRESA A3]" in the summary to find the right certificate.
    janela.grupo_fonte->definir_lista_de_tokens([](const std::string& m) {
        std::vector<CertificadoConectado> r;
        for (const auto& c : api::listar_certificados_em_token(m))
            r.push_back({"[" + c.token + "] " + c.identificacao.resumo(), c.uri});
        return r;
    });
    janela.grupo_fonte->definir_modulos([] { return std::vector<ModuloPkcs11>{}; });
    // The dialog side receives ownership of the vault, and the test keeps a plain pointer to look
    // inside. It is filled in when the factory runs, so it is checked after the dialog opens and
    // is good just while the vault lives.
    escritorio::CofreNaMemoria* cofre = nullptr;
    instalar_escritorio(janela, pasta_.caminho(), {}, [&] {
        auto c = std::make_unique<escritorio::CofreNaMemoria>();
        cofre = c.get();
        return c;
    });
    teste::filho<QPushButton>(janela, "btn_empresas")->click();
    auto* aberto = janela.findChild<DialogoEmpresas*>("dialogo_empresas");
    ASSERT_NE(aberto, nullptr);
    ASSERT_NE(cofre, nullptr);
    DialogoEmpresas& dialogo = *aberto;
    // Captured by reference, as is the PIN below: changing these variables before a click is what
    // selects the next token and the next answer.
    std::string procurado;  // o rótulo do token escolhido na lista
    dialogo.definir_escolha_token([&](const std::vector<CertificadoConectado>& lista) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < lista.size(); ++i)
            if (lista[i].resumo.find(procurado) != std::string::npos) return i;
        return std::nullopt;
    });
    std::string pin;
    int pedidos = 0;
    dialogo.definir_pergunta_senha([&](const QString&) -> std::optional<std::string> {
        ++pedidos;
        return pin;
    });
    const fs::path arquivo = pasta_.caminho() / escritorio::NOME_INVENTARIO;
    const auto log = [&] { return teste::filho<QPlainTextEdit>(dialogo, "log_lote")->toPlainText().toStdString(); };
    auto* tabela = teste::filho<QTableWidget>(dialogo, "tabela_empresas");

    teste::filho<QPushButton>(dialogo, "btn_token_empresa")->click();
    EXPECT_NE(log().find("Nenhum módulo PKCS#11"), std::string::npos) << log();

    // The list of modules is replaced with the dialog already open. The next click has to see it,
    // so the dialog must ask for the modules at that moment and not keep the earlier empty list.
    janela.grupo_fonte->definir_modulos([] { return std::vector<ModuloPkcs11>{{teste::MODULO_SOFTHSM, "SoftHSM2"}}; });
    procurado = "[EMPRESA A3]";
    pin = "0000";
    teste::filho<QPushButton>(dialogo, "btn_token_empresa")->click();
    // A wrong PIN is not asked for again, unlike the password of a file, since tokens commonly
    // lock after a few failures.
    EXPECT_EQ(pedidos, 1);  // uma tentativa só
    EXPECT_NE(log().find("❌ [EMPRESA A3]"), std::string::npos) << log();
    EXPECT_NE(log().find("PIN"), std::string::npos) << log();
    EXPECT_EQ(tabela->rowCount(), 0);
    // The refused attempt must leave no trace: no row, no inventory file and no PIN in the vault.
    // The PIN has to be confirmed against the token before anything is saved.
    EXPECT_FALSE(fs::exists(arquivo));
    EXPECT_FALSE(cofre->ler(teste::cnpj_de_teste(90)).has_value());

    pin = "4821";
    teste::filho<QPushButton>(dialogo, "btn_token_empresa")->click();
    // The total covers both attempts: one for the wrong PIN and one for the right one. A second
    // confirmation would make it 3.
    EXPECT_EQ(pedidos, 2);
    ASSERT_EQ(tabela->rowCount(), 1);
    EXPECT_EQ(tabela->item(0, 0)->text().toStdString(), api::formatar_cnpj(teste::cnpj_de_teste(90)));
    EXPECT_EQ(tabela->item(0, 1)->text().toStdString(), "MERCADO DO TOKEN LTDA");
    EXPECT_TRUE(tabela->item(0, 2)->text().startsWith("próprio · válido até"))
        << tabela->item(0, 2)->text().toStdString();
    EXPECT_EQ(cofre->ler(teste::cnpj_de_teste(90)), std::optional<std::string>("4821"));

    procurado = "[ESCRITORIO A3]";
    pin = "7319";
    teste::filho<QPushButton>(dialogo, "btn_token_escritorio")->click();
    EXPECT_TRUE(teste::filho<QLabel>(dialogo, "rotulo_escritorio")->text().contains("CONTABILIDADE CARTAO LTDA"));
    // The PIN of the office has its own fixed key in the vault, while the one of a company is kept
    // under its CNPJ.
    EXPECT_EQ(cofre->ler(escritorio::CHAVE_COFRE_ESCRITORIO), std::optional<std::string>("7319"));

    // Reads the raw text of the file, so a PIN would be found in whatever field it had been
    // written.
    const std::string gravado = teste::ler_arquivo(arquivo);
    EXPECT_NE(gravado.find("pkcs11:"), std::string::npos) << gravado;
    EXPECT_NE(gravado.find(teste::MODULO_SOFTHSM), std::string::npos) << gravado;
    EXPECT_EQ(gravado.find("4821"), std::string::npos) << gravado;
    EXPECT_EQ(gravado.find("7319"), std::string::npos) << gravado;
    // Relido, como o lote o lê: a empresa e o escritório abrem pelo token.
    const escritorio::Inventario relido(arquivo);
    ASSERT_EQ(relido.empresas().size(), 1u);
    EXPECT_EQ(relido.empresas()[0].fonte().tipo, api::FonteCertificado::Tipo::token);
    EXPECT_EQ(relido.empresas()[0].fonte().modulo, teste::MODULO_SOFTHSM);
    ASSERT_TRUE(relido.escritorio().has_value());
    EXPECT_EQ(relido.escritorio()->fonte().tipo, api::FonteCertificado::Tipo::token);
    // The variable belongs to the whole process and the folder ends with this test, so a later
    // test must not inherit the configuration.
    unsetenv("SOFTHSM2_CONF");
}
#endif

// Installing the office in the window must add the button and, with no click, warn in the window's
// own log about a saved certificate close to its end.
TEST_F(DialogoEmpresasTest, JanelaGanhaOBotaoENomeiaOCertificadoQueVence) {
    escritorio::Inventario inventario(pasta_.caminho() / escritorio::NOME_INVENTARIO);
    std::string senha = material_.senha;
    inventario.colocar(
        escritorio::empresa_do_certificado(pfx(62, "FARMACIA BOA SAUDE LTDA", 12L * 24 * 3600 + 600), senha));
    // The file has to be complete before instalar_escritorio, because the log is read right after
    // it, with no wait for events.
    inventario.gravar();
    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    instalar_escritorio(janela, pasta_.caminho(), {});
    EXPECT_NE(janela.findChild<QPushButton*>("btn_empresas"), nullptr);
    const auto linhas = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal"));
    bool nomeado = false;
    // The name and the days left must be in the same line; found in separate lines, they would not
    // tell the person which certificate is ending.
    for (const auto& l : linhas)
        nomeado |=
            l.find("FARMACIA BOA SAUDE LTDA") != std::string::npos && l.find("vence em 12 dias") != std::string::npos;
    EXPECT_TRUE(nomeado);
}

}  // namespace
}  // namespace quorvex
