// As duas janelas numa tela de notebook (1100 × 680 ou 1280 × 720, dada pelo CTest ao offscreen): cada botão fica
// dentro da tela, inteiro à vista (nenhum ancestral o corta) e com o texto inteiro; na janela principal, também cada
// rótulo, opção, campo, o terminal e o andamento, com as duas fontes; a tabela das empresas não rola para o lado com
// um último lote comprido, e o texto inteiro fica na dica.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <chrono>

#include "app/dialogo_empresas.h"
#include "app/grupo_fonte.h"
#include "tests/api/api_simulada.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Onde o widget está na tela e o que dele fica à vista (a interseção com cada ancestral até a janela).
struct PosicaoNaTela {
    QRect global;
    QRect visivel;
};
PosicaoNaTela posicao(const QWidget& w) {
    PosicaoNaTela p{QRect(w.mapToGlobal(QPoint(0, 0)), w.size()), {}};
    p.visivel = p.global;
    for (QWidget* a = w.parentWidget(); a != nullptr; a = a->isWindow() ? nullptr : a->parentWidget())
        p.visivel &= QRect(a->mapToGlobal(QPoint(0, 0)), a->size());
    return p;
}

std::string descrever(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// O problema de posição do widget: fora da tela, ou cortado por um ancestral (rolagem, quadro estreito); vazio = certo.
std::string problema_de_posicao(const QWidget& w) {
    const QRect tela = QGuiApplication::primaryScreen()->geometry();
    const PosicaoNaTela p = posicao(w);
    if (!tela.contains(p.global)) return "fora da tela (" + descrever(p.global) + ")";
    if (p.visivel == p.global) return {};
    std::string onde;
    for (QWidget* a = w.parentWidget(); a != nullptr; a = a->isWindow() ? nullptr : a->parentWidget()) {
        const QRect r(a->mapToGlobal(QPoint(0, 0)), a->size());
        if (!r.contains(p.global))
            onde = a->objectName().toStdString() + "/" + a->metaObject()->className() + " " + descrever(r);
    }
    return "cortado por " + onde + " (widget " + descrever(p.global) + ")";
}

// O que está errado com cada botão (e caixa de lista) visível da janela (vazio = todos certos).
std::vector<std::string> botoes_com_problema(const QWidget& janela) {
    std::vector<std::string> problemas;
    for (QWidget* b : janela.findChildren<QWidget*>()) {
        auto* botao = qobject_cast<QPushButton*>(b);
        auto* lista = qobject_cast<QComboBox*>(b);  // a caixa fechada corta o texto de propósito: só a posição
        if ((botao == nullptr && lista == nullptr) || !b->isVisibleTo(&janela)) continue;
        const QString texto_widget = botao != nullptr ? botao->text() : lista->currentText();
        const std::string nome = b->objectName().toStdString() + " \"" + texto_widget.toStdString() + "\"";
        if (const std::string onde = problema_de_posicao(*b); !onde.empty()) problemas.push_back(nome + ": " + onde);
        const int texto = QFontMetrics(b->font()).horizontalAdvance(texto_widget);
        if (botao != nullptr && (texto + 8 > b->width() || b->sizeHint().width() > b->width() + 24))
            problemas.push_back(nome + ": texto não cabe (" + std::to_string(texto) + " em " +
                                std::to_string(b->width()) + ")");
    }
    return problemas;
}

// Os botões e, além deles, cada rótulo, opção, campo, o terminal e o andamento visíveis: inteiros à vista, e os
// textos dos rótulos e das opções inteiros (o rótulo que quebra linhas, com todas as linhas na altura que tem).
std::vector<std::string> controles_com_problema(const QWidget& janela) {
    std::vector<std::string> problemas = botoes_com_problema(janela);
    for (QWidget* w : janela.findChildren<QWidget*>()) {
        auto* rotulo = qobject_cast<QLabel*>(w);
        auto* opcao = qobject_cast<QAbstractButton*>(w);
        const bool campo = qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
                           qobject_cast<QPlainTextEdit*>(w) != nullptr || qobject_cast<QProgressBar*>(w) != nullptr;
        if (qobject_cast<QPushButton*>(w) != nullptr || (rotulo == nullptr && opcao == nullptr && !campo) ||
            !w->isVisibleTo(&janela))
            continue;
        const QString texto = rotulo != nullptr ? rotulo->text() : opcao != nullptr ? opcao->text() : QString();
        const std::string nome = w->metaObject()->className() + std::string(" ") + w->objectName().toStdString() +
                                 " \"" + texto.toStdString() + "\"";
        if (const std::string onde = problema_de_posicao(*w); !onde.empty()) problemas.push_back(nome + ": " + onde);
        const bool quebra = rotulo != nullptr && rotulo->wordWrap();
        if (quebra && rotulo->heightForWidth(rotulo->width()) > rotulo->height())
            problemas.push_back(nome + ": linhas cortadas (" + std::to_string(rotulo->heightForWidth(rotulo->width())) +
                                " em " + std::to_string(rotulo->height()) + ")");
        if ((rotulo != nullptr || opcao != nullptr) && !quebra && w->sizeHint().width() > w->width())
            problemas.push_back(nome + ": texto não cabe (" + std::to_string(w->sizeHint().width()) + " em " +
                                std::to_string(w->width()) + ")");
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

// A janela principal com a conversão de pasta e o botão das empresas, nas duas fontes; com a API, o painel do
// certificado inteiro (as duas linhas, com o módulo do token) e um certificado de razão social comprida carregado. Cada
// estado parado e com uma conversão de pasta em andamento (o Cancelar e a barra de progresso à vista), maximizada e no
// tamanho padrão: nenhum controle fica abaixo da dobra nem cortado, e os textos cabem.
TEST_F(TelasPequenasTest, BotoesDaJanelaInteiros) {
    using namespace std::chrono_literals;
    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    // A conversão segue até ser cancelada: a janela fica no estado "em execução" o tempo que o teste quiser.
    janela.definir_conversao_pasta([](const fs::path&, TipoNota, Registro&, const Cancelamento& cancelamento) {
        while (!cancelamento.esperar(20ms)) {
        }
        RelatorioExecucao relatorio;
        relatorio.cancelada = true;
        return relatorio;
    });
    janela.definir_pasta_base(pasta_.caminho());
    janela.definir_escolha_pasta([this]() -> std::optional<fs::path> { return pasta_.caminho(); });
    instalar_escritorio(janela, pasta_.caminho(), {});
    const std::string resumo =
        "Certificado: COMERCIO DE MATERIAIS DE CONSTRUCAO E FERRAGENS NOVA ESPERANCA LTDA · "
        "CNPJ 11.222.333/0001-81 · válido até 31/12/2027";
    janela.grupo_fonte->definir_carregador([&](const fs::path&, std::string&, const std::string&) {
        return CertificadoCarregado{resumo, {}};
    });
    janela.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (janela.windowState() & Qt::WindowMaximized) != 0; }, 60000));
    auto* cancelar = teste::filho<QPushButton>(janela, "btn_cancelar");
    // Maximizada (como ela fica) e com 1100 × 680, o tamanho padrão.
    for (const bool maximizada : {true, false}) {
        if (!maximizada) {
            janela.setWindowState(Qt::WindowNoState);
            janela.setGeometry(0, 0, 1100, 680);
        }
        for (const bool api : {false, true}) {
            teste::filho<QRadioButton>(janela, api ? "radio_api" : "radio_portal")->setChecked(true);
            if (api && janela.grupo_fonte->rotulo_certificado->text().toStdString() != resumo) {
                janela.grupo_fonte->campo_certificado->setText(
                    QString::fromStdString((pasta_.caminho() / "e.pfx").string()));
                teste::filho<QPushButton>(janela, "btn_carregar_certificado")->click();
                ASSERT_EQ(janela.grupo_fonte->rotulo_certificado->text().toStdString(), resumo);
            }
            for (const bool em_execucao : {false, true}) {
                if (em_execucao) {
                    teste::filho<QPushButton>(janela, "btn_converter_pasta")->click();
                    ASSERT_TRUE(janela.em_execucao());
                }
                QCoreApplication::processEvents();
                QTest::qWait(50);
                EXPECT_EQ(controles_com_problema(janela), std::vector<std::string>{})
                    << "maximizada " << maximizada << ", em execução " << em_execucao << ", fonte API " << api
                    << ", tamanho " << janela.width() << "×" << janela.height();
                if (em_execucao) {
                    ASSERT_TRUE(cancelar->isVisible());
                    cancelar->click();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela.em_execucao(); }, 60000));
                }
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
