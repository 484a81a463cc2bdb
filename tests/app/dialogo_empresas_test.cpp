// O diálogo "🏢 Empresas" (plataforma offscreen): certificados adicionados com a senha, o lote de verdade contra a API
// simulada com a tabela de estados e o progresso, e o botão na janela com o aviso do certificado que vence.
#include "app/dialogo_empresas.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>

#include "tests/api/api_simulada.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class DialogoEmpresasTest : public ::testing::Test, teste::ComAplicacaoQt {
  protected:
    DialogoEmpresasTest() : material_(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA)) {
        // Sem barramento de sessão: o diálogo diz que não há cofre e guarda as senhas só na memória.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (pasta_.caminho() / "sem-barramento").string()).c_str(), 1);
        teste::gravar_arquivo(pasta_.caminho() / "ac.pem", material_.ac.certificado_pem());
    }
    fs::path pfx(int ordem, const std::string& nome, long fim_s = 365L * 24 * 3600) {
        teste::DadosCertificado d;
        d.nome_comum = nome + ":" + teste::cnpj_de_teste(ordem);
        d.cnpj_alternativo = teste::cnpj_de_teste(ordem);
        d.fim_s = fim_s;
        const fs::path arquivo = pasta_.caminho() / ("e" + std::to_string(ordem) + ".pfx");
        teste::gravar_arquivo(arquivo, teste::gerar_pfx(teste::emitir(material_.ac, d), material_.ac, material_.senha));
        return arquivo;
    }
    teste::PastaTemporaria pasta_{"quorvex-dialogo-empresas"};
    teste::MaterialTls material_;
};

TEST_F(DialogoEmpresasTest, AdicionaEmpresasERodaOLoteComEstadoPorEmpresa) {
    const fs::path a = pfx(60, "PADARIA PÃO DE AÇÚCAR LTDA"), b = pfx(61, "OFICINA DO ZE ME");
    teste::CenarioApi cenario;
    for (int ordem : {60, 61})
        cenario.por_cnpj[teste::cnpj_de_teste(ordem)] =
            teste::movimento_da_empresa(teste::cnpj_de_teste(ordem), 6, 3, 2, static_cast<unsigned>(ordem)).documentos;
    teste::ApiSimulada api(cenario, material_);

    escritorio::OpcoesLote modelo;
    modelo.cliente.url_base = api.url_base();
    modelo.cliente.arquivo_ca = pasta_.caminho() / "ac.pem";
    modelo.cliente.escala_esperas = 0;
    DialogoEmpresas dialogo(pasta_.caminho(), modelo);
    EXPECT_TRUE(teste::filho<QLabel>(dialogo, "aviso_cofre")->text().contains("Nenhum cofre"));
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
    EXPECT_TRUE(empresas->item(0, 2)->text().startsWith("válido até")) << empresas->item(0, 2)->text().toStdString();
    EXPECT_EQ(perguntas, 2);

    teste::filho<QDateEdit>(dialogo, "data_inicio_lote")->setDate(QDate(2025, 1, 1));
    teste::filho<QDateEdit>(dialogo, "data_fim_lote")->setDate(QDate(2025, 3, 31));
    auto* executar = teste::filho<QPushButton>(dialogo, "btn_executar_lote");
    QTest::mouseClick(executar, Qt::LeftButton);
    EXPECT_EQ(perguntas, 2);  // as senhas desta sessão ficaram na memória
    QTRY_VERIFY_WITH_TIMEOUT(executar->isEnabled(), 120000);
    auto* estados = teste::filho<QTableWidget>(dialogo, "tabela_lote");
    ASSERT_EQ(estados->rowCount(), 2);
    for (int l = 0; l < 2; ++l) EXPECT_EQ(estados->item(l, 1)->text().toStdString(), "concluída") << l;
    EXPECT_EQ(teste::filho<QProgressBar>(dialogo, "barra_lote")->value(), 2);
    EXPECT_TRUE(teste::filho<QLabel>(dialogo, "rotulo_lote")->text().startsWith("Empresa 2 de 2"));
    EXPECT_TRUE(fs::exists(pasta_.caminho() / "empresas" / "resumo_lote_2025-01-01_2025-03-31.xlsx"));
    // O último lote aparece no inventário.
    EXPECT_TRUE(empresas->item(0, 5)->text().startsWith("Concluída em")) << empresas->item(0, 5)->text().toStdString();
}

// O período invertido é dito com a mesma redação da janela principal, e nenhum lote começa.
TEST_F(DialogoEmpresasTest, PeriodoInvertidoUsaARedacaoDaJanela) {
    DialogoEmpresas dialogo(pasta_.caminho(), {});
    teste::filho<QDateEdit>(dialogo, "data_inicio_lote")->setDate(QDate(2025, 3, 1));
    teste::filho<QDateEdit>(dialogo, "data_fim_lote")->setDate(QDate(2025, 2, 28));
    QTest::mouseClick(teste::filho<QPushButton>(dialogo, "btn_executar_lote"), Qt::LeftButton);
    EXPECT_EQ(teste::linhas_do_log(teste::filho<QPlainTextEdit>(dialogo, "log_lote")),
              std::vector<std::string>{"❌ Data inicial não pode ser maior que data final!"});
    EXPECT_TRUE(teste::filho<QPushButton>(dialogo, "btn_executar_lote")->isEnabled());
    EXPECT_FALSE(fs::exists(pasta_.caminho() / "empresas"));
}

TEST_F(DialogoEmpresasTest, JanelaGanhaOBotaoENomeiaOCertificadoQueVence) {
    escritorio::Inventario inventario(pasta_.caminho() / escritorio::NOME_INVENTARIO);
    std::string senha = material_.senha;
    inventario.colocar(
        escritorio::empresa_do_certificado(pfx(62, "FARMACIA BOA SAUDE LTDA", 12L * 24 * 3600 + 600), senha));
    inventario.gravar();
    QuorvexApp janela([](const PedidoExecucao&, Registro&, const Cancelamento&) { return RelatorioExecucao{}; });
    instalar_escritorio(janela, pasta_.caminho(), {});
    EXPECT_NE(janela.findChild<QPushButton*>("btn_empresas"), nullptr);
    const auto linhas = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal"));
    bool nomeado = false;
    for (const auto& l : linhas)
        nomeado |=
            l.find("FARMACIA BOA SAUDE LTDA") != std::string::npos && l.find("vence em 12 dias") != std::string::npos;
    EXPECT_TRUE(nomeado);
}

}  // namespace
}  // namespace quorvex
