// O lote do escritório pela linha de comando contra a API simulada com várias empresas, cada uma identificada pelo
// certificado: uma tabela de resultados num lote só, a planilha do lote lida pelo openpyxl e a retomada depois de um
// SIGKILL no meio do lote.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "api/ambiente_api.h"
#include "tests/api/api_simulada.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/processo_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/cnpj.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste::ApiSimulada;

using Saida = teste::SaidaProcesso;

struct EmpresaTeste {
    std::string cnpj, nome;
    teste::MovimentoSimulado movimento;
};

class LoteDoEscritorio : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        material_ = new teste::MaterialTls(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
    }
    static void TearDownTestSuite() { delete material_; }

    void SetUp() override {
        fs::copy_file(QUORVEX_CLI, dir() / "quorvex_cli");
        teste::gravar_arquivo(dir() / "ac.pem", material_->ac.certificado_pem());
        teste::gravar_arquivo(dir() / "senha.txt", material_->senha + "\n");
    }
    const fs::path& dir() const { return pasta_.caminho(); }

    // Sem cofre do sistema alcançável (barramento de sessão inexistente): as senhas vêm do arquivo do lote.
    std::vector<std::string> ambiente() const {
        return teste::ambiente_com({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir() / "sem-barramento").string()}});
    }

    std::vector<std::string> comando(const std::vector<std::string>& args) const {
        std::vector<std::string> todos{(dir() / "quorvex_cli").string()};
        todos.insert(todos.end(), args.begin(), args.end());
        return todos;
    }
    Saida rodar(const std::vector<std::string>& args) {
        return teste::rodar_processo(comando(args), dir() / "saida.txt", ambiente());
    }

    // Certificado da empresa emitido pela AC dada (a da API, ou outra que ela não conhece), com validade relativa.
    void gravar_pfx(const std::string& arquivo, const std::string& cnpj, const std::string& nome,
                    const teste::ParCertificado& ac, long fim_s = 365L * 24 * 3600, long inicio_s = -3600) {
        teste::DadosCertificado d;
        d.nome_comum = nome + ":" + cnpj;
        d.cnpj_alternativo = cnpj;
        d.inicio_s = inicio_s;
        d.fim_s = fim_s;
        const auto par = teste::emitir(ac, d);
        teste::gravar_arquivo(dir() / arquivo, teste::gerar_pfx(par, ac, material_->senha));
    }

    EmpresaTeste adicionar(int ordem, const std::string& nome, int emitidas = 9, int recebidas = 4) {
        EmpresaTeste e{teste::cnpj_de_teste(ordem), nome,
                       teste::movimento_da_empresa(teste::cnpj_de_teste(ordem), emitidas, recebidas, 4,
                                                   static_cast<unsigned>(100 + ordem))};
        const std::string arquivo = "empresa" + std::to_string(ordem) + ".pfx";
        gravar_pfx(arquivo, e.cnpj, nome, material_->ac);
        const Saida s = rodar(
            {"--empresa-adicionar", (dir() / arquivo).string(), "--senha-arquivo", (dir() / "senha.txt").string()});
        EXPECT_EQ(s.codigo, 0) << s.texto;
        return e;
    }

    void gravar_senhas(const std::map<std::string, std::string>& senhas) {
        std::string texto;
        for (const auto& [cnpj, senha] : senhas) texto += cnpj + ";" + senha + "\n";
        teste::gravar_arquivo(dir() / "senhas.txt", texto);
        chmod((dir() / "senhas.txt").c_str(), 0600);
    }

    // Empresas limpas ("<nome> 0 LTDA", ...), no inventário, no cenário da API e no arquivo de senhas.
    std::vector<EmpresaTeste> adicionar_limpas(int quantas, int primeira_ordem, const std::string& nome, int emitidas,
                                               int recebidas, teste::CenarioApi& cenario) {
        std::vector<EmpresaTeste> empresas;
        std::map<std::string, std::string> senhas;
        for (int i = 0; i < quantas; ++i) {
            empresas.push_back(
                adicionar(primeira_ordem + i, nome + " " + std::to_string(i) + " LTDA", emitidas, recebidas));
            cenario.por_cnpj[empresas.back().cnpj] = empresas.back().movimento.documentos;
            senhas[empresas.back().cnpj] = material_->senha;
        }
        gravar_senhas(senhas);
        return empresas;
    }

    std::vector<std::string> args_lote(const ApiSimulada& api, std::vector<std::string> extras = {}) {
        std::vector<std::string> a{"--lote",
                                   "--inicio",
                                   "01/01/2025",
                                   "--fim",
                                   "31/03/2025",
                                   "--api",
                                   api.url_base(),
                                   "--ca-api",
                                   (dir() / "ac.pem").string(),
                                   "--senhas-arquivo",
                                   (dir() / "senhas.txt").string(),
                                   "--escala-esperas",
                                   "0"};
        a.insert(a.end(), extras.begin(), extras.end());
        return a;
    }

    // O lote com N por vez recebe o sinal quando a API recebe o pedido de número dado; devolve o código de saída.
    int lote_com_sinal(ApiSimulada& api, int pedido, int sinal, const char* paralelas, const char* saida) {
        return teste::sinal_no_pedido(api, pedido, sinal, comando(args_lote(api, {"--paralelas", paralelas})),
                                      dir() / saida, ambiente());
    }

    fs::path pasta_do_tipo(const EmpresaTeste& e, const char* tipo) {
        for (const auto& entrada : fs::directory_iterator(dir() / "empresas"))
            if (entrada.path().filename().string().rfind(e.cnpj, 0) == 0)
                return entrada.path() / "2025-01-01_2025-03-31" / tipo;
        return {};
    }

    // A pasta do tipo tem exatamente os XMLs das notas esperadas (e nenhuma pasta nova ou antiga ao lado).
    void conferir_pasta(const EmpresaTeste& e, const char* tipo) {
        const auto& notas = std::string(tipo) == "emitidas" ? e.movimento.emitidas : e.movimento.recebidas;
        const fs::path pasta = pasta_do_tipo(e, tipo);
        ASSERT_FALSE(pasta.empty()) << e.nome;
        std::set<std::string> esperados, gravados;
        for (const auto& n : notas) esperados.insert(n.chave + ".xml");
        for (const auto& x : fs::directory_iterator(pasta / "xml")) {
            gravados.insert(x.path().filename().string());
            // Cada XML arquivado vai anotado com a situação, como numa execução de uma empresa.
            EXPECT_NE(teste::ler_arquivo(x.path()).find("</Situacao>"), std::string::npos) << x.path();
        }
        EXPECT_EQ(gravados, esperados) << e.nome << " " << tipo;
        EXPECT_TRUE(fs::exists(pasta / "notas_fiscais.xlsx")) << e.nome << " " << tipo;
        // Nenhuma pasta nova (ou antiga) esquecida ao lado.
        for (const auto& x : fs::directory_iterator(pasta.parent_path())) {
            const std::string nome = x.path().filename().string();
            EXPECT_EQ(nome.find(".nova"), std::string::npos) << x.path();
            EXPECT_EQ(nome.find(".antiga"), std::string::npos) << x.path();
        }
    }

    // O certificado do escritório, pela linha de comando; a senha vai no arquivo de senhas do lote (escritorio;senha).
    void definir_escritorio(const std::string& cnpj) {
        gravar_pfx("escritorio.pfx", cnpj, "CONTABILIDADE EXATA LTDA", material_->ac);
        const Saida s = rodar({"--escritorio-certificado", (dir() / "escritorio.pfx").string(), "--senha-arquivo",
                               (dir() / "senha.txt").string()});
        ASSERT_EQ(s.codigo, 0) << s.texto;
    }

    // Um cliente por procuração: só a inscrição (e o nome, quando dado) no inventário; o movimento no simulador.
    EmpresaTeste adicionar_por_cnpj(const std::string& cnpj, const std::string& nome, int emitidas = 9,
                                    int recebidas = 4) {
        EmpresaTeste e{cnpj, nome, teste::movimento_da_empresa(cnpj, emitidas, recebidas, 4, 77u + cnpj[7])};
        std::vector<std::string> args{"--empresa-adicionar-cnpj", cnpj};
        if (!nome.empty()) args.insert(args.end(), {"--nome", nome});
        const Saida s = rodar(args);
        EXPECT_EQ(s.codigo, 0) << s.texto;
        return e;
    }

    // Um SIGKILL quando a API recebe o 12º pedido; o lote seguinte termina todas as empresas, sem perder nem repetir
    // nota, e um terceiro, dentro da hora, não pede nada.
    void morto_no_meio_e_retomado(ApiSimulada& api, const std::vector<EmpresaTeste>& empresas) {
        EXPECT_EQ(lote_com_sinal(api, 12, SIGKILL, "3", "morto.txt"), 128 + SIGKILL);
        const Saida segundo = rodar(args_lote(api, {"--paralelas", "3"}));
        ASSERT_EQ(segundo.codigo, 0) << segundo.texto;
        for (const EmpresaTeste& e : empresas) {
            conferir_pasta(e, "emitidas");
            conferir_pasta(e, "recebidas");
        }
        const std::size_t pedidos = api.pedidos().size();
        const Saida terceiro = rodar(args_lote(api));
        ASSERT_EQ(terceiro.codigo, 0) << terceiro.texto;
        EXPECT_EQ(api.pedidos().size(), pedidos);
        EXPECT_NE(terceiro.texto.find("nada novo no acervo desde o último lote"), std::string::npos) << terceiro.texto;
        for (const EmpresaTeste& e : empresas) conferir_pasta(e, "emitidas");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(api::acervo_do_ambiente(dir(), api.url_base()).c_str(), &db), SQLITE_OK);
        for (const EmpresaTeste& e : empresas) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT nsu FROM documentos WHERE cnpj = ?1 ORDER BY nsu", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, e.cnpj.c_str(), -1, SQLITE_TRANSIENT);
            std::vector<std::uint64_t> nsus;
            while (sqlite3_step(st) == SQLITE_ROW)
                nsus.push_back(static_cast<std::uint64_t>(sqlite3_column_int64(st, 0)));
            sqlite3_finalize(st);
            EXPECT_EQ(nsus, teste::nsus_do_movimento(e.movimento)) << e.nome;
        }
        sqlite3_close(db);
    }

    static inline teste::MaterialTls* material_ = nullptr;
    teste::PastaTemporaria pasta_{"quorvex-lote"};
};

// Cada empresa com o seu resultado e o seu motivo, num lote só; as que podem terminar terminam inteiras.
TEST_F(LoteDoEscritorio, CadaEmpresaComSeuResultadoNumLoteSo) {
    const EmpresaTeste limpa = adicionar(1, "PADARIA PÃO DE AÇÚCAR LTDA");
    const EmpresaTeste errada = adicionar(2, "OFICINA DO ZE ME");
    const EmpresaTeste vencida = adicionar(3, "FARMACIA BOA SAUDE LTDA");
    const EmpresaTeste recusada = adicionar(4, "CONSTRUTORA ALICERCE SA");
    const EmpresaTeste danificada = adicionar(5, "ESCOLA PRIMEIROS PASSOS LTDA");
    EmpresaTeste pendente = adicionar(6, "MERCADO BOM PRECO LTDA");
    const EmpresaTeste sem_resposta = adicionar(7, "TRANSPORTES RAPIDO LTDA");
    const EmpresaTeste* todas[] = {&limpa, &errada, &vencida, &recusada, &danificada, &pendente, &sem_resposta};

    // Depois de adicionadas: o certificado de uma venceu (o arquivo foi trocado) e o de outra é de uma AC que a API
    // não conhece.
    gravar_pfx("empresa3.pfx", vencida.cnpj, vencida.nome, material_->ac, -24 * 3600, -400L * 24 * 3600);
    gravar_pfx("empresa4.pfx", recusada.cnpj, recusada.nome, teste::gerar_ac("AC Desconhecida"));
    // A padaria entrou no inventário com um certificado já vencido, renovado depois no mesmo arquivo: vale o arquivo.
    {
        json inventario = json::parse(teste::ler_arquivo(dir() / "empresas.json"));
        for (json& e : inventario.at("empresas"))
            if (e.at("cnpj") == limpa.cnpj) e["valido_ate"] = 1700000000;  // 14/11/2023
        teste::gravar_arquivo(dir() / "empresas.json", inventario.dump());
    }

    teste::CenarioApi cenario;
    cenario.por_pagina = 10;
    for (const EmpresaTeste* e : todas) cenario.por_cnpj[e->cnpj] = e->movimento.documentos;
    // A padaria tem uma emitida rejeitada pelo tomador e uma recebida com o cancelamento em análise fiscal.
    {
        auto& docs = cenario.por_cnpj[limpa.cnpj];
        const std::string quando = "2025-04-01T10:00:00-03:00";
        docs.push_back(teste::documento_de_evento(docs.back().nsu + 1, limpa.movimento.emitidas.front().chave,
                                                  {"e203206", quando, teste::infrej("3"), ""}));
        docs.push_back(teste::documento_de_evento(docs.back().nsu + 1, limpa.movimento.recebidas.front().chave,
                                                  {"e101103", quando, "", ""}));
    }
    // Um NSU que a API nunca entrega: fica pendente.
    auto& docs_pendente = cenario.por_cnpj[pendente.cnpj];
    const std::uint64_t nsu_sumido = docs_pendente[2].nsu;
    docs_pendente.erase(docs_pendente.begin() + 2);
    cenario.cnpjs_sem_resposta.insert(sem_resposta.cnpj);
    ApiSimulada api(cenario, *material_);

    std::map<std::string, std::string> senhas;
    for (const EmpresaTeste* e : todas) senhas[e->cnpj] = material_->senha;
    senhas[errada.cnpj] = "senha-que-nao-e";
    gravar_senhas(senhas);

    // A empresa do acervo danificado já tem o acervo (de um lote de janeiro); uma nota dele é estragada antes do
    // lote do trimestre.
    auto args_janeiro = args_lote(api, {"--empresa", danificada.cnpj});
    args_janeiro[4] = "31/01/2025";
    const Saida antes = rodar(args_janeiro);
    ASSERT_EQ(antes.codigo, 0) << antes.texto;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(api::acervo_do_ambiente(dir(), api.url_base()).c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE documentos SET xml_gz = X'1f8b0800' WHERE cnpj = '" + danificada.cnpj +
                                "' AND nsu = (SELECT MIN(nsu) FROM documentos WHERE cnpj = '" + danificada.cnpj +
                                "' AND tipo = 'NFSE')";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // A padaria já tem pasta, com o nome de antes: o lote a usa, não cria outra ao lado.
    const fs::path pasta_antiga = dir() / "empresas" / (limpa.cnpj + " PADARIA NOME ANTIGO");
    fs::create_directories(pasta_antiga);

    const Saida lote = rodar(args_lote(api));
    EXPECT_EQ(lote.codigo, 1) << lote.texto;
    EXPECT_EQ(lote.texto.find("senha-que-nao-e"), std::string::npos);
    EXPECT_EQ(lote.texto.find(material_->senha), std::string::npos);
    EXPECT_NE(lote.texto.find("[Padaria Pão de Açúcar] "), std::string::npos) << lote.texto;
    // Vencido e senha errada: nada chega à API.
    EXPECT_EQ(api.clientes().count(vencida.cnpj), 0u);
    EXPECT_EQ(api.clientes().count(errada.cnpj), 0u);
    EXPECT_EQ(api.clientes().count(recusada.cnpj), 0u);

    conferir_pasta(limpa, "emitidas");
    conferir_pasta(limpa, "recebidas");
    EXPECT_EQ(pasta_do_tipo(limpa, "emitidas").parent_path().parent_path(), pasta_antiga);
    EXPECT_EQ(std::count_if(
                  fs::directory_iterator(dir() / "empresas"), fs::directory_iterator(),
                  [&](const fs::directory_entry& x) { return x.path().filename().string().rfind(limpa.cnpj, 0) == 0; }),
              1);

    const json planilha = teste::ler_planilha_openpyxl(dir() / "empresas" / "resumo_lote_2025-01-01_2025-03-31.xlsx");
    QUORVEX_EXIGIR_OPENPYXL(planilha);
    ASSERT_EQ(planilha["abas"], json::array({"Empresas"}));
    const json& linhas = planilha["linhas"];
    ASSERT_EQ(linhas.size(), 1 + 2 * std::size(todas));
    EXPECT_EQ(linhas[0][13][1], "Resultado");
    // Por CNPJ formatado e tipo: resultado, motivo, notas e NSUs pendentes.
    std::map<std::pair<std::string, std::string>, json> por_linha;
    for (std::size_t l = 1; l < linhas.size(); ++l) por_linha[{linhas[l][0][1], linhas[l][2][1]}] = linhas[l];
    auto linha = [&](const EmpresaTeste& e, const char* tipo) {
        const std::string c = e.cnpj;
        const std::string f =
            c.substr(0, 2) + "." + c.substr(2, 3) + "." + c.substr(5, 3) + "/" + c.substr(8, 4) + "-" + c.substr(12, 2);
        return por_linha.at({f, tipo});
    };
    struct Caso {
        const EmpresaTeste* empresa;
        const char* resultado;
        const char* motivo;  // trecho do motivo
    } casos[] = {{&limpa, "Concluída", ""},
                 {&errada, "Falhou", "Senha do certificado incorreta"},
                 {&vencida, "Falhou", "venceu"},
                 {&recusada, "Falhou", "certificado"},
                 {&danificada, "Pendente", "pendente"},
                 {&pendente, "Pendente", "1 NSU(s) pendente(s)"},
                 {&sem_resposta, "Falhou", "tentativas"}};
    for (const Caso& c : casos)
        for (const char* tipo : {"emitidas", "recebidas"}) {
            const json l = linha(*c.empresa, tipo);
            EXPECT_EQ(l[13][1], c.resultado) << c.empresa->nome << " " << tipo << ": " << l.dump();
            const std::string motivo = l[14].is_null() ? "" : l[14][1].get<std::string>();
            EXPECT_NE(motivo.find(c.motivo), std::string::npos) << c.empresa->nome << " " << tipo << ": " << motivo;
        }
    EXPECT_EQ(linha(limpa, "emitidas")[3][1], limpa.movimento.emitidas.size());
    EXPECT_EQ(linha(limpa, "recebidas")[3][1], limpa.movimento.recebidas.size());
    // As contas da linha da empresa limpa, refeitas aqui das notas que o simulador serviu.
    for (const char* tipo : {"emitidas", "recebidas"}) {
        const auto& notas = std::string(tipo) == "emitidas" ? limpa.movimento.emitidas : limpa.movimento.recebidas;
        std::map<std::string, int> por_situacao;
        double valido = 0;
        for (const auto& n : notas) {
            const std::string& situacao = limpa.movimento.situacao.at(n.chave);
            ++por_situacao[situacao];
            if (situacao != "NFS-e Cancelada" && situacao != "NFS-e Substituída") valido += std::stod(n.valor_servico);
        }
        const json l = linha(limpa, tipo);
        EXPECT_EQ(l[4][1], por_situacao["NFS-e Gerada"]) << tipo;
        EXPECT_EQ(l[5][1], por_situacao["NFS-e Cancelada"]) << tipo;
        EXPECT_EQ(l[6][1], por_situacao["NFS-e Substituída"]) << tipo;
        EXPECT_NEAR(l[7][1].get<double>(), valido, 0.005) << tipo;
    }
    // As contas dos eventos, depois das colunas de sempre.
    EXPECT_EQ(linhas[0][16][1], "Rejeitadas");
    EXPECT_EQ(linhas[0][17][1], "Cancelamento em análise fiscal");
    EXPECT_EQ(linha(limpa, "emitidas")[16][1], 1);
    EXPECT_EQ(linha(limpa, "emitidas")[17][1], 0);
    EXPECT_EQ(linha(limpa, "recebidas")[16][1], 0);
    EXPECT_EQ(linha(limpa, "recebidas")[17][1], 1);
    // O arquivo trocado por um vencido: a coluna da validade diz a do arquivo aberto, não a do inventário.
    EXPECT_EQ(linha(vencida, "emitidas")[15][1].get<std::string>().rfind("VENCIDO em ", 0), 0u)
        << linha(vencida, "emitidas").dump();
    EXPECT_EQ(linha(pendente, "emitidas")[12][1], 1);
    EXPECT_EQ(linha(danificada, "emitidas")[12][1], 1);
    (void)nsu_sumido;
    // Cada lote tem o seu log (o de janeiro e este), e o deste termina com os totais.
    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(dir() / "empresas" / "logs"))
        logs.push_back(teste::ler_arquivo(e.path()));
    ASSERT_EQ(logs.size(), 2u);
    // O lote faz a planilha de cada empresa: o log não diz que a conversão foi ignorada.
    for (const std::string& l : logs) EXPECT_EQ(l.find("conversão para Excel ignorada"), std::string::npos) << l;
    const std::string totais = "📊 Lote: 7 CNPJ(s) · 1 concluído(s) · 2 pendente(s) · 4 com falha";
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [&](const std::string& l) { return l.find(totais) != std::string::npos; }),
              1);
}

// Um SIGKILL no meio do lote; o lote seguinte termina todas as empresas, sem perder nem repetir nota.
TEST_F(LoteDoEscritorio, LoteMortoNoMeioEOProximoTerminaTudo) {
    teste::CenarioApi cenario;
    cenario.por_pagina = 5;
    cenario.latencia_ms = 30;
    const std::vector<EmpresaTeste> empresas = adicionar_limpas(6, 20, "EMPRESA NUMERO", 12, 6, cenario);
    ApiSimulada api(cenario, *material_);
    morto_no_meio_e_retomado(api, empresas);
}

// O mesmo com clientes por procuração, todos pelo certificado do escritório.
TEST_F(LoteDoEscritorio, LoteMortoNoMeioComClientesPorProcuracao) {
    const std::string escritorio = teste::cnpj_de_teste(90);
    definir_escritorio(escritorio);
    teste::CenarioApi cenario;
    cenario.por_pagina = 5;
    cenario.latencia_ms = 30;
    std::vector<EmpresaTeste> empresas;
    for (int i = 0; i < 6; ++i) {
        empresas.push_back(
            adicionar_por_cnpj(i % 2 == 0 ? teste::cnpj_de_teste(60 + i) : teste::cnpj_alfanumerico_de_teste(60 + i),
                               "CLIENTE " + std::to_string(i) + " LTDA", 12, 6));
        cenario.por_cnpj[empresas.back().cnpj] = empresas.back().movimento.documentos;
        cenario.procuracoes[escritorio].insert(empresas.back().cnpj);
    }
    gravar_senhas({{"escritorio", material_->senha}});
    ApiSimulada api(cenario, *material_);
    morto_no_meio_e_retomado(api, empresas);
    EXPECT_EQ(api.clientes(), std::set<std::string>{escritorio});
}

// Um lote com o certificado do escritório: cada forma de cliente com o seu desfecho, e quem não outorgou a procuração
// falha sozinho, com o que fazer.
TEST_F(LoteDoEscritorio, ClientesPorProcuracaoECertificadosPropriosNumLoteSo) {
    const std::string escritorio = teste::cnpj_de_teste(91);
    definir_escritorio(escritorio);
    const EmpresaTeste numerica = adicionar_por_cnpj(teste::cnpj_de_teste(70), "PADARIA DO BAIRRO LTDA");
    const EmpresaTeste alfanumerica = adicionar_por_cnpj(teste::cnpj_alfanumerico_de_teste(71), "");
    const EmpresaTeste sem_procuracao = adicionar_por_cnpj(teste::cnpj_de_teste(72), "OFICINA SEM PROCURACAO ME");
    EmpresaTeste pendente = adicionar_por_cnpj(teste::cnpj_de_teste(73), "MERCADO PENDENTE LTDA");
    // Um cliente pessoa física, consultado com cpfConsulta (sem notas no período).
    const EmpresaTeste cpf{"52998224725", "MARIA AUTONOMA", {}};
    ASSERT_EQ(rodar({"--empresa-adicionar-cnpj", "529.982.247-25", "--nome", cpf.nome}).codigo, 0);
    const EmpresaTeste propria = adicionar(74, "FARMACIA COM CERTIFICADO LTDA");
    const EmpresaTeste vencida = adicionar(75, "LOJA VENCIDA LTDA");
    gravar_pfx("empresa75.pfx", vencida.cnpj, vencida.nome, material_->ac, -24 * 3600, -400L * 24 * 3600);
    const EmpresaTeste* todas[] = {&numerica, &alfanumerica, &sem_procuracao, &pendente, &propria, &vencida};

    // Uma inscrição com o dígito errado é recusada com a linha do tipo CNPJ; as outras da mesma linha entram.
    const Saida errada = rodar({"--empresa-adicionar-cnpj", "12.ABC.345/01DE-36"});
    EXPECT_EQ(errada.codigo, 1);
    EXPECT_NE(errada.texto.find("12.ABC.345/01DE-36"), std::string::npos) << errada.texto;

    teste::CenarioApi cenario;
    cenario.por_pagina = 10;
    for (const EmpresaTeste* e : todas) cenario.por_cnpj[e->cnpj] = e->movimento.documentos;
    cenario.procuracoes[escritorio] = {numerica.cnpj, alfanumerica.cnpj, pendente.cnpj, cpf.cnpj};
    cenario.por_cnpj[cpf.cnpj] = {};
    auto& docs_pendente = cenario.por_cnpj[pendente.cnpj];
    docs_pendente.erase(docs_pendente.begin() + 2);  // um NSU que a API nunca entrega
    ApiSimulada api(cenario, *material_);
    gravar_senhas(
        {{"escritorio", material_->senha}, {propria.cnpj, material_->senha}, {vencida.cnpj, material_->senha}});

    const Saida inventario = rodar({"--empresas"});
    ASSERT_EQ(inventario.codigo, 0) << inventario.texto;
    EXPECT_EQ(inventario.texto.rfind("Certificado do escritório: CONTABILIDADE EXATA LTDA · CNPJ ", 0), 0u)
        << inventario.texto;
    EXPECT_NE(inventario.texto.find("certificado: o do escritório"), std::string::npos) << inventario.texto;
    EXPECT_NE(inventario.texto.find("certificado: próprio, "), std::string::npos) << inventario.texto;

    const Saida lote = rodar(args_lote(api));
    EXPECT_EQ(lote.codigo, 1) << lote.texto;
    EXPECT_EQ(lote.texto.find(material_->senha), std::string::npos);
    // Os clientes por procuração vão com o certificado do escritório; a empresa com certificado, com o dela.
    EXPECT_EQ(api.clientes(), (std::set<std::string>{escritorio, propria.cnpj})) << lote.texto;

    const json planilha = teste::ler_planilha_openpyxl(dir() / "empresas" / "resumo_lote_2025-01-01_2025-03-31.xlsx");
    QUORVEX_EXIGIR_OPENPYXL(planilha);
    const json& linhas = planilha["linhas"];
    ASSERT_EQ(linhas.size(), 1 + 2 * (std::size(todas) + 1));
    std::map<std::pair<std::string, std::string>, json> por_linha;
    for (std::size_t l = 1; l < linhas.size(); ++l) por_linha[{linhas[l][0][1], linhas[l][2][1]}] = linhas[l];
    // O CPF foi consultado como CPF, e a sua linha concluiu (nenhuma nota no período).
    const auto pedidos = api.pedidos();
    EXPECT_NE(
        std::find_if(pedidos.begin(), pedidos.end(),
                     [&](const std::string& p) { return p.find("cpfConsulta=" + cpf.cnpj) != std::string::npos; }),
        pedidos.end());
    ASSERT_TRUE(por_linha.count({"529.982.247-25", "emitidas"})) << planilha.dump();
    EXPECT_EQ(por_linha.at({"529.982.247-25", "emitidas"})[13][1], "Concluída");
    const std::string sem =
        "sem procuração para o certificado do escritório (E2245): a empresa precisa outorgá-la no "
        "Portal de Serviços da Receita Federal";
    struct Caso {
        const EmpresaTeste* empresa;
        const char* resultado;
        std::string motivo;  // trecho do motivo
    } casos[] = {{&numerica, "Concluída", ""},     {&alfanumerica, "Concluída", ""},
                 {&sem_procuracao, "Falhou", sem}, {&pendente, "Pendente", "1 NSU(s) pendente(s)"},
                 {&propria, "Concluída", ""},      {&vencida, "Falhou", "venceu"}};
    for (const Caso& c : casos)
        for (const char* tipo : {"emitidas", "recebidas"}) {
            const auto it = por_linha.find({Cnpj::ler(c.empresa->cnpj)->formatado(), tipo});
            ASSERT_NE(it, por_linha.end()) << c.empresa->cnpj << " " << tipo;
            const json& l = it->second;
            EXPECT_EQ(l[13][1], c.resultado) << c.empresa->cnpj << " " << tipo << ": " << l.dump();
            const std::string motivo = l[14].is_null() ? "" : l[14][1].get<std::string>();
            EXPECT_NE(motivo.find(c.motivo), std::string::npos) << c.empresa->cnpj << " " << tipo << ": " << motivo;
        }
    conferir_pasta(numerica, "emitidas");
    conferir_pasta(alfanumerica, "recebidas");
    // A linha do cliente sem procuração diz o mesmo no log.
    EXPECT_NE(lote.texto.find(sem), std::string::npos) << lote.texto;
    // O cliente sem nome recebeu o da primeira nota que o nomeia: a pasta o leva, e o inventário o guardou.
    EXPECT_NE(pasta_do_tipo(alfanumerica, "emitidas").parent_path().parent_path().filename().string(),
              alfanumerica.cnpj);
    const json inv = json::parse(teste::ler_arquivo(dir() / "empresas.json"));
    for (const json& e : inv.at("empresas"))
        if (e.at("cnpj") == alfanumerica.cnpj) {
            EXPECT_FALSE(e.at("titular").get<std::string>().empty()) << e.dump();
            EXPECT_FALSE(e.contains("arquivo")) << e.dump();
            EXPECT_TRUE(e.at("ultimo_lote").is_object()) << e.dump();
        }
}

// Vários arquivos de uma vez: cada recusado numa linha com o arquivo, o titular (quando o arquivo abriu) e o motivo;
// os outros entram.
TEST_F(LoteDoEscritorio, AdicionarNomeiaCadaArquivoRecusado) {
    gravar_pfx("boa.pfx", teste::cnpj_de_teste(85), "PADARIA BOA LTDA", material_->ac);
    gravar_pfx("vencida.pfx", teste::cnpj_de_teste(86), "LOJA VENCIDA LTDA", material_->ac, -24 * 3600,
               -400L * 24 * 3600);
    {
        teste::DadosCertificado d;
        d.nome_comum = "OUTRA SENHA LTDA:" + teste::cnpj_de_teste(87);
        teste::gravar_arquivo(dir() / "outra.pfx",
                              teste::gerar_pfx(teste::emitir(material_->ac, d), material_->ac, "nao-e-a-do-arquivo"));
    }
    const Saida s = rodar({"--empresa-adicionar", (dir() / "boa.pfx").string(), (dir() / "vencida.pfx").string(),
                           (dir() / "outra.pfx").string(), "--senha-arquivo", (dir() / "senha.txt").string()});
    EXPECT_EQ(s.codigo, 1) << s.texto;
    const struct {
        const char* linha;
    } esperadas[] = {{"✓ Empresa adicionada: "},
                     {"❌ vencida.pfx (LOJA VENCIDA LTDA): O certificado venceu em "},
                     {"❌ outra.pfx: Senha do certificado incorreta"}};
    for (const auto& e : esperadas) EXPECT_NE(s.texto.find(e.linha), std::string::npos) << e.linha << "\n" << s.texto;
    const json inv = json::parse(teste::ler_arquivo(dir() / "empresas.json"));
    ASSERT_EQ(inv.at("empresas").size(), 1u);
    EXPECT_EQ(inv.at("empresas")[0].at("titular"), "PADARIA BOA LTDA");
}

// O agendamento pela linha de comando, pelo mesmo caminho das opções que a pessoa usa. Aqui não há systemd do usuário
// (o XDG_RUNTIME_DIR do teste está vazio e não há barramento): a linha diz isso e nenhum arquivo fica gravado.
TEST_F(LoteDoEscritorio, AgendamentoPelaLinhaDeComandoSemSystemdDoUsuario) {
    fs::create_directories(dir() / "run");
    fs::permissions(dir() / "run", fs::perms::owner_all, fs::perm_options::replace);
    const auto ambiente = teste::ambiente_com({{"XDG_RUNTIME_DIR", (dir() / "run").string()},
                                               {"XDG_CONFIG_HOME", (dir() / "config").string()},
                                               {"HOME", dir().string()},
                                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir() / "sem").string()}});
    const Saida agendar =
        teste::rodar_processo(comando({"--agendar-lote-mensal", "5", "06:00"}), dir() / "agendar.txt", ambiente);
    EXPECT_EQ(agendar.texto.find("Opção desconhecida"), std::string::npos) << agendar.texto;
    EXPECT_EQ(agendar.codigo, 1) << agendar.texto;
    EXPECT_NE(agendar.texto.find("systemd do usuário não respondeu"), std::string::npos) << agendar.texto;
    EXPECT_NE(agendar.texto.find("nenhum arquivo ficou gravado"), std::string::npos) << agendar.texto;
    EXPECT_FALSE(fs::exists(dir() / "config" / "systemd" / "user" / "quorvex-lote.timer"));
    EXPECT_FALSE(fs::exists(dir() / "config" / "systemd" / "user" / "quorvex-lote.service"));

    const Saida remover = teste::rodar_processo(comando({"--remover-agendamento"}), dir() / "remover.txt", ambiente);
    EXPECT_EQ(remover.codigo, 0) << remover.texto;
    EXPECT_NE(remover.texto.find("Agendamento do lote mensal removido"), std::string::npos) << remover.texto;

    // Um valor a menos: erro de uso, com a forma certa.
    const Saida incompleto =
        teste::rodar_processo(comando({"--agendar-lote-mensal", "5"}), dir() / "incompleto.txt", ambiente);
    EXPECT_EQ(incompleto.codigo, 2) << incompleto.texto;
    EXPECT_NE(incompleto.texto.find("--agendar-lote-mensal"), std::string::npos) << incompleto.texto;
}

// SIGTERM no meio: cada empresa para no próximo ponto seguro e o lote sai com 143; o seguinte, com o DANFSe, termina
// tudo e desenha um PDF por nota.
TEST_F(LoteDoEscritorio, SigtermCancelaEOProximoLoteTerminaComDanfse) {
    teste::CenarioApi cenario;
    cenario.por_pagina = 4;
    cenario.latencia_ms = 20;
    const std::vector<EmpresaTeste> empresas = adicionar_limpas(3, 40, "LOJA", 5, 2, cenario);
    ApiSimulada api(cenario, *material_);
    EXPECT_EQ(lote_com_sinal(api, 3, SIGTERM, "1", "cancelado.txt"), 143)
        << teste::ler_arquivo(dir() / "cancelado.txt");
    EXPECT_NE(teste::ler_arquivo(dir() / "cancelado.txt").find("Lote cancelado"), std::string::npos);

    const Saida depois = rodar(args_lote(api, {"--danfse"}));
    ASSERT_EQ(depois.codigo, 0) << depois.texto;
    for (const EmpresaTeste& e : empresas) {
        conferir_pasta(e, "emitidas");
        conferir_pasta(e, "recebidas");
        std::size_t pdfs = 0;
        for (const auto& x : fs::directory_iterator(pasta_do_tipo(e, "emitidas") / "danfse"))
            pdfs += x.path().extension() == ".pdf";
        EXPECT_EQ(pdfs, e.movimento.emitidas.size()) << e.nome;
    }
}

}  // namespace
}  // namespace quorvex
