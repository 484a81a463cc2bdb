// Janela principal: geometria inicial, terminal, troca dos botões de resultado e os dois botões de abrir.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/abrir_no_sistema.h"
#include "app/quorvex_gui.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::linhas_depois;
using teste::linhas_do_log;

FuncaoExecucao execucao_nunca_chamada() {
    return [](const PedidoExecucao&, Registro&, const Cancelamento&) -> RelatorioExecucao {
        ADD_FAILURE() << "a execução não deveria ser chamada";
        return {};
    };
}

class JanelaTest : public ::testing::Test, teste::ComAplicacaoQt {
  protected:
    JanelaTest() : janela_(execucao_nunca_chamada()) {
        janela_.definir_abridor([this](const fs::path& caminho) {
            abertos_.push_back(caminho);
            return sistema_abre_;
        });
        janela_.definir_pasta_base(base_.caminho());  // sem PDFs nem xml/ de outras execuções
    }
    std::size_t linhas_antes() const {
        return linhas_do_log(teste::filho<QPlainTextEdit>(janela_, "log_terminal")).size();
    }

    teste::PastaTemporaria base_;
    QuorvexApp janela_;
    std::vector<fs::path> abertos_;
    bool sistema_abre_ = true;
};

struct CasoTela {
    int largura_tela;
    int altura_tela;
    GeometriaJanela esperada;
};

TEST(GeometriaJanelaTest, TamanhoECentroParaCadaTela) {
    const CasoTela casos[] = {
        {1920, 1080, {1100, 680, 410, 200}}, {800, 600, {750, 600, 25, 0}}, {640, 480, {750, 600, -55, -60}},
        {639, 480, {750, 600, -56, -60}},  // metade arredondada para baixo, não em direção ao zero
        {1000, 700, {850, 630, 75, 35}},
    };
    for (const CasoTela& caso : casos) {
        const GeometriaJanela g = calcular_geometria_janela(caso.largura_tela, caso.altura_tela);
        EXPECT_EQ(g, caso.esperada) << caso.largura_tela << "x" << caso.altura_tela << " -> " << g.largura << "x"
                                    << g.altura << " em " << g.esquerda << "," << g.topo;
    }
}

TEST_F(JanelaTest, EstadoInicial) {
    EXPECT_EQ(janela_.windowTitle().toStdString(), "Quorvex - Gestão de Notas Fiscais");
    EXPECT_EQ(janela_.minimumSize(), QSize(750, 600));
    EXPECT_EQ(linhas_do_log(teste::filho<QPlainTextEdit>(janela_, "log_terminal")),
              (std::vector<std::string>{"✓ Sistema iniciado e pronto para uso",
                                        "📌 Selecione o período e o tipo de nota para começar", std::string(60, '=')}));
    EXPECT_EQ(janela_.tipo_nota_var, TipoNota::emitidas);
    EXPECT_TRUE(teste::filho<QRadioButton>(janela_, "radio_emitidas")->isChecked());
    EXPECT_FALSE(janela_.apenas_xml_var);
    EXPECT_FALSE(janela_.caminho_excel.has_value());
    EXPECT_FALSE(teste::filho<QPushButton>(janela_, "btn_abrir_excel")->isHidden());
    EXPECT_TRUE(teste::filho<QPushButton>(janela_, "btn_abrir_pasta")->isHidden());
    EXPECT_EQ(teste::filho<QDateEdit>(janela_, "data_inicio")->date(), QDate::currentDate());
    EXPECT_EQ(teste::filho<QDateEdit>(janela_, "data_fim")->date(), QDate::currentDate());
    EXPECT_EQ(teste::filho<QDateEdit>(janela_, "data_inicio")->displayFormat(), "dd/MM/yyyy");
    EXPECT_EQ(teste::filho<QDateEdit>(janela_, "data_inicio")->calendarWidget()->firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(teste::filho<QDateEdit>(janela_, "data_inicio")->calendarWidget()->locale().name(), "pt_BR");
    EXPECT_FALSE(janela_.danfse_var);
    EXPECT_TRUE(teste::filho<QPushButton>(janela_, "btn_abrir_danfse")->isHidden());
    EXPECT_FALSE(teste::filho<QCheckBox>(janela_, "checkbox_danfse")->isChecked());
    EXPECT_EQ(janela_.criterio_var, CriterioPeriodo::emissao);
    // Sem a conversão de pasta ligada, o botão dela não aparece.
    EXPECT_TRUE(teste::filho<QPushButton>(janela_, "btn_converter_pasta")->isHidden());
}

// Os textos de cada botão e caixa, achados pelo nome de objeto com que a janela os usa.
TEST_F(JanelaTest, TextosDosBotoesEDasCaixas) {
    const std::pair<const char*, const char*> botoes[] = {
        {"btn_download", "⬇️  Iniciar Download das NFS-e"},
        {"btn_abrir_pasta", "📁  Abrir Pasta XML"},
        {"btn_abrir_excel", "📊  Abrir Arquivo Excel"},
        {"btn_abrir_danfse", "📄 Abrir Pasta DANFSe"},
        {"btn_converter_pasta", "📂 Converter XMLs de uma pasta…"},
    };
    for (const auto& [nome, texto] : botoes)
        EXPECT_EQ(teste::filho<QPushButton>(janela_, nome)->text().toStdString(), texto) << nome;
    const std::pair<const char*, const char*> caixas[] = {
        {"checkbox_apenas_xml", "📄 Apenas baixar XMLs (sem conversão automática para Excel)"},
        {"checkbox_danfse", "📄 Gerar DANFSe (PDF) de cada nota"},
    };
    for (const auto& [nome, texto] : caixas)
        EXPECT_EQ(teste::filho<QCheckBox>(janela_, nome)->text().toStdString(), texto) << nome;
}

TEST_F(JanelaTest, CarimboDeHoraEQuebraDeLinhaNoInicio) {
    const QRegularExpression carimbo("^\\[\\d{2}:\\d{2}:\\d{2}\\] $");
    QTextBlock ultimo;

    janela_.adicionar_log("mensagem simples");
    ultimo = teste::filho<QPlainTextEdit>(janela_, "log_terminal")->document()->lastBlock();
    ASSERT_TRUE(QRegularExpression("^\\[\\d{2}:\\d{2}:\\d{2}\\] mensagem simples$").match(ultimo.text()).hasMatch())
        << ultimo.text().toStdString();

    // Uma mensagem que começa com quebra de linha: o carimbo sozinho numa linha, o texto na seguinte.
    janela_.adicionar_log("\n📊 Resumo");
    ultimo = teste::filho<QPlainTextEdit>(janela_, "log_terminal")->document()->lastBlock();
    EXPECT_EQ(ultimo.text().toStdString(), "📊 Resumo");
    EXPECT_TRUE(carimbo.match(ultimo.previous().text()).hasMatch()) << ultimo.previous().text().toStdString();

    // Várias linhas: só a primeira leva o carimbo.
    janela_.adicionar_log("primeira\nsegunda");
    ultimo = teste::filho<QPlainTextEdit>(janela_, "log_terminal")->document()->lastBlock();
    EXPECT_EQ(ultimo.text().toStdString(), "segunda");
    EXPECT_TRUE(ultimo.previous().text().endsWith("] primeira"));
}

TEST_F(JanelaTest, TerminalGuardaCemMilLinhas) {
    const int antes = teste::filho<QPlainTextEdit>(janela_, "log_terminal")->document()->blockCount();
    for (int i = 0; i < 100000; ++i) janela_.adicionar_log("linha " + std::to_string(i));
    const QTextDocument* documento = teste::filho<QPlainTextEdit>(janela_, "log_terminal")->document();
    EXPECT_EQ(documento->blockCount(), antes + 100000);
    EXPECT_EQ(documento->firstBlock().text().toStdString().substr(11), "✓ Sistema iniciado e pronto para uso");
    EXPECT_TRUE(documento->lastBlock().text().endsWith("] linha 99999"));
    // O fim continua à vista.
    const QScrollBar* barra = teste::filho<QPlainTextEdit>(janela_, "log_terminal")->verticalScrollBar();
    EXPECT_GT(barra->maximum(), 0);
    EXPECT_EQ(barra->value(), barra->maximum());
}

TEST_F(JanelaTest, MarcarEDesmarcarApenasXmlTrocaOsBotoes) {
    const std::size_t antes = linhas_antes();
    teste::filho<QCheckBox>(janela_, "checkbox_apenas_xml")->click();
    EXPECT_TRUE(janela_.apenas_xml_var);
    EXPECT_TRUE(teste::filho<QPushButton>(janela_, "btn_abrir_excel")->isHidden());
    EXPECT_FALSE(teste::filho<QPushButton>(janela_, "btn_abrir_pasta")->isHidden());

    teste::filho<QCheckBox>(janela_, "checkbox_apenas_xml")->click();
    EXPECT_FALSE(janela_.apenas_xml_var);
    EXPECT_FALSE(teste::filho<QPushButton>(janela_, "btn_abrir_excel")->isHidden());
    EXPECT_TRUE(teste::filho<QPushButton>(janela_, "btn_abrir_pasta")->isHidden());

    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes),
              (std::vector<std::string>{"📌 Modo: Baixar apenas XMLs (sem conversão)",
                                        "📌 Modo: Baixar XMLs e converter para Excel"}));
}

TEST_F(JanelaTest, EscolherTipoEDatasNaoRegistraNada) {
    const std::size_t antes = linhas_antes();
    teste::filho<QRadioButton>(janela_, "radio_recebidas")->click();
    EXPECT_EQ(janela_.tipo_nota_var, TipoNota::recebidas);
    teste::filho<QRadioButton>(janela_, "radio_emitidas")->click();
    EXPECT_EQ(janela_.tipo_nota_var, TipoNota::emitidas);
    teste::filho<QDateEdit>(janela_, "data_inicio")->setDate(QDate(2025, 1, 1));
    EXPECT_TRUE(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes).empty());
}

TEST_F(JanelaTest, PeriodoValido) {
    teste::filho<QDateEdit>(janela_, "data_inicio")->setDate(QDate(2025, 3, 10));
    teste::filho<QDateEdit>(janela_, "data_fim")->setDate(QDate(2025, 3, 10));
    EXPECT_TRUE(janela_.validar_inputs());
    const std::size_t antes = linhas_antes();
    teste::filho<QDateEdit>(janela_, "data_inicio")->setDate(QDate(2025, 3, 11));
    EXPECT_FALSE(janela_.validar_inputs());
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes),
              std::vector<std::string>{"❌ Erro: Data inicial não pode ser maior que data final!"});
}

TEST_F(JanelaTest, AbrirExcelSoComPlanilhaDestaExecucao) {
    teste::PastaTemporaria pasta;
    const fs::path planilha = pasta.caminho() / "notas_fiscais.xlsx";
    teste::gravar_arquivo(planilha, "PK");
    const std::size_t antes = linhas_antes();

    // Sem conversão nesta execução: aviso, mesmo com uma planilha antiga na pasta.
    teste::filho<QPushButton>(janela_, "btn_abrir_excel")->click();
    // Planilha registrada e depois apagada: o mesmo aviso.
    janela_.caminho_excel = pasta.caminho() / "apagada.xlsx";
    teste::filho<QPushButton>(janela_, "btn_abrir_excel")->click();
    EXPECT_TRUE(abertos_.empty());

    janela_.caminho_excel = planilha;
    teste::filho<QPushButton>(janela_, "btn_abrir_excel")->click();
    EXPECT_EQ(abertos_, std::vector<fs::path>{planilha});
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes),
              (std::vector<std::string>{"⚠️ Arquivo Excel não encontrado!",
                                        "⚠️ Arquivo Excel não encontrado!", "✓ Abrindo arquivo Excel..."}));
}

TEST_F(JanelaTest, AbrirPastaXmlCriaAPastaEAbre) {
    teste::PastaTemporaria base;
    janela_.definir_pasta_base(base.caminho());
    const std::size_t antes = linhas_antes();
    janela_.abrir_pasta_xml();
    EXPECT_TRUE(fs::is_directory(base.caminho() / "xml"));
    EXPECT_EQ(abertos_, std::vector<fs::path>{base.caminho() / "xml"});
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes),
              std::vector<std::string>{"📁 Abrindo pasta XML..."});
}

// O sistema sem programa para abrir o arquivo: o terminal diz isso, no lugar de "Abrindo".
TEST_F(JanelaTest, SistemaQueNaoConsegueAbrirDizNoTerminal) {
    teste::PastaTemporaria base;
    const fs::path planilha = base.caminho() / "notas_fiscais.xlsx";
    teste::gravar_arquivo(planilha, "PK");
    janela_.definir_pasta_base(base.caminho());
    janela_.caminho_excel = planilha;
    sistema_abre_ = false;
    const std::size_t antes = linhas_antes();
    janela_.abrir_excel();
    janela_.abrir_pasta_xml();
    EXPECT_EQ(abertos_, (std::vector<fs::path>{planilha, base.caminho() / "xml"}));
    const auto linhas = linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].rfind("⚠️ O sistema não conseguiu abrir " + planilha.string(), 0), 0u) << linhas[0];
    EXPECT_EQ(linhas[1].rfind("⚠️ O sistema não conseguiu abrir " + (base.caminho() / "xml").string(), 0), 0u)
        << linhas[1];
}

TEST_F(JanelaTest, AbrirPastaXmlQuandoXmlEUmArquivo) {
    teste::PastaTemporaria base;
    teste::gravar_arquivo(base.caminho() / "xml", "não é pasta");
    janela_.definir_pasta_base(base.caminho());
    const std::size_t antes = linhas_antes();
    janela_.abrir_pasta_xml();
    EXPECT_TRUE(abertos_.empty());
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes),
              std::vector<std::string>{"⚠️ Pasta XML não encontrada! Ela será criada no primeiro download."});
}

// A criação da pasta falha: nada é aberto, e o terminal diz por quê.
TEST_F(JanelaTest, AbrirPastaXmlSemPoderCriarDizPorQue) {
    teste::PastaTemporaria base;
    teste::gravar_arquivo(base.caminho() / "arquivo", "x");
    janela_.definir_pasta_base(base.caminho() / "arquivo" / "sub");  // pai é um arquivo: a criação falha
    const std::size_t antes = linhas_antes();
    janela_.abrir_pasta_xml();
    EXPECT_TRUE(abertos_.empty());
    const auto linhas = linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].rfind("⚠️ Não foi possível criar a pasta XML: ", 0), 0u) << linhas[0];
}

TEST_F(JanelaTest, CaixaDoDanfseDefineAEscolha) {
    const std::size_t antes = linhas_antes();
    teste::filho<QCheckBox>(janela_, "checkbox_danfse")->click();
    EXPECT_TRUE(janela_.danfse_var);
    teste::filho<QCheckBox>(janela_, "checkbox_danfse")->click();
    EXPECT_FALSE(janela_.danfse_var);
    EXPECT_TRUE(teste::filho<QPushButton>(janela_, "btn_abrir_danfse")->isHidden());
    EXPECT_TRUE(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes).empty());
}

// O critério do período só é escolhido com a fonte API; com o portal fica à vista, desabilitado.
TEST_F(JanelaTest, CriterioDoPeriodoSoComAFonteApi) {
    auto* criterio = teste::filho<QComboBox>(janela_, "combo_criterio");
    ASSERT_EQ(criterio->count(), 2);
    EXPECT_EQ(criterio->itemText(0).toStdString(), "Data de emissão");
    EXPECT_EQ(criterio->itemText(1).toStdString(), "Competência");
    EXPECT_FALSE(criterio->isEnabled());
    EXPECT_FALSE(criterio->isHidden());

    teste::filho<QRadioButton>(janela_, "radio_api")->click();
    EXPECT_TRUE(criterio->isEnabled());
    criterio->setCurrentIndex(1);
    EXPECT_EQ(janela_.criterio_var, CriterioPeriodo::competencia);
    criterio->setCurrentIndex(0);
    EXPECT_EQ(janela_.criterio_var, CriterioPeriodo::emissao);

    teste::filho<QRadioButton>(janela_, "radio_portal")->click();
    EXPECT_FALSE(criterio->isEnabled());
}

struct CasoPastaDanfse {
    const char* nome;
    std::vector<const char*> arquivos;  // dentro de danfse/; vazio = a pasta não existe
    bool botao_visivel;
};

// O botão da pasta DANFSe aparece quando a pasta do programa já tem PDFs.
TEST_F(JanelaTest, BotaoDanfseConformeAPastaTemPdfs) {
    const CasoPastaDanfse casos[] = {
        {"sem pasta", {}, false},
        {"só outros arquivos", {"leia-me.txt", "nota.xml"}, false},
        {"com PDF", {"35250112345678000195000000000000001.pdf"}, true},
        {"com PDF em maiúsculas", {"NOTA.PDF"}, true},
    };
    for (const CasoPastaDanfse& caso : casos) {
        teste::PastaTemporaria base;
        if (!caso.arquivos.empty()) fs::create_directories(base.caminho() / "danfse");
        for (const char* arquivo : caso.arquivos) teste::gravar_arquivo(base.caminho() / "danfse" / arquivo, "%PDF");
        janela_.definir_pasta_base(base.caminho());
        EXPECT_EQ(!teste::filho<QPushButton>(janela_, "btn_abrir_danfse")->isHidden(), caso.botao_visivel) << caso.nome;
    }
}

TEST_F(JanelaTest, AbrirPastaDanfseAbreADoPrograma) {
    teste::PastaTemporaria base;
    fs::create_directories(base.caminho() / "danfse");
    teste::gravar_arquivo(base.caminho() / "danfse" / "nota.pdf", "%PDF");
    janela_.definir_pasta_base(base.caminho());
    const std::size_t antes = linhas_antes();
    teste::filho<QPushButton>(janela_, "btn_abrir_danfse")->click();
    EXPECT_EQ(abertos_, std::vector<fs::path>{base.caminho() / "danfse"});
    EXPECT_EQ(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes),
              std::vector<std::string>{"📄 Abrindo pasta DANFSe..."});
}

TEST_F(JanelaTest, BotaoDeConversaoDePastaSoComAFuncao) {
    janela_.definir_conversao_pasta(
        [](const fs::path&, TipoNota, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    EXPECT_FALSE(teste::filho<QPushButton>(janela_, "btn_converter_pasta")->isHidden());
    janela_.definir_conversao_pasta({});
    EXPECT_TRUE(teste::filho<QPushButton>(janela_, "btn_converter_pasta")->isHidden());
}

struct CasoDigitacao {
    const char* nome;
    bool clicar_no_dia;  // senão, seleciona o texto todo
    const char* digitado;
    QDate esperada;
};

// Digitar a data: clicando no dia e digitando só os números, ou selecionando tudo e digitando com ou sem as barras.
TEST_F(JanelaTest, DigitarADataNoCampo) {
    const CasoDigitacao casos[] = {
        {"clique no dia, só números", true, "01012025", QDate(2025, 1, 1)},
        {"clique no dia, com barras", true, "03/02/2025", QDate(2025, 2, 3)},
        {"tudo selecionado, com barras", false, "05/01/2025", QDate(2025, 1, 5)},
        {"tudo selecionado, só números", false, "28022024", QDate(2024, 2, 28)},
    };
    janela_.show();
    auto* campo = teste::filho<QDateEdit>(janela_, "data_inicio");
    auto* texto = campo->findChild<QLineEdit*>();
    ASSERT_NE(texto, nullptr);
    for (const CasoDigitacao& caso : casos) {
        SCOPED_TRACE(caso.nome);
        campo->setDate(QDate(2024, 6, 15));
        campo->setFocus();
        if (caso.clicar_no_dia) {
            // No meio do primeiro algarismo do dia.
            const int x = texto->textMargins().left() + 2 + texto->fontMetrics().horizontalAdvance("1") / 2;
            QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(x, texto->height() / 2));
        } else {
            texto->selectAll();
        }
        QTest::keyClicks(campo, caso.digitado);
        EXPECT_EQ(campo->date(), caso.esperada) << campo->text().toStdString();
    }
}

// Os diálogos do próprio Qt falam português (traduções do Qt carregadas por preparar_aplicacao).
TEST_F(JanelaTest, DialogosDoQtEmPortugues) {
    QFileDialog dialogo(&janela_);
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setFileMode(QFileDialog::Directory);
    EXPECT_EQ(teste::filho<QLabel>(dialogo, "lookInLabel")->text().toStdString(), "Procurar em:");
    const auto* botoes = dialogo.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(botoes, nullptr);
    EXPECT_EQ(botoes->button(QDialogButtonBox::Cancel)->text().remove('&').toStdString(), "Cancelar");
}

// A escolha da pasta a converter abre na última pasta usada.
TEST_F(JanelaTest, EscolhaDaPastaAbreNaUltimaUsada) {
    teste::PastaTemporaria escolhida;
    janela_.definir_conversao_pasta(
        [](const fs::path&, TipoNota, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    janela_.definir_escolha_pasta([&]() -> std::optional<fs::path> { return escolhida.caminho(); });
    teste::filho<QPushButton>(janela_, "btn_converter_pasta")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!janela_.em_execucao(), 60000);

    // Agora o diálogo de verdade: anota a pasta em que abriu e desiste.
    janela_.definir_escolha_pasta({});
    QString aberta;
    QTimer::singleShot(0, &janela_, [&] {
        auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialogo == nullptr) return;
        aberta = dialogo->directory().absolutePath();
        dialogo->reject();
    });
    teste::filho<QPushButton>(janela_, "btn_converter_pasta")->click();
    EXPECT_EQ(aberta.toStdString(), fs::canonical(escolhida.caminho()).string());
}

// O xdg-open que sai com erro (nenhum programa para o tipo) vira false, para a janela dizer isso; o que sai bem, true.
TEST(AbrirNoSistema, ErroDoXdgOpenChegaAQuemAbre) {
    teste::PastaTemporaria pasta;
    const std::string caminho_antigo = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (pasta.caminho().string() + ":" + caminho_antigo).c_str(), 1);
    for (const auto& [codigo, esperado] : {std::pair{3, false}, std::pair{0, true}}) {
        const fs::path script = pasta.caminho() / "xdg-open";
        teste::gravar_arquivo(script, "#!/bin/sh\nexit " + std::to_string(codigo) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        EXPECT_EQ(abrir_no_sistema(pasta.caminho()), esperado) << "xdg-open saindo com " << codigo;
    }
    ::setenv("PATH", caminho_antigo.c_str(), 1);
}

}  // namespace
}  // namespace quorvex
