// Grupo "Fonte" da janela (plataforma offscreen): troca de fonte, carga do certificado A1 gerado na hora, caminho
// lembrado sem a senha, e o clique de início levando à execução da fonte escolhida.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <vector>

#include "api/certificado.h"
#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"
#include "tests/api/certificados_teste.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"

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
        // O carregador real do certificado; a execução pela API é trocada por uma que só registra a chamada.
        janela->grupo_fonte->definir_carregador([this](const fs::path& arquivo, std::string& senha) {
            const auto certificado = api::carregar_certificado(arquivo, senha);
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

}  // namespace
}  // namespace quorvex
