// Planilha e XML anotado gravados em pastas com acentos, espaços e nomes não latinos (no Windows, a pasta do programa
// pode ficar em "C:\Users\João\Área de Trabalho"): o arquivo certo é criado, no lugar certo, e nada mais.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compactacao/zip.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/status_annotation.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/path_helper.h"

namespace fs = std::filesystem;
using namespace quorvex;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::nomes_em;
using teste::PastaTemporaria;
using teste::RegistroTeste;

namespace {

const std::string NOTA = R"(<?xml version="1.0" encoding="UTF-8"?>
<NFSe xmlns="http://www.sped.fazenda.gov.br/nfse" versao="1.00"><infNFSe Id="NFS1"><nNFSe>4321</nNFSe>
<emit><CNPJ>11222333000181</CNPJ><xNome>Ipê Amarelo Ltda</xNome></emit>
<valores><vLiq>10.00</vLiq></valores>
<DPS versao="1.00"><infDPS Id="DPS1"><dhEmi>2025-01-31T10:00:00-03:00</dhEmi>
<toma><CNPJ>45997418000153</CNPJ><xNome>Padaria São João</xNome></toma></infDPS></DPS></infNFSe></NFSe>
)";

// Texto da primeira aba da planilha (o xlsx é um zip).
std::string aba_da_planilha(const fs::path& planilha) {
    const ArquivoZip zip(ler_arquivo(planilha));
    for (const auto& e : zip.entradas())
        if (e.nome == "xl/worksheets/sheet1.xml") return zip.extrair(e);
    return "";
}

}  // namespace

class PastasAcentuadas : public ::testing::TestWithParam<const char*> {};

TEST_P(PastasAcentuadas, PlanilhaEXmlAnotadoNoLugarCerto) {
    PastaTemporaria tmp("acentos");
    // Os nomes vêm em UTF-8 e viram caminho só pela conversão explícita.
    const fs::path pai = tmp.caminho() / caminho_de_utf8("Usuários") / caminho_de_utf8("João");
    const fs::path base = pai / caminho_de_utf8(GetParam());
    const fs::path xml = ensure_xml_folder_exists(base);
    const fs::path nota = xml / caminho_de_utf8("nota ção 1.xml");
    gravar_arquivo(nota, NOTA);

    RegistroTeste registro;
    ASSERT_TRUE(adicionar_situacao_xml(nota, "NFS-e Gerada", "01/2025", registro)) << registro.texto;
    EXPECT_NE(ler_arquivo(nota).find("<Situacao xmlns=\"\">NFS-e Gerada</Situacao>"), std::string::npos);

    const auto planilha = converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 1, base);
    ASSERT_TRUE(planilha.has_value()) << registro.texto;
    EXPECT_EQ(*planilha, fs::absolute(base / "notas_fiscais.xlsx"));
    const std::string aba = aba_da_planilha(*planilha);
    EXPECT_NE(aba.find("Padaria São João"), std::string::npos);
    EXPECT_NE(aba.find("4321"), std::string::npos);

    // Nada de temporários esquecidos nem de pastas com o nome trocado ao lado.
    EXPECT_EQ(nomes_em(base), (std::vector<std::string>{"notas_fiscais.xlsx", "xml"}));
    EXPECT_EQ(nomes_em(xml), std::vector<std::string>{}) << "o XML convertido é removido pela conversão";
    EXPECT_EQ(nomes_em(pai), std::vector<std::string>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Nomes, PastasAcentuadas,
                         ::testing::Values("Área de Trabalho", "Ação Já", "数据 Данные", "pasta simples"));

TEST(CaminhoEstreito, AbreOArquivoCertoComFopen) {
    PastaTemporaria tmp("estreito");
    for (const char* nome : {"Área de Trabalho", "日本語", "João & Maria"}) {
        SCOPED_TRACE(nome);
        const fs::path pasta = tmp.caminho() / caminho_de_utf8(nome);
        fs::create_directories(pasta);
        const std::string estreito = caminho_para_c_estreito(pasta / "saida.bin");
        std::FILE* f = std::fopen(estreito.c_str(), "wb");
        ASSERT_NE(f, nullptr) << estreito;
        std::fputs("ok", f);
        std::fclose(f);
        EXPECT_EQ(ler_arquivo(pasta / "saida.bin"), "ok");
#ifdef _WIN32
        // No Windows só ASCII (nome curto 8.3), para valer na página ANSI e em UTF-8.
        EXPECT_TRUE(std::all_of(estreito.begin(), estreito.end(), [](unsigned char c) { return c < 0x80; }))
            << estreito;
#endif
    }
}
