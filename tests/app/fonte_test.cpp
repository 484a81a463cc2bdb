// Grupo "Fonte" da janela (plataforma offscreen): troca de fonte, carga do certificado A1 gerado na hora, caminho
// lembrado sem a senha, e o clique de início levando à execução da fonte escolhida; o certificado A3 num token
// SoftHSM2 pelo módulo escolhido na janela (lista, PIN e execução com o módulo), e o módulo que não carrega.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <vector>

#include "api/certificado.h"
#include "api/fonte_certificado.h"
#include "api/token_pkcs11.h"
#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"
#include "tests/api/certificados_teste.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/path_helper.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::linhas_do_log;

struct Chamada {
    std::string fonte, cnpj, tipo_nota;
};

class FonteTest : public ::testing::Test, teste::ComAplicacaoQt {
  protected:
    FonteTest() {
        const auto material = teste::gerar_material_tls("11222333000181");
        teste::gravar_arquivo(pasta_.caminho() / "empresa.pfx", material.pfx);
        senha_ = material.senha;
    }

    std::unique_ptr<QuorvexApp> nova_janela() {
        auto janela =
            std::make_unique<QuorvexApp>([this](const PedidoExecucao& pedido, Registro&, const Cancelamento&) {
                chamadas_.push_back({"portal", "", nome_tipo_nota(pedido.tipo_nota)});
                return RelatorioExecucao{};
            });
        janela->definir_pasta_base(pasta_.caminho());
        janela->grupo_fonte->definir_arquivo_preferencias(pasta_.caminho() / "quorvex.ini");
        // O carregador real do certificado (arquivo ou token, com o módulo da janela); a execução pela API é trocada
        // por uma que só registra a chamada.
        janela->grupo_fonte->definir_carregador(
            [this](const fs::path& arquivo, std::string& senha, const std::string& modulo) {
                modulo_recebido_ = modulo;
                const auto certificado =
                    api::abrir_certificado(api::FonteCertificado::do_texto(texto_utf8(arquivo), modulo), senha);
                CertificadoCarregado c;
                c.resumo = certificado.resumo();
                c.execucao = [this](const std::string& cnpj) -> FuncaoExecucao {
                    return [this, cnpj](const PedidoExecucao& pedido, Registro&, const Cancelamento&) {
                        chamadas_.push_back({"api", cnpj, nome_tipo_nota(pedido.tipo_nota)});
                        return RelatorioExecucao{};
                    };
                };
                return c;
            });
        return janela;
    }

    void iniciar_e_esperar(QuorvexApp& janela) {
        teste::filho<QPushButton>(janela, "btn_download")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !janela.em_execucao(); }, 60000));
    }

    teste::PastaTemporaria pasta_{"quorvex-fonte"};
    std::string senha_;
    std::vector<Chamada> chamadas_;
    std::string modulo_recebido_;
};

TEST_F(FonteTest, TrocaDeFonteCertificadoLembradoEInicioPelaFonteEscolhida) {
    auto janela = nova_janela();
    GrupoFonte& fonte = *janela->grupo_fonte;
    EXPECT_TRUE(fonte.radio_portal->isChecked());
    EXPECT_TRUE(fonte.painel_api->isHidden());
    fonte.radio_api->setChecked(true);
    EXPECT_FALSE(fonte.painel_api->isHidden());

    // Sem certificado carregado, o início não dispara nada.
    teste::filho<QPushButton>(*janela, "btn_download")->click();
    EXPECT_FALSE(janela->em_execucao());
    EXPECT_EQ(linhas_do_log(teste::filho<QPlainTextEdit>(*janela, "log_terminal")).back(),
              "❌ Carregue o certificado digital (arquivo e senha) antes de iniciar.");

    const QString arquivo = QString::fromStdString((pasta_.caminho() / "empresa.pfx").string());
    fonte.campo_certificado->setText(arquivo);
    fonte.campo_senha->setText("errada");
    fonte.btn_carregar_certificado->click();
    EXPECT_TRUE(fonte.rotulo_certificado->text().contains("Senha do certificado incorreta"));
    EXPECT_TRUE(fonte.campo_senha->text().isEmpty());

    fonte.campo_senha->setText(QString::fromStdString(senha_));
    fonte.btn_carregar_certificado->click();
    EXPECT_TRUE(fonte.rotulo_certificado->text().startsWith(
        "Certificado: TECNOLOGIA IPE AMARELO LTDA · CNPJ 11.222.333/0001-81 · válido até "))
        << fonte.rotulo_certificado->text().toStdString();
    EXPECT_TRUE(fonte.campo_senha->text().isEmpty());
    const std::string preferencias = teste::ler_arquivo(pasta_.caminho() / "quorvex.ini");
    EXPECT_NE(preferencias.find("empresa.pfx"), std::string::npos) << preferencias;
    EXPECT_EQ(preferencias.find(senha_), std::string::npos) << preferencias;

    fonte.campo_cnpj->setText("11.222.333/0002-62");
    iniciar_e_esperar(*janela);
    ASSERT_EQ(chamadas_.size(), 1u);
    EXPECT_EQ(chamadas_[0].fonte, "api");
    EXPECT_EQ(chamadas_[0].cnpj, "11222333000262");
    EXPECT_EQ(chamadas_[0].tipo_nota, "emitidas");

    fonte.radio_portal->setChecked(true);
    EXPECT_TRUE(fonte.painel_api->isHidden());
    iniciar_e_esperar(*janela);
    ASSERT_EQ(chamadas_.size(), 2u);
    EXPECT_EQ(chamadas_[1].fonte, "portal");

    // Outra sessão: o caminho volta, a senha não.
    janela.reset();
    auto outra = nova_janela();
    EXPECT_EQ(outra->grupo_fonte->campo_certificado->text(), arquivo);
    EXPECT_TRUE(outra->grupo_fonte->campo_senha->text().isEmpty());
    EXPECT_EQ(outra->grupo_fonte->rotulo_certificado->text(), "Nenhum certificado carregado");
}

#ifndef _WIN32
// O certificado A3: a janela não acha módulo nenhum (como um Windows sem o programa do fabricante) e diz isso; a
// pessoa indica o módulo do SoftHSM2 pelo "Procurar…", a lista mostra o certificado do token, o PIN carrega, a
// execução recebe o módulo escolhido e a próxima sessão volta com ele.
class FonteTokenTest : public FonteTest {
  protected:
    void SetUp() override {
        if (!teste::softhsm_instalado())
            GTEST_SKIP() << "softhsm2, opensc (pkcs11-tool) ou openssl não instalados: rode scripts/setup";
        teste::preparar_softhsm(pasta_.caminho());
        material_ = teste::gerar_material_tls("11222333000181");
        ASSERT_NO_THROW(teste::criar_token(pasta_.caminho(), "EMPRESA A3", "4821", material_.cliente, "empresa",
                                           &material_.ac, "0a01"));
    }
    void TearDown() override { unsetenv("SOFTHSM2_CONF"); }

    // A janela com a lista real de tokens e nenhum módulo achado; o "Procurar…" devolve `indicado`.
    std::unique_ptr<QuorvexApp> janela_de_token() {
        auto janela = nova_janela();
        GrupoFonte& fonte = *janela->grupo_fonte;
        fonte.definir_lista_de_tokens([](const std::string& modulo) {
            std::vector<CertificadoConectado> r;
            for (const auto& c : api::listar_certificados_em_token(modulo))
                r.push_back({"[" + c.token + "] " + c.identificacao.resumo(), c.uri});
            return r;
        });
        fonte.definir_modulos([] { return std::vector<ModuloPkcs11>{}; });
        fonte.definir_escolha_modulo([this] { return indicado_; });
        fonte.radio_api->setChecked(true);
        return janela;
    }

    // "Procurar…" (o último item da lista de módulos), como a pessoa o escolhe.
    static void procurar_modulo(GrupoFonte& fonte) {
        emit fonte.combo_modulo->activated(fonte.combo_modulo->count() - 1);
    }

    // Clica no botão do token; com o menu aberto, guarda os itens e escolhe o primeiro.
    static QStringList escolher_primeiro_token(GrupoFonte& fonte) {
        QStringList itens;
        QTimer espera;
        espera.setInterval(10);
        QObject::connect(&espera, &QTimer::timeout, [&] {
            auto* menu = fonte.findChild<QMenu*>("menu_tokens");
            if (menu == nullptr || !menu->isVisible()) return;
            espera.stop();
            for (QAction* a : menu->actions()) itens << a->text();
            if (!menu->actions().isEmpty()) menu->actions().front()->trigger();
            menu->close();
        });
        espera.start();
        fonte.btn_token->click();
        return itens;
    }

    teste::MaterialTls material_;
    QString indicado_;
};

TEST_F(FonteTokenTest, ModuloIndicadoListaOTokenCarregaComPinEFicaLembrado) {
    auto janela = janela_de_token();
    GrupoFonte& fonte = *janela->grupo_fonte;
    auto* terminal = teste::filho<QPlainTextEdit>(*janela, "log_terminal");
    EXPECT_EQ(fonte.combo_modulo->currentText(), "Nenhum módulo encontrado");
    EXPECT_EQ(fonte.modulo_escolhido(), "");
    fonte.btn_token->click();
    EXPECT_EQ(
        linhas_do_log(terminal).back(),
        "ℹ️ Nenhum módulo PKCS#11 (o programa do fabricante do token ou cartão) encontrado neste computador: em "
        "\"Módulo do token\", use \"Procurar…\" e indique o arquivo do fabricante.");

    // Desistir do "Procurar…" não muda nada; indicar o SoftHSM2 o escolhe.
    procurar_modulo(fonte);
    EXPECT_EQ(fonte.modulo_escolhido(), "");
    indicado_ = teste::MODULO_SOFTHSM;
    procurar_modulo(fonte);
    EXPECT_EQ(fonte.modulo_escolhido(), teste::MODULO_SOFTHSM);
    EXPECT_EQ(fonte.combo_modulo->currentText(), "libsofthsm2.so");

    const QStringList itens = escolher_primeiro_token(fonte);
    ASSERT_EQ(itens.size(), 1) << itens.join(" | ").toStdString();
    EXPECT_TRUE(itens[0].startsWith("[EMPRESA A3] ")) << itens[0].toStdString();
    EXPECT_TRUE(itens[0].contains("TECNOLOGIA IPE AMARELO LTDA")) << itens[0].toStdString();
    EXPECT_TRUE(fonte.campo_certificado->text().startsWith("pkcs11:token=EMPRESA%20A3;"))
        << fonte.campo_certificado->text().toStdString();
    EXPECT_EQ(fonte.campo_senha->placeholderText(), "PIN do token");

    fonte.campo_senha->setText("4821");
    fonte.btn_carregar_certificado->click();
    EXPECT_TRUE(fonte.rotulo_certificado->text().startsWith(
        "Certificado: TECNOLOGIA IPE AMARELO LTDA · CNPJ 11.222.333/0001-81 · válido até "))
        << fonte.rotulo_certificado->text().toStdString();
    EXPECT_EQ(modulo_recebido_, teste::MODULO_SOFTHSM);
    iniciar_e_esperar(*janela);
    ASSERT_EQ(chamadas_.size(), 1u);
    EXPECT_EQ(chamadas_[0].fonte, "api");

    const std::string preferencias = teste::ler_arquivo(pasta_.caminho() / "quorvex.ini");
    EXPECT_NE(preferencias.find("libsofthsm2.so"), std::string::npos) << preferencias;
    EXPECT_EQ(preferencias.find("4821"), std::string::npos) << preferencias;

    // Outra sessão: o módulo indicado volta escolhido, embora fora das pastas usuais.
    janela.reset();
    auto outra = janela_de_token();
    EXPECT_EQ(outra->grupo_fonte->modulo_escolhido(), teste::MODULO_SOFTHSM);
}

// Um arquivo que não é módulo PKCS#11 (texto com nome de .so; uma biblioteca de verdade sem C_GetFunctionList): uma
// linha clara no terminal, sem lista e sem derrubar a janela.
TEST_F(FonteTokenTest, ModuloQueNaoCarregaDaUmaLinhaClara) {
    teste::gravar_arquivo(pasta_.caminho() / "nao_e_modulo.so", "isto não é uma biblioteca\n");
    const struct {
        std::string arquivo, detalhe;
    } casos[] = {
        {(pasta_.caminho() / "nao_e_modulo.so").string(), ""},
        {"/usr/lib/x86_64-linux-gnu/libz.so.1", "sem C_GetFunctionList"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        if (!fs::exists(caso.arquivo)) continue;  // libz noutro lugar (outra arquitetura)
        auto janela = janela_de_token();
        GrupoFonte& fonte = *janela->grupo_fonte;
        indicado_ = QString::fromStdString(caso.arquivo);
        procurar_modulo(fonte);
        fonte.btn_token->click();
        const std::string linha = linhas_do_log(teste::filho<QPlainTextEdit>(*janela, "log_terminal")).back();
        EXPECT_EQ(linha.rfind("❌ Não foi possível carregar o módulo PKCS#11 " + caso.arquivo + " (", 0), 0u) << linha;
        EXPECT_NE(linha.find(caso.detalhe), std::string::npos) << linha;
        EXPECT_NE(linha.find("Confira o caminho do módulo do fabricante do token ou cartão."), std::string::npos)
            << linha;
        EXPECT_FALSE(fonte.campo_certificado->text().startsWith("pkcs11:"))
            << fonte.campo_certificado->text().toStdString();
    }
}
#endif

}  // namespace
}  // namespace quorvex
