// Números que não dependem do locale do processo. Este executável roda com LANG=pt_BR.UTF-8
// (ambiente dado pelo CTest) e cada caso toma o locale do ambiente antes de tudo, como o QApplication faz no Unix.
// Sem o locale pt_BR.UTF-8 gerado, os casos falham com o motivo: nunca são pulados.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/locale_c.h"
#include "conversion/status_annotation.h"
#include "conversion/verificacao_xlsx.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::PastaTemporaria;
using teste::RegistroTeste;

const fs::path FIXTURES = QUORVEX_FIXTURES;

std::string com_printf(double valor) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", valor);
    return buf;
}

// setlocale(LC_ALL, "") com LANG=pt_BR.UTF-8 precisa dar a vírgula decimal; senão o caso falha com o motivo.
void tomar_locale_do_ambiente() {
    const char* lang = std::getenv("LANG");
    const char* escolhido = std::setlocale(LC_ALL, "");
    ASSERT_NE(escolhido, nullptr) << "o locale do ambiente (LANG=" << (lang ? lang : "")
                                  << ") não existe neste sistema: rode bash scripts/setup (locales + locale-gen "
                                     "pt_BR.UTF-8)";
    ASSERT_EQ(com_printf(1.5), "1,5") << "LC_NUMERIC do ambiente não é pt_BR (LANG=" << (lang ? lang : "")
                                      << ", locale " << std::setlocale(LC_NUMERIC, nullptr)
                                      << "): o teste precisa de LANG=pt_BR.UTF-8 e do locale gerado";
}

class LocalePtBr : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tomar_locale_do_ambiente()); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(LocalePtBr, GuardaTrocaSoAThreadQueChama) {
#ifdef _WIN32
    // O msvcrt.dll (o runtime do mingw-w64) não tem locale por thread: lá o guarda vale para o processo enquanto
    // existe, e o teste confere só a troca e a volta.
    const int modo = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const bool por_thread = modo != -1;
    if (modo == _DISABLE_PER_THREAD_LOCALE) _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
#else
    const bool por_thread = true;
#endif
    std::string na_guarda, em_outra_thread;
    {
        LocaleNumericoC guarda;
        na_guarda = com_printf(1.5);
        std::thread([&] { em_outra_thread = com_printf(1.5); }).join();
#ifndef _WIN32
        // O locale global continua o do ambiente (no Windows, setlocale já responde pela thread).
        EXPECT_NE(std::string(std::setlocale(LC_NUMERIC, nullptr)).find("pt_BR"), std::string::npos);
#endif
        {
            LocaleNumericoC aninhada;
            EXPECT_EQ(com_printf(2.5), "2.5");
        }
        EXPECT_EQ(com_printf(3.5), "3.5");
    }
    EXPECT_EQ(na_guarda, "1.5");
    if (por_thread) {
        EXPECT_EQ(em_outra_thread, "1,5");
    }
    EXPECT_EQ(com_printf(1.5), "1,5");  // restaurado
}

struct Conversao {
    std::vector<std::string> linhas;
    std::vector<ParteXlsx> partes;
};

// Três notas cuja soma dos serviços é 12,345.50; sempre nos mesmos caminhos, para comparar linha a linha.
Conversao converter_notas(const fs::path& base) {
    const std::string modelo = ler_arquivo(FIXTURES / "nfse_nacional.xml");
    const fs::path xml = base / "xml";
    fs::create_directories(xml);
    const char* valores[] = {"10000.00", "2345.50", "0.00"};
    for (int i = 0; i < 3; ++i) {
        std::string nota = modelo;
        nota.replace(nota.find("<vServ>1500.00"), 14, std::string("<vServ>") + valores[i]);
        nota.replace(nota.find("<nNFSe>1234"), 11, "<nNFSe>" + std::to_string(i + 1));
        gravar_arquivo(xml / ("n" + std::to_string(i) + ".xml"), nota);
    }
    RegistroTeste registro;
    const auto caminho = converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 3, base);
    Conversao c;
    c.linhas = registro.linhas;
    if (caminho) {
        c.partes = ler_partes_xlsx(*caminho);
        fs::remove(*caminho);
    }
    return c;
}

TEST_F(LocalePtBr, PlanilhaEResumoIguaisAosDoLocaleC) {
    PastaTemporaria tmp;
    const Conversao pt_br = converter_notas(tmp.caminho());
    ASSERT_FALSE(pt_br.partes.empty());
    std::setlocale(LC_ALL, "C");
    const Conversao c = converter_notas(tmp.caminho());
    ASSERT_NO_FATAL_FAILURE(tomar_locale_do_ambiente());

    // As linhas do log (resumo incluído) e cada parte da planilha são as mesmas; só a data de criação muda.
    EXPECT_EQ(pt_br.linhas, c.linhas);
    const std::string resumo[] = {"  - Valor total dos serviços: R$ 12,345.50", "  - Valor total de ISSQN: R$ 90.00",
                                  "  - Valor líquido total: R$ 4,410.00"};
    for (const auto& linha : resumo)
        EXPECT_NE(std::find(pt_br.linhas.begin(), pt_br.linhas.end(), linha), pt_br.linhas.end()) << linha;
    ASSERT_EQ(pt_br.partes.size(), c.partes.size());
    for (std::size_t i = 0; i < c.partes.size(); ++i) {
        EXPECT_EQ(pt_br.partes[i].nome, c.partes[i].nome);
        if (c.partes[i].nome == "docProps/core.xml") continue;
        const std::string &a = pt_br.partes[i].conteudo, &b = c.partes[i].conteudo;
        const std::size_t pos =
            static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
        EXPECT_TRUE(a == b) << c.partes[i].nome << " difere a partir de: " << a.substr(pos > 30 ? pos - 30 : 0, 80);
    }

    // Lida de volta por um leitor independente: larguras com ponto decimal e números como números.
    const Conversao de_novo = [&] {
        // Mais uma conversão em pt_BR, guardando a planilha para o openpyxl.
        Conversao r;
        PastaTemporaria outra;
        const std::string modelo = ler_arquivo(FIXTURES / "nfse_nacional.xml");
        fs::create_directories(outra.caminho() / "xml");
        std::string nota = modelo;
        nota.replace(nota.find("<vServ>1500.00"), 14, "<vServ>12345.50");
        gravar_arquivo(outra.caminho() / "xml" / "n.xml", nota);
        RegistroTeste registro;
        const auto caminho =
            converter_xmls_para_xlsx(outra.caminho() / "xml", "notas_fiscais.xlsx", registro, 1, outra.caminho());
        EXPECT_TRUE(caminho.has_value());
        r.linhas = registro.linhas;
        const json planilha = caminho ? teste::ler_planilha_openpyxl(*caminho) : json();
        if (!planilha.is_null()) {
            EXPECT_EQ(planilha["linhas"][1][13], json::array({"n", 12345.5}));
            EXPECT_EQ(planilha["linhas"][1][15], json::array({"n", 2}));
            EXPECT_DOUBLE_EQ(planilha["larguras"][0].get<double>(), 9.7109375);    // "arquivo": 7 + 2
            EXPECT_DOUBLE_EQ(planilha["larguras"][13].get<double>(), 15.7109375);  // "valor_servico": 13 + 2
        }
        return r;
    }();
    EXPECT_NE(std::find(de_novo.linhas.begin(), de_novo.linhas.end(), "  - Valor total dos serviços: R$ 12,345.50"),
              de_novo.linhas.end());
}

TEST_F(LocalePtBr, AnotacaoIgualADoLocaleC) {
    PastaTemporaria tmp;
    fs::copy_file(FIXTURES / "nfse_nacional.xml", tmp.caminho() / "pt.xml");
    fs::copy_file(FIXTURES / "nfse_nacional.xml", tmp.caminho() / "c.xml");
    RegistroTeste registro;
    ASSERT_TRUE(adicionar_situacao_xml(tmp.caminho() / "pt.xml", "NFS-e Gerada", "01/2025", registro));
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(adicionar_situacao_xml(tmp.caminho() / "c.xml", "NFS-e Gerada", "01/2025", registro));
    EXPECT_EQ(ler_arquivo(tmp.caminho() / "pt.xml"), ler_arquivo(tmp.caminho() / "c.xml"));
}

}  // namespace
}  // namespace quorvex
