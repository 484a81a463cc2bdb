// Linhas da planilha que passam do teto de memória vão para um arquivo temporário e voltam iguais.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "conversion/despejo_de_linhas.h"
#include "conversion/leitor_nfse.h"
#include "tests/portal/gerador_nfse.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;
using teste::RegistroTeste;

// Notas recebidas geradas, com a situação da anotação; duas sem número, que vão para o fim da aba.
std::vector<DadosNfse> notas(int quantidade) {
    std::vector<DadosNfse> dados;
    for (const auto& gerada : teste::gerar_notas(quantidade, "recebidas", 7)) {
        LeituraNfse leitura = ler_nfse(gerada.xml, gerada.chave + ".xml");
        if (!leitura.nota) throw std::runtime_error("nota gerada ilegível: " + leitura.motivo);
        DadosNfse linha = linha_da_nota(*leitura.nota, leitura.arquivo);
        linha.situacao = gerada.situacao;
        linha.competencia = gerada.competencia;
        dados.push_back(std::move(linha));
    }
    dados[3].numero_nfse.clear();
    dados[10].numero_nfse = "sem-número";
    return dados;
}

// Descritores abertos pelo processo (só no Linux; nos outros, -1).
long descritores_abertos() {
#ifdef __linux__
    long n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
#else
    return -1;
#endif
}

std::vector<LinhaPlanilha> linhas_de(const std::vector<DadosNfse>& dados) {
    std::vector<LinhaPlanilha> linhas;
    for (const DadosNfse& d : dados) linhas.emplace_back(d);
    return linhas;
}

// Acomoda como a leitura faz: de duas threads ao mesmo tempo.
void acomodar_em_paralelo(DespejoDeLinhas& despejo, std::vector<LinhaPlanilha>& linhas) {
    std::thread outra([&] {
        for (std::size_t i = 1; i < linhas.size(); i += 2) despejo.acomodar(linhas[i]);
    });
    for (std::size_t i = 0; i < linhas.size(); i += 2) despejo.acomodar(linhas[i]);
    outra.join();
}

TEST(DespejoDeLinhas, PlanilhaIgualComAsLinhasNaMemoriaOuNoDisco) {
    const std::vector<DadosNfse> dados = notas(300);
    PastaTemporaria pasta("despejo");
    RegistroTeste registro;
    const fs::path referencia = pasta.caminho() / "memoria.xlsx";
    gravar_planilha_nfse(referencia, linhas_de(dados), TipoNota::recebidas, registro);

    struct Caso {
        const char* nome;
        std::size_t teto;
        bool pasta_existe;
        bool despeja;
    };
    const Caso casos[] = {
        {"teto_folgado", DespejoDeLinhas::TETO_PADRAO, true, false},
        {"teto_baixo", 20'000, true, true},  // algumas dezenas na memória, o resto no disco
        {"teto_zero", 0, true, true},
        {"pasta_do_temporario_inexistente", 0, false, false},  // sem disco, tudo fica na memória
    };
    const nlohmann::json esperada = teste::ler_planilha_openpyxl(referencia);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const fs::path temporario = pasta.caminho() / (caso.pasta_existe ? "" : "nao-existe") / "linhas.tmp";
        const fs::path saida = pasta.caminho() / (std::string(caso.nome) + ".xlsx");
        {
            DespejoDeLinhas despejo(temporario, caso.teto);
            std::vector<LinhaPlanilha> linhas = linhas_de(dados);
            acomodar_em_paralelo(despejo, linhas);
            if (caso.despeja) {
                EXPECT_GT(despejo.despejados(), 200u);
                if (caso.teto == 0) {
                    EXPECT_EQ(despejo.despejados(), dados.size());
                }
                EXPECT_TRUE(fs::exists(temporario));
            } else {
                EXPECT_EQ(despejo.despejados(), 0u);
                EXPECT_FALSE(fs::exists(temporario));
            }
            const ResumoNotas resumo =
                gravar_planilha_nfse(saida, std::move(linhas), TipoNota::recebidas, registro, &despejo);
            EXPECT_EQ(resumo.todas.notas, static_cast<int>(dados.size()));
        }
        EXPECT_FALSE(fs::exists(temporario)) << "o temporário das linhas ficou na pasta";
        if (esperada.is_null()) continue;  // sem openpyxl: só o caminho do despejo foi exercitado
        EXPECT_EQ(teste::ler_planilha_openpyxl(saida), esperada);
    }
}

TEST(DespejoDeLinhas, TemporarioEstragadoNaoViraPlanilha) {
    const std::vector<DadosNfse> dados = notas(40);
    struct Caso {
        const char* nome;
        void (*estragar)(const fs::path&);
        const char* trecho;
    };
    const Caso casos[] = {
        {"truncado", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }, "falha ao ler"},
        {"sobrescrito",
         [](const fs::path& f) {
             std::ofstream(f, std::ios::binary | std::ios::in) << std::string(fs::file_size(f), '\xff');
         },
         "conteúdo alterado"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        PastaTemporaria pasta("despejo-estragado");
        RegistroTeste registro;
        const fs::path saida = pasta.caminho() / "notas_fiscais.xlsx";
        const fs::path temporario = pasta.caminho() / "linhas.tmp";
        DespejoDeLinhas despejo(temporario, 0);
        std::vector<LinhaPlanilha> linhas = linhas_de(dados);
        for (LinhaPlanilha& l : linhas) despejo.acomodar(l);
        despejo.concluir();
        caso.estragar(temporario);
        const long descritores = descritores_abertos();
        try {
            gravar_planilha_nfse(saida, std::move(linhas), TipoNota::recebidas, registro, &despejo);
            ADD_FAILURE() << "esperava a falha ao ler as linhas";
        } catch (const std::runtime_error& e) {
            const std::string mensagem = e.what();
            EXPECT_NE(mensagem.find("não foi possível gravar a planilha"), std::string::npos) << mensagem;
            EXPECT_NE(mensagem.find(caso.trecho), std::string::npos) << mensagem;
        }
        EXPECT_FALSE(fs::exists(saida));
        EXPECT_EQ(descritores_abertos(), descritores) << "a gravação interrompida deixou arquivo aberto";
        for (const auto& e : fs::directory_iterator(pasta.caminho()))
            EXPECT_EQ(e.path().filename(), "linhas.tmp") << "sobrou " << e.path();
    }
}

}  // namespace
}  // namespace quorvex
