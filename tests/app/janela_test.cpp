// Janela principal: geometria inicial, terminal, troca dos botões de resultado e os dois botões de abrir.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <filesystem>
#include <vector>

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
    }
    std::size_t linhas_antes() const {
        return linhas_do_log(teste::filho<QPlainTextEdit>(janela_, "log_terminal")).size();
    }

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
    // Cada widget do estado tem o nome pelo qual a janela o usa.
    EXPECT_EQ(janela_.findChild<QPushButton*>("btn_download"), teste::filho<QPushButton>(janela_, "btn_download"));
    EXPECT_EQ(janela_.findChild<QCheckBox*>("checkbox_apenas_xml"),
              teste::filho<QCheckBox>(janela_, "checkbox_apenas_xml"));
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

TEST_F(JanelaTest, SistemaQueNaoConsegueAbrirNaoGeraLinha) {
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
    EXPECT_TRUE(linhas_depois(teste::filho<QPlainTextEdit>(janela_, "log_terminal"), antes).empty());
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

}  // namespace
}  // namespace quorvex
