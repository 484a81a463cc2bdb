// A janela num processo com LANG=pt_BR.UTF-8 (ambiente dado pelo CTest). Depois do QApplication,
// LC_NUMERIC volta a "C" e a hora fica em pt_BR; uma execução disparada pela janela converte notas de verdade e o
// resumo chega ao terminal na forma 1,500.00. Sem o locale pt_BR.UTF-8 gerado, o teste falha com o motivo.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/quorvex_gui.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "tests/app/qt_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

std::string com_printf(double valor) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", valor);
    return buf;
}

bool contem(const std::vector<std::string>& linhas, const std::string& linha) {
    return std::find(linhas.begin(), linhas.end(), linha) != linhas.end();
}

TEST(LocaleJanela, NumerosEmCDepoisDoQApplicationEResumoNoTerminal) {
    // O locale do ambiente precisa existir, ou o teste não mede nada.
    const char* lang = std::getenv("LANG");
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr)
        << "o locale do ambiente (LANG=" << (lang ? lang : "") << ") não existe: rode bash scripts/setup";
    ASSERT_EQ(com_printf(1.5), "1,5") << "LC_NUMERIC do ambiente não é pt_BR (LANG=" << (lang ? lang : "")
                                      << "): o teste precisa de LANG=pt_BR.UTF-8 e do locale gerado";

    teste::aplicacao_qt();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_NE(std::string(std::setlocale(LC_TIME, nullptr)).find("pt_BR"), std::string::npos);
    EXPECT_EQ(com_printf(1.5), "1.5");

    teste::PastaTemporaria tmp;
    const fs::path xml = tmp.caminho() / "xml";
    fs::create_directories(xml);
    fs::copy_file(fs::path(QUORVEX_FIXTURES) / "nfse_nacional.xml", xml / "nota.xml");
    QuorvexApp janela([&](const PedidoExecucao&, Registro& registro, const Cancelamento&) {
        RelatorioExecucao relatorio;
        relatorio.planilha = converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 1, tmp.caminho());
        relatorio.com_erro = !relatorio.planilha;
        return relatorio;
    });
    janela.definir_pasta_base(tmp.caminho());
    teste::filho<QDateEdit>(janela, "data_inicio")->setDate(QDate(2025, 1, 1));
    teste::filho<QDateEdit>(janela, "data_fim")->setDate(QDate(2025, 1, 31));
    auto* botao = teste::filho<QPushButton>(janela, "btn_download");
    botao->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botao->isEnabled() && !janela.em_execucao(); }, 60000));

    const std::vector<std::string> linhas = teste::linhas_do_log(teste::filho<QPlainTextEdit>(janela, "log_terminal"));
    EXPECT_TRUE(contem(linhas, "  - Valor total dos serviços: R$ 1,500.00"));
    EXPECT_TRUE(contem(linhas, "  - Valor líquido total: R$ 1,470.00"));
    EXPECT_TRUE(contem(linhas, "✓ Download concluído com sucesso!"));
    EXPECT_TRUE(fs::exists(tmp.caminho() / "notas_fiscais.xlsx"));
}

}  // namespace
}  // namespace quorvex
