// O arquivo de log por execução: tudo o que a execução registra, com o carimbo de hora; só os 30 mais novos ficam;
// uma pasta que não aceita o arquivo não para a execução.
#include "workfolder/registro_saida.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace quorvex;
using quorvex::teste::PastaTemporaria;

namespace {

struct Destino : Registro {
    std::vector<std::string> linhas, consoles;
    void linha(const std::string& t) override { linhas.push_back(t); }
    void console(const std::string& t) override { consoles.push_back(t); }
};

std::chrono::system_clock::time_point instante(int segundo) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = segundo;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

}  // namespace

TEST(RegistroEmArquivo, GravaLinhasDoLogEDeConsoleComCarimboERepassaAoDestino) {
    PastaTemporaria base;
    Destino destino;
    {
        RegistroEmArquivo registro(destino, base.caminho(), instante(5));
        ASSERT_TRUE(registro.caminho());
        EXPECT_EQ(*registro.caminho(), base.caminho() / "logs" / "execucao-20261215-093005.txt");
        registro.linha("📅 Período configurado: 01/01/2025 até 31/01/2025");
        registro.console("Data início definida: 01/01/2025");
    }
    EXPECT_EQ(destino.linhas, std::vector<std::string>{"📅 Período configurado: 01/01/2025 até 31/01/2025"});
    EXPECT_EQ(destino.consoles, std::vector<std::string>{"Data início definida: 01/01/2025"});

    const std::string texto = teste::ler_arquivo(base.caminho() / "logs" / "execucao-20261215-093005.txt");
    // "[HH:MM:SS] " antes de cada linha, na ordem em que chegaram.
    const auto p1 = texto.find("] 📅 Período configurado: 01/01/2025 até 31/01/2025\n");
    const auto p2 = texto.find("] Data início definida: 01/01/2025\n");
    ASSERT_NE(p1, std::string::npos) << texto;
    ASSERT_NE(p2, std::string::npos) << texto;
    EXPECT_LT(p1, p2);
    EXPECT_EQ(texto[0], '[');
    EXPECT_EQ(texto[9], ']');
}

TEST(RegistroEmArquivo, MantemSoOsTrintaMaisNovosENaoMisturaOutrosArquivos) {
    PastaTemporaria base;
    fs::create_directories(base.caminho() / "logs");
    for (int i = 0; i < 35; ++i)
        teste::gravar_arquivo(base.caminho() / "logs" / ("execucao-20250101-0000" + std::to_string(10 + i) + ".txt"),
                              "x");
    teste::gravar_arquivo(base.caminho() / "logs" / "anotacoes.txt", "da pessoa");
    Destino destino;
    RegistroEmArquivo registro(destino, base.caminho(), instante(0));
    registro.linha("linha");

    int logs = 0;
    for (const auto& e : fs::directory_iterator(base.caminho() / "logs"))
        if (e.path().filename().string().rfind("execucao-", 0) == 0) ++logs;
    EXPECT_EQ(logs, RegistroEmArquivo::ARQUIVOS_MANTIDOS);
    EXPECT_TRUE(fs::exists(*registro.caminho()));
    EXPECT_TRUE(fs::exists(base.caminho() / "logs" / "anotacoes.txt"));
    EXPECT_FALSE(fs::exists(base.caminho() / "logs" / "execucao-20250101-000010.txt"));  // o mais antigo
    EXPECT_TRUE(destino.linhas == std::vector<std::string>{"linha"});
}

TEST(RegistroEmArquivo, PastaQueNaoAceitaOArquivoViraUmAvisoEAExecucaoSegue) {
    PastaTemporaria base;
    // "logs" é um arquivo: a pasta não pode ser criada (vale também para root, ao contrário das permissões).
    teste::gravar_arquivo(base.caminho() / "logs", "não é pasta");
    Destino destino;
    RegistroEmArquivo registro(destino, base.caminho(), instante(1));
    registro.linha("depois");
    EXPECT_FALSE(registro.caminho());
    ASSERT_EQ(destino.linhas.size(), 2u);
    EXPECT_EQ(destino.linhas[0].rfind("⚠️  Não foi possível criar o arquivo de log da execução em ", 0), 0u)
        << destino.linhas[0];
    EXPECT_EQ(destino.linhas[1], "depois");
}

TEST(RegistroEmArquivo, DuasExecucoesNoMesmoSegundoNaoDividemOArquivo) {
    PastaTemporaria base;
    Destino destino;
    RegistroEmArquivo primeira(destino, base.caminho(), instante(7));
    RegistroEmArquivo segunda(destino, base.caminho(), instante(7));
    ASSERT_TRUE(primeira.caminho() && segunda.caminho());
    EXPECT_NE(*primeira.caminho(), *segunda.caminho());
}
