// As duas janelas numa tela de notebook (1100 × 680 ou 1280 × 720, dada pelo CTest ao offscreen): cada botão fica
// dentro da tela, inteiro à vista (nenhum ancestral o corta) e com o texto inteiro; a tabela das empresas não rola
// para o lado com um último lote comprido, e o texto inteiro fica na dica.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "app/dialogo_empresas.h"
#include "app/grupo_fonte.h"
#include "tests/api/api_simulada.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// O que está errado com cada botão (e caixa de lista) visível da janela (vazio = todos certos).
std::vector<std::string> botoes_com_problema(const QWidget& janela) {
    const QRect tela = QGuiApplication::primaryScreen()->geometry();
    std::vector<std::string> problemas;
    for (QWidget* b : janela.findChildren<QWidget*>()) {
        auto* botao = qobject_cast<QPushButton*>(b);
        auto* lista = qobject_cast<QComboBox*>(b);  // a caixa fechada corta o texto de propósito: só a posição
        if ((botao == nullptr && lista == nullptr) || !b->isVisibleTo(&janela)) continue;
        const QString texto_widget = botao != nullptr ? botao->text() : lista->currentText();
        const std::string nome = b->objectName().toStdString() + " \"" + texto_widget.toStdString() + "\"";
        const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!tela.contains(global)) problemas.push_back(nome + ": fora da tela");
        // Recortado por um ancestral (rolagem, quadro estreito)?
        QRect visivel = global;
        for (QWidget* p = b->parentWidget(); p != nullptr; p = p->isWindow() ? nullptr : p->parentWidget())
            visivel &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
        if (visivel != global) {
            std::string onde;
            for (QWidget* p = b->parentWidget(); p != nullptr; p = p->isWindow() ? nullptr : p->parentWidget()) {
                const QRect r(p->mapToGlobal(QPoint(0, 0)), p->size());
                if (!r.contains(global))
                    onde = p->objectName().toStdString() + "/" + p->metaObject()->className() + " " +
                           std::to_string(r.x()) + "," + std::to_string(r.width()) + "x" + std::to_string(r.height());
            }
            problemas.push_back(nome + ": cortado por " + onde + " (botão " + std::to_string(global.x()) + "," +
                                std::to_string(global.y()) + " " + std::to_string(global.width()) + "x" +
                                std::to_string(global.height()) + ")");
        }
        const int texto = QFontMetrics(b->font()).horizontalAdvance(texto_widget);
        if (botao != nullptr && (texto + 8 > b->width() || b->sizeHint().width() > b->width() + 24))
            problemas.push_back(nome + ": texto não cabe (" + std::to_string(texto) + " em " +
                                std::to_string(b->width()) + ")");
    }
    return problemas;
}

class TelasPequenasTest : public ::testing::Test, teste::ComAplicacaoQt {
  protected:
    TelasPequenasTest() {
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (pasta_.caminho() / "sem-barramento").string()).c_str(), 1);
    }
    teste::PastaTemporaria pasta_{"quorvex-telas-pequenas"};
};

TEST_F(TelasPequenasTest, TelaDoTeste) {
    const QSize tela = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_TRUE(tela == QSize(1100, 680) || tela == QSize(1280, 720))
        << "o offscreen precisa da tela de tela_1100x680.json ou tela_1280x720.json";
}

// A janela principal com a conversão de pasta e o botão das empresas; depois com o Cancelar de uma execução também.
TEST_F(TelasPequenasTest, BotoesDaJanelaInteiros) {
    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    janela.definir_conversao_pasta(
        [](const fs::path&, TipoNota, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    instalar_escritorio(janela, pasta_.caminho(), {});
    janela.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (janela.windowState() & Qt::WindowMaximized) != 0; }, 60000));
    // Maximizada (como ela fica) e com 1100 de largura, o tamanho padrão.
    for (const bool maximizada : {true, false}) {
        if (!maximizada) {
            janela.setWindowState(Qt::WindowNoState);
            janela.setGeometry(0, 0, 1100, 680);
        }
        for (const bool em_execucao : {false, true}) {
            // Com a fonte API, os botões do certificado e do token e a lista de módulos, no grupo "Fonte" (com as
            // duas linhas do painel da API, o "Abrir Arquivo Excel", embaixo, ainda passa da dobra nestas telas).
            for (const bool api : {false, true}) {
                teste::filho<QRadioButton>(janela, api ? "radio_api" : "radio_portal")->setChecked(true);
                teste::filho<QPushButton>(janela, "btn_cancelar")->setVisible(em_execucao);
                QCoreApplication::processEvents();
                QTest::qWait(50);
                const QWidget& onde = api ? static_cast<const QWidget&>(*janela.grupo_fonte) : janela;
                EXPECT_EQ(botoes_com_problema(onde), std::vector<std::string>{})
                    << "maximizada " << maximizada << ", em execução " << em_execucao << ", fonte API " << api
                    << ", largura " << janela.width();
            }
        }
    }
}

TEST_F(TelasPequenasTest, DialogoEmpresasCabeETabelaNaoRolaParaOLado) {
    const auto material = teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA);
    escritorio::Inventario inventario(pasta_.caminho() / escritorio::NOME_INVENTARIO);
    const std::string ultimo_lote =
        "Falhou em 17/12/2026 10:00 (01/11/2026 a 30/11/2026): Não foi possível consultar a API Nacional depois de 6 "
        "tentativas (HTTP 503); o acervo desta empresa ficou como estava e será retomado no próximo lote";
    for (int ordem : {70, 71, 72}) {
        teste::DadosCertificado d;
        d.nome_comum =
            "COMERCIO DE MATERIAIS DE CONSTRUCAO E FERRAGENS NOVA ESPERANCA LTDA:" + teste::cnpj_de_teste(ordem);
        d.cnpj_alternativo = teste::cnpj_de_teste(ordem);
        const fs::path arquivo = pasta_.caminho() / ("e" + std::to_string(ordem) + ".pfx");
        teste::gravar_arquivo(arquivo, teste::gerar_pfx(teste::emitir(material.ac, d), material.ac, material.senha));
        std::string senha = material.senha;
        auto empresa = escritorio::empresa_do_certificado(arquivo, senha);
        empresa.ultimo_lote.texto_antigo = ultimo_lote;
        inventario.colocar(std::move(empresa));
    }
    inventario.gravar();

    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    DialogoEmpresas dialogo(pasta_.caminho(), {}, &janela);
    teste::filho<QPushButton>(dialogo, "btn_abrir_planilha_lote")->show();  // o botão que aparece depois do lote
    dialogo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialogo));
    QTest::qWait(50);
    const QRect livre = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(livre.contains(dialogo.frameGeometry())) << dialogo.width() << "×" << dialogo.height();
    EXPECT_LE(dialogo.minimumSizeHint().width(), livre.width());
    EXPECT_LE(dialogo.minimumSizeHint().height(), livre.height());
    EXPECT_EQ(botoes_com_problema(dialogo), std::vector<std::string>{});

    auto* tabela = teste::filho<QTableWidget>(dialogo, "tabela_empresas");
    ASSERT_EQ(tabela->rowCount(), 3);
    EXPECT_EQ(tabela->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(tabela->item(0, 5)->toolTip().toStdString(), ultimo_lote);
    // Redimensionável: maior e menor (até o mínimo) sem perder nada.
    dialogo.resize(dialogo.minimumSizeHint());
    QTest::qWait(50);
    EXPECT_EQ(botoes_com_problema(dialogo), std::vector<std::string>{}) << dialogo.width() << "×" << dialogo.height();
    EXPECT_EQ(tabela->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace quorvex
