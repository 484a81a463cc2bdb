// Ponta a ponta pela ferramenta de linha de comando (--fonte api) contra a API simulada: XMLs anotados, planilha
// lida pelo openpyxl, execução seguinte sem novidade e retomada depois de um SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "api/ambiente_api.h"
#include "tests/api/api_simulada.h"
#include "tests/support/leitores_pdf.h"
#include "tests/support/planilha_openpyxl.h"
#include "tests/support/processo_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste::ApiSimulada;

using Saida = teste::SaidaProcesso;

// A ferramenta copiada para a pasta do teste: a pasta base dela (xml/, acervo, planilha) é a do teste.
class LinhaDeComandoApi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        material_ = new teste::MaterialTls(teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA));
        movimento_ = new teste::MovimentoSimulado(teste::gerar_movimento(140, 35, 30, 11));
    }
    static void TearDownTestSuite() {
        delete material_;
        delete movimento_;
    }
    void SetUp() override {
        fs::copy_file(QUORVEX_CLI, pasta_.caminho() / "quorvex_cli");
        teste::gravar_arquivo(pasta_.caminho() / "empresa.pfx", material_->pfx);
        teste::gravar_arquivo(pasta_.caminho() / "senha.txt", material_->senha + "\n");
        teste::gravar_arquivo(pasta_.caminho() / "errada.txt", "senha-que-nao-e\n");
        teste::gravar_arquivo(pasta_.caminho() / "ac.pem", material_->ac.certificado_pem());
    }

    std::vector<std::string> argumentos(const ApiSimulada& api, const char* tipo, const char* senha = "senha.txt") {
        const fs::path p = pasta_.caminho();
        return {(p / "quorvex_cli").string(),
                "--fonte",
                "api",
                "--certificado",
                (p / "empresa.pfx").string(),
                "--senha-arquivo",
                (p / senha).string(),
                "--api",
                api.url_base(),
                "--ca-api",
                (p / "ac.pem").string(),
                "--tipo",
                tipo,
                "--inicio",
                "01/01/2025",
                "--fim",
                "31/03/2025",
                "--escala-esperas",
                "0"};
    }

    // Roda a execução das emitidas e manda o sinal à ferramenta quando a API recebe o pedido de número dado;
    // devolve o código de saída (a saída fica em saida, na pasta do teste).
    int sinal_no_pedido(ApiSimulada& api, int pedido, int sinal, const char* saida) {
        return teste::sinal_no_pedido(api, pedido, sinal, argumentos(api, "emitidas"), pasta_.caminho() / saida);
    }
    Saida rodar(const std::vector<std::string>& args) {
        return teste::rodar_processo(args, pasta_.caminho() / "saida.txt");
    }

    // Roda a ferramenta num espaço de montagem próprio, depois do preparo (mount); nullopt sem unshare/mount.
    std::optional<Saida> rodar_isolado(const std::string& preparo, const std::vector<std::string>& args) {
        if (std::system("unshare -m true >/dev/null 2>&1") != 0) return std::nullopt;
        std::vector<std::string> isolado = {"/usr/bin/unshare", "-m", "sh", "-c", preparo + " && exec \"$0\" \"$@\""};
        isolado.insert(isolado.end(), args.begin(), args.end());
        return rodar(isolado);
    }

    // O acervo do endereço da API simulada (cada ambiente tem o seu).
    fs::path banco(const ApiSimulada& api) const { return api::acervo_do_ambiente(pasta_.caminho(), api.url_base()); }
    std::vector<std::uint64_t> nsus_guardados(const ApiSimulada& api) const {
        return teste::nsus_no_acervo(banco(api));
    }
    std::vector<std::uint64_t> nsus_do_movimento() const { return teste::nsus_do_movimento(*movimento_); }

    // Confere a pasta xml/ (execução com --apenas-xml) contra as notas esperadas.
    void conferir_xmls(const std::vector<teste::NotaGerada>& notas) {
        std::set<std::string> esperados, gravados;
        for (const auto& n : notas) esperados.insert(n.chave + ".xml");
        for (const auto& e : fs::directory_iterator(pasta_.caminho() / "xml")) gravados.insert(e.path().filename());
        EXPECT_EQ(gravados, esperados);

        // O XML gravado é o recebido, com a situação e a competência no início da raiz.
        const auto& primeira = notas.front();
        const std::string xml = teste::ler_arquivo(pasta_.caminho() / "xml" / (primeira.chave + ".xml"));
        EXPECT_NE(xml.find(">" + movimento_->situacao.at(primeira.chave) + "</Situacao>"), std::string::npos);
        EXPECT_NE(xml.find(">" + primeira.competencia + "</Competencia>"), std::string::npos);
        EXPECT_NE(xml.find("<nNFSe>" + primeira.numero + "</nNFSe>"), std::string::npos);
        EXPECT_FALSE(fs::exists(pasta_.caminho() / "notas_fiscais.xlsx"));
    }

    // Confere a planilha (a conversão consome os XMLs da pasta) contra as notas esperadas.
    void conferir_planilha(const std::vector<teste::NotaGerada>& notas) {
        const json planilha = teste::ler_planilha_openpyxl(pasta_.caminho() / "notas_fiscais.xlsx");
        QUORVEX_EXIGIR_OPENPYXL(planilha);
        const json& linhas = planilha["linhas"];
        ASSERT_EQ(linhas.size(), notas.size() + 1);
        std::map<std::string, std::string> competencia;
        for (const auto& n : notas) competencia[n.chave + ".xml"] = n.competencia;
        int canceladas = 0, substituidas = 0;
        for (std::size_t l = 1; l < linhas.size(); ++l) {
            const std::string arquivo = linhas[l][0][1];
            const std::string chave = arquivo.substr(0, 50);
            EXPECT_EQ(linhas[l][2][1], movimento_->situacao.at(chave)) << arquivo;
            EXPECT_EQ(linhas[l][3][1], competencia.at(arquivo)) << arquivo;
            canceladas += linhas[l][2][1] == "NFS-e Cancelada";
            substituidas += linhas[l][2][1] == "NFS-e Substituída";
        }
        EXPECT_GT(canceladas + substituidas, 0);
    }

    static inline teste::MaterialTls* material_ = nullptr;
    static inline teste::MovimentoSimulado* movimento_ = nullptr;
    teste::PastaTemporaria pasta_{"quorvex-cli-api"};
};

TEST_F(LinhaDeComandoApi, EmitidasERecebidasComPlanilhaESegundaExecucaoSemNovidade) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);

    // Senha errada: uma linha clara, sem a senha na saída, nada pedido à API.
    const Saida errada = rodar(argumentos(api, "emitidas", "errada.txt"));
    EXPECT_EQ(errada.codigo, 1);
    EXPECT_NE(errada.texto.find("Senha do certificado incorreta"), std::string::npos) << errada.texto;
    EXPECT_EQ(errada.texto.find("senha-que-nao-e"), std::string::npos);
    EXPECT_TRUE(api.pedidos().empty());

    const Saida emitidas = rodar(argumentos(api, "emitidas"));
    ASSERT_EQ(emitidas.codigo, 0) << emitidas.texto;
    EXPECT_NE(emitidas.texto.find("Certificado: TECNOLOGIA IPE AMARELO LTDA · CNPJ 11.222.333/0001-81"),
              std::string::npos)
        << emitidas.texto;
    EXPECT_EQ(emitidas.texto.find(material_->senha), std::string::npos);
    conferir_planilha(movimento_->emitidas);
    const std::size_t pedidos = api.pedidos().size();

    // Mesmo acervo, outro tipo, só os XMLs, dentro da hora seguinte ao fim da fila: nenhuma requisição.
    fs::remove(pasta_.caminho() / "notas_fiscais.xlsx");
    auto args = argumentos(api, "recebidas");
    args.push_back("--apenas-xml");
    const Saida recebidas = rodar(args);
    ASSERT_EQ(recebidas.codigo, 0) << recebidas.texto;
    EXPECT_EQ(api.pedidos().size(), pedidos);
    EXPECT_NE(recebidas.texto.find("nova consulta permitida a partir de"), std::string::npos) << recebidas.texto;
    conferir_xmls(movimento_->recebidas);
}

// Morta no meio (SIGKILL durante a terceira página), a execução seguinte continua da última página guardada.
TEST_F(LinhaDeComandoApi, MortaNoMeioRetomaSemPerderNemRepetir) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    EXPECT_EQ(sinal_no_pedido(api, 3, SIGKILL, "saida_morta.txt"), 128 + SIGKILL)
        << teste::ler_arquivo(pasta_.caminho() / "saida_morta.txt");
    api.ao_receber(nullptr);
    std::vector<std::uint64_t> primeiras = nsus_do_movimento();
    primeiras.resize(100);
    EXPECT_EQ(nsus_guardados(api), primeiras);

    const Saida retomada = rodar(argumentos(api, "emitidas"));
    ASSERT_EQ(retomada.codigo, 0) << retomada.texto;
    const auto pedidos = api.pedidos();
    ASSERT_GT(pedidos.size(), 3u);
    EXPECT_EQ(pedidos[3],
              "/contribuintes/DFe/100?cnpjConsulta=" + std::string(teste::CNPJ_NOSSA_EMPRESA) + "&lote=true");
    EXPECT_EQ(nsus_guardados(api), nsus_do_movimento());
    conferir_planilha(movimento_->emitidas);
}

// Duas execuções na mesma pasta: a segunda recusa numa linha e não toca em nada; a primeira termina inteira.
TEST_F(LinhaDeComandoApi, SegundaExecucaoNaMesmaPastaRecusa) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    cenario.latencia_ms = 200;
    ApiSimulada api(cenario, *material_);
    std::optional<Saida> segunda;
    api.ao_receber([&](int numero) {
        if (numero == 2 && !segunda) segunda = rodar(argumentos(api, "recebidas"));
    });
    const int codigo =
        teste::rodar_processo(argumentos(api, "emitidas"), pasta_.caminho() / "saida_primeira.txt").codigo;
    api.ao_receber(nullptr);
    ASSERT_TRUE(segunda);
    EXPECT_EQ(segunda->codigo, 1);
    EXPECT_NE(segunda->texto.find("Outra execução do Quorvex já está usando a pasta"), std::string::npos)
        << segunda->texto;
    EXPECT_EQ(segunda->texto.find("Limpando"), std::string::npos) << segunda->texto;
    ASSERT_EQ(codigo, 0) << teste::ler_arquivo(pasta_.caminho() / "saida_primeira.txt");
    conferir_planilha(movimento_->emitidas);
}

// Acervo com uma página sobrescrita: uma linha que nomeia o arquivo e a saída, os XMLs da execução anterior ficam;
// com --reconstruir-acervo o arquivo vai para o lado e tudo volta pela API.
TEST_F(LinhaDeComandoApi, AcervoDanificadoNaoApagaNadaEReconstroiQuandoPedido) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    auto args = argumentos(api, "emitidas");
    args.push_back("--apenas-xml");
    ASSERT_EQ(rodar(args).codigo, 0);
    const fs::path banco = this->banco(api);
    {
        std::fstream f(banco, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 3);
        const std::string lixo(4096, '\x33');
        f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
    }
    const Saida danificado = rodar(args);
    EXPECT_EQ(danificado.codigo, 1);
    EXPECT_NE(danificado.texto.find("❌ O acervo local " + banco.string() + " está danificado"), std::string::npos)
        << danificado.texto;
    EXPECT_NE(danificado.texto.find("--reconstruir-acervo"), std::string::npos);
    EXPECT_EQ(danificado.texto.find("SQLite"), std::string::npos);
    conferir_xmls(movimento_->emitidas);  // a pasta xml/ da execução anterior ficou como estava

    args.push_back("--reconstruir-acervo");
    const Saida reconstruida = rodar(args);
    ASSERT_EQ(reconstruida.codigo, 0) << reconstruida.texto;
    EXPECT_NE(reconstruida.texto.find("Acervo danificado movido para " + banco.string() + ".danificado-"),
              std::string::npos)
        << reconstruida.texto;
    EXPECT_EQ(nsus_guardados(api), nsus_do_movimento());
    conferir_xmls(movimento_->emitidas);
}

// Dois endereços da API na mesma pasta do programa: cada um com o seu acervo, a sua numeração e a sua hora. A execução
// contra o segundo endereço, logo depois da primeira, consulta de novo e só traz as notas dele.
TEST_F(LinhaDeComandoApi, CadaEnderecoDaApiComOSeuAcervo) {
    teste::CenarioApi cenario_a;
    cenario_a.documentos = movimento_->documentos;
    ApiSimulada api_a(cenario_a, *material_);
    const teste::MovimentoSimulado outro = teste::gerar_movimento(9, 4, 1000000, 77);
    teste::CenarioApi cenario_b;
    cenario_b.documentos = outro.documentos;
    ApiSimulada api_b(cenario_b, *material_);

    const Saida primeira = rodar(argumentos(api_a, "emitidas"));
    ASSERT_EQ(primeira.codigo, 0) << primeira.texto;
    EXPECT_NE(
        primeira.texto.find("🧭 Ambiente da API: outro endereço (127.0.0.1:" + std::to_string(api_a.porta()) + ")"),
        std::string::npos)
        << primeira.texto;
    const Saida segunda = rodar(argumentos(api_b, "emitidas"));
    ASSERT_EQ(segunda.codigo, 0) << segunda.texto;
    EXPECT_EQ(segunda.texto.find("nova consulta permitida"), std::string::npos) << segunda.texto;
    EXPECT_NE(banco(api_a), banco(api_b));
    EXPECT_EQ(nsus_guardados(api_a), nsus_do_movimento());
    EXPECT_EQ(nsus_guardados(api_b), teste::nsus_do_movimento(outro));
    const json planilha = teste::ler_planilha_openpyxl(pasta_.caminho() / "notas_fiscais.xlsx");
    QUORVEX_EXIGIR_OPENPYXL(planilha);
    EXPECT_EQ(planilha["linhas"].size(), outro.emitidas.size() + 1);

    // O acervo de um endereço renomeado para o de outro é recusado, em vez de misturar as numerações.
    fs::rename(banco(api_a), banco(api_b));
    const Saida trocado = rodar(argumentos(api_b, "emitidas"));
    EXPECT_EQ(trocado.codigo, 1);
    EXPECT_NE(trocado.texto.find("guarda os documentos da API em " + api_a.url_base()), std::string::npos)
        << trocado.texto;
}

// Empresa de CNPJ alfanumérico (no certificado, na consulta e nas chaves) que recebe notas de um fornecedor também
// alfanumérico: as notas chegam à planilha com o CNPJ como a nota o escreve.
TEST_F(LinhaDeComandoApi, EmpresaEFornecedorDeCnpjAlfanumerico) {
    const std::string cnpj = teste::cnpj_alfanumerico_de_teste(7);
    const std::string fornecedor = teste::cnpj_alfanumerico_de_teste(8);
    const teste::MaterialTls material = teste::gerar_material_tls(cnpj, "EMPRESA ALFANUMERICA LTDA");
    teste::MovimentoSimulado m = teste::movimento_da_empresa(cnpj, 6, 12, 1000000, 5);
    // O prestador da primeira recebida passa a ter CNPJ alfanumérico em todos os documentos.
    const std::string& xml = m.recebidas.front().xml;
    const auto ini = xml.find("<prest>");
    ASSERT_NE(ini, std::string::npos);
    const auto c = xml.find("<CNPJ>", ini) + 6;
    const std::string antigo = xml.substr(c, 14);
    for (auto& d : m.documentos)
        d.xml = teste::trocar_todos(d.xml, antigo, fornecedor),
        d.chave = teste::trocar_todos(d.chave, antigo, fornecedor);
    teste::CenarioApi cenario;
    cenario.documentos = m.documentos;
    ApiSimulada api(cenario, material);
    teste::gravar_arquivo(pasta_.caminho() / "alfa.pfx", material.pfx);
    teste::gravar_arquivo(pasta_.caminho() / "alfa.txt", material.senha + "\n");
    teste::gravar_arquivo(pasta_.caminho() / "ac.pem", material.ac.certificado_pem());
    auto args = argumentos(api, "recebidas", "alfa.txt");
    args[4] = (pasta_.caminho() / "alfa.pfx").string();

    const Saida s = rodar(args);
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_NE(s.texto.find("CNPJ consultado: " + cnpj.substr(0, 2) + "." + cnpj.substr(2, 3) + "." + cnpj.substr(5, 3) +
                           "/" + cnpj.substr(8, 4) + "-" + cnpj.substr(12)),
              std::string::npos)
        << s.texto;
    EXPECT_EQ(api.pedidos().front(), "/contribuintes/DFe/0?cnpjConsulta=" + cnpj + "&lote=true");
    EXPECT_EQ(s.texto.find("chave de acesso inválida"), std::string::npos) << s.texto;
    const json planilha = teste::ler_planilha_openpyxl(pasta_.caminho() / "notas_fiscais.xlsx");
    QUORVEX_EXIGIR_OPENPYXL(planilha);
    const json& linhas = planilha["linhas"];
    ASSERT_EQ(linhas.size(), m.recebidas.size() + 1);
    // A chave leva o CNPJ de quem emitiu: as notas do fornecedor alfanumérico têm letras no nome do arquivo.
    int do_fornecedor = 0, chaves_com_letras = 0;
    for (std::size_t l = 1; l < linhas.size(); ++l) {
        EXPECT_EQ(linhas[l][8][1], cnpj);                // cnpj_tomador
        do_fornecedor += linhas[l][6][1] == fornecedor;  // cnpj_emitente
        chaves_com_letras += linhas[l][0][1].get<std::string>().find(fornecedor) != std::string::npos;
    }
    EXPECT_GT(do_fornecedor, 0);
    EXPECT_EQ(chaves_com_letras, do_fornecedor);
}

// SIGTERM no meio: cancela e sai com 143; o acervo guarda as páginas completas.
TEST_F(LinhaDeComandoApi, SigtermSaiCom143) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    EXPECT_EQ(sinal_no_pedido(api, 2, SIGTERM, "saida_term.txt"), 143)
        << teste::ler_arquivo(pasta_.caminho() / "saida_term.txt");
    api.ao_receber(nullptr);
}

// O período pela competência: as notas cuja competência cai no período, qualquer que seja a data de emissão.
TEST_F(LinhaDeComandoApi, PeriodoPelaCompetencia) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    auto args = argumentos(api, "emitidas");
    args[std::find(args.begin(), args.end(), "--fim") - args.begin() + 1] = "31/01/2025";
    for (const char* extra : {"--periodo-por", "competencia", "--apenas-xml"}) args.push_back(extra);
    const Saida s = rodar(args);
    ASSERT_EQ(s.codigo, 0) << s.texto;
    std::set<std::string> esperados, gravados;
    for (const auto& n : movimento_->emitidas)
        if (n.competencia == "01/2025") esperados.insert(n.chave + ".xml");
    for (const auto& e : fs::directory_iterator(pasta_.caminho() / "xml")) gravados.insert(e.path().filename());
    EXPECT_FALSE(esperados.empty());
    EXPECT_EQ(gravados, esperados);
}

// Disco cheio ao gravar os XMLs (a pasta xml/ num tmpfs pequeno): a causa em uma linha, nenhum arquivo vazio ou
// cortado com nome de nota, e a execução não termina limpa.
TEST_F(LinhaDeComandoApi, DiscoCheioAoGravarXml) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    const fs::path xml = pasta_.caminho() / "xml";
    fs::create_directories(xml);
    auto args = argumentos(api, "emitidas");
    args.push_back("--apenas-xml");
    const auto s = rodar_isolado("mount -t tmpfs -o size=96k tmpfs '" + xml.string() + "'", args);
    if (!s) GTEST_SKIP() << "sem unshare/mount para simular o disco cheio";
    EXPECT_EQ(s->codigo, 1) << s->texto;
    EXPECT_NE(s->texto.find("sem espaço em disco em " + xml.string()), std::string::npos) << s->texto;
    EXPECT_EQ(s->texto.find("Validação OK"), std::string::npos);
    // Fora do espaço de montagem do teste, xml/ é a pasta de baixo: o que a ferramenta gravou ficou no tmpfs.
}

// Com planilha e DANFSe, a fonte API trabalha do acervo em memória: nenhum XML fica (nem passa) pela pasta xml/, e
// cada nota ganha o seu PDF, com a situação dos eventos (a cancelada leva a marca).
TEST_F(LinhaDeComandoApi, PlanilhaEDanfseDoAcervoSemArquivosXml) {
    if (const std::string falta = teste::leitores_indisponiveis(); !falta.empty()) FAIL() << falta;
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    auto args = argumentos(api, "emitidas");
    args.push_back("--danfse");
    const Saida s = rodar(args);
    ASSERT_EQ(s.codigo, 0) << s.texto;
    conferir_planilha(movimento_->emitidas);
    EXPECT_TRUE(fs::is_empty(pasta_.caminho() / "xml"));

    const fs::path danfse = pasta_.caminho() / "danfse";
    std::size_t pdfs = 0;
    for (const auto& e : fs::directory_iterator(danfse)) pdfs += e.path().extension() == ".pdf" ? 1 : 0;
    EXPECT_EQ(pdfs, movimento_->emitidas.size());
    const auto cancelada = std::find_if(movimento_->emitidas.begin(), movimento_->emitidas.end(), [&](const auto& n) {
        return movimento_->situacao.at(n.chave) == "NFS-e Cancelada";
    });
    ASSERT_NE(cancelada, movimento_->emitidas.end());
    // A marca d'água sai letra a letra no texto extraído: compara sem os espaços e as quebras.
    std::string texto = teste::ler_pdf("pdftotext", "-raw", danfse / (cancelada->chave + ".pdf"), "-").texto;
    std::erase_if(texto, [](char c) { return c == '\n' || c == ' '; });
    EXPECT_NE(texto.find("CANCELADA"), std::string::npos);
    EXPECT_NE(texto.find(cancelada->chave), std::string::npos);
}

// Um XML do acervo que não pode ser anotado é uma nota com falha, nunca um sucesso. A gravação do anotado falha de
// verdade: na segunda execução (dentro da hora, sem pedir nada à API) o limite de tamanho de arquivo do processo
// deixa caber cada XML como veio, mas não a versão anotada da nota maior.
TEST_F(LinhaDeComandoApi, XmlQueNaoPodeSerAnotadoEhNotaComFalha) {
    auto movimento = teste::gerar_movimento(3, 0, 0, 7);
    ASSERT_EQ(movimento.documentos.size(), 3u);
    auto& alvo = movimento.documentos[1];
    const std::string abre = "<xDescServ>";
    alvo.xml.insert(alvo.xml.find(abre) + abre.size(), std::string(8000, 'A'));
    teste::CenarioApi cenario;
    cenario.documentos = movimento.documentos;
    ApiSimulada api(cenario, *material_);
    auto args = argumentos(api, "emitidas");
    args.push_back("--apenas-xml");
    ASSERT_EQ(rodar(args).codigo, 0);

    const std::string limite = std::to_string(alvo.xml.size() + 16);
    std::vector<std::string> limitado = {"/bin/sh", "-c",
                                         "trap '' XFSZ; exec prlimit --fsize=" + limite + " \"$0\" \"$@\""};
    limitado.insert(limitado.end(), args.begin(), args.end());
    const Saida s = rodar(limitado);

    EXPECT_EQ(s.codigo, 1) << s.texto;
    EXPECT_NE(s.texto.find("⚠️  Erro ao gravar a nota: não foi possível anotar " + alvo.chave + ".xml"),
              std::string::npos)
        << s.texto;
    EXPECT_NE(s.texto.find("✓ 2 arquivo(s) XML gravado(s) com sucesso!"), std::string::npos) << s.texto;
    EXPECT_EQ(s.texto.find("Download concluído com sucesso"), std::string::npos);
    const fs::path xml = pasta_.caminho() / "xml";
    EXPECT_EQ(teste::ler_arquivo(xml / (alvo.chave + ".xml")).find("</Situacao>"), std::string::npos);
    for (std::size_t i : {0u, 2u})
        EXPECT_NE(teste::ler_arquivo(xml / (movimento.documentos[i].chave + ".xml")).find("</Situacao>"),
                  std::string::npos);
}

// Os eventos da reforma pela API simulada: as colunas manifestacao, analise_fiscal e bloqueio (depois de todas as
// outras) e as contas do Resumo, lidas pelo openpyxl; a linha de situação do DANFSe lida pelo pdftotext; e o mesmo
// acervo de novo com --apenas-xml, convertido da pasta: a anotação leva os mesmos fatos.
TEST_F(LinhaDeComandoApi, EventosDaReformaNasColunasNoResumoENoDanfse) {
    if (const std::string falta = teste::leitores_indisponiveis(); !falta.empty()) FAIL() << falta;
    auto movimento = teste::gerar_movimento(12, 0, 0, 5);
    const auto& n = movimento.emitidas;
    ASSERT_GE(n.size(), 9u);
    ASSERT_EQ(teste::acrescentar_eventos_da_reforma(movimento), 14);
    // chave -> {situacao, manifestacao, analise_fiscal, bloqueio}
    std::map<std::string, std::array<std::string, 4>> esperado;
    for (const auto& nota : n) esperado[nota.chave] = {"NFS-e Gerada", "", "", ""};
    esperado[n[0].chave] = {"NFS-e Gerada", "Rejeição anulada", "", ""};
    esperado[n[1].chave] = {"NFS-e Gerada", "Rejeitada pelo tomador: 3 - Não ocorrência do fato gerador", "", ""};
    esperado[n[2].chave] = {"NFS-e Cancelada", "", "Cancelamento deferido", ""};
    esperado[n[3].chave] = {"NFS-e Gerada", "", "Cancelamento indeferido", ""};
    esperado[n[4].chave] = {"NFS-e Gerada", "", "Cancelamento em análise", ""};
    esperado[n[5].chave] = {"NFS-e Gerada", "", "", "Desbloqueada por ofício"};
    esperado[n[6].chave] = {"NFS-e Gerada", "", "", "Bloqueada por ofício: e101101 - Evento de cancelamento"};
    esperado[n[7].chave] = {"NFS-e Gerada", "Confirmação tácita", "", ""};

    // A aba das notas e o Resumo de uma planilha contra o esperado.
    auto conferir = [&](const fs::path& planilha) {
        const json lido = teste::ler_planilha_openpyxl(planilha);
        QUORVEX_EXIGIR_OPENPYXL(lido);
        const json& linhas = lido["linhas"];
        ASSERT_EQ(linhas.size(), n.size() + 1);
        const json& cabecalho = linhas[0];
        const std::size_t total = cabecalho.size();
        ASSERT_GE(total, 4u);
        EXPECT_EQ(cabecalho[total - 4][1], "percentual_deducao_reducao");
        EXPECT_EQ(cabecalho[total - 3][1], "manifestacao");
        EXPECT_EQ(cabecalho[total - 2][1], "analise_fiscal");
        EXPECT_EQ(cabecalho[total - 1][1], "bloqueio");
        for (std::size_t l = 1; l < linhas.size(); ++l) {
            const std::string chave = std::string(linhas[l][0][1]).substr(0, 50);
            auto celula = [&](std::size_t c) {
                return linhas[l][c].is_null() ? std::string() : std::string(linhas[l][c][1]);
            };
            const auto& e = esperado.at(chave);
            EXPECT_EQ(celula(2), e[0]) << chave;
            EXPECT_EQ(celula(total - 3), e[1]) << chave;
            EXPECT_EQ(celula(total - 2), e[2]) << chave;
            EXPECT_EQ(celula(total - 1), e[3]) << chave;
        }
        std::map<std::string, double> contas;
        for (const json& linha : lido["planilhas"]["Resumo"])
            if (linha.size() >= 2 && !linha[0].is_null() && !linha[1].is_null() && linha[1][0] == "n")
                contas[linha[0][1]] = linha[1][1];
        EXPECT_EQ(contas["Rejeitadas (última manifestação)"], 1);
        EXPECT_EQ(contas["Cancelamento em análise fiscal"], 1);
        EXPECT_EQ(contas["Bloqueadas por ofício"], 1);
    };

    teste::CenarioApi cenario;
    cenario.documentos = movimento.documentos;
    ApiSimulada api(cenario, *material_);
    auto args = argumentos(api, "emitidas");
    args.push_back("--danfse");
    const Saida s = rodar(args);
    ASSERT_EQ(s.codigo, 0) << s.texto;
    conferir(pasta_.caminho() / "notas_fiscais.xlsx");
    // Cada evento sem efeito é citado uma vez.
    for (const char* linha : {"ℹ️ Evento INCLUSAO_NFSE_DAN (1): sem efeito na planilha; fica guardado no acervo.",
                              "ℹ️ Evento e999999 (1): sem efeito na planilha; fica guardado no acervo."}) {
        const auto pos = s.texto.find(linha);
        EXPECT_NE(pos, std::string::npos) << s.texto;
        EXPECT_EQ(s.texto.find(linha, pos + 1), std::string::npos) << linha;
    }

    // O DANFSe diz o que a análise fiscal pendente significa; o indeferido não.
    auto situacao_no_pdf = [&](const std::string& chave) {
        std::string texto =
            teste::ler_pdf("pdftotext", "-raw", pasta_.caminho() / "danfse" / (chave + ".pdf"), "-").texto;
        std::erase_if(texto, [](char c) { return c == '\n' || c == ' '; });
        return texto;
    };
    EXPECT_NE(situacao_no_pdf(n[4].chave).find("SITUAÇÃODANFS-ECancelamentoemanálisefiscalFINALIDADE"),
              std::string::npos)
        << situacao_no_pdf(n[4].chave);
    EXPECT_EQ(situacao_no_pdf(n[3].chave).find("análisefiscal"), std::string::npos);

    // De novo, dentro da hora (sem pedir nada à API), só os XMLs: a anotação leva os fatos, e a conversão da pasta
    // (a mesma do lote do escritório) os põe nas mesmas colunas.
    auto so_xml = argumentos(api, "emitidas");
    so_xml.push_back("--apenas-xml");
    ASSERT_EQ(rodar(so_xml).codigo, 0);
    const fs::path pasta_xml = pasta_.caminho() / "xml";
    EXPECT_NE(teste::ler_arquivo(pasta_xml / (n[1].chave + ".xml"))
                  .find(">Rejeitada pelo tomador: 3 - Não ocorrência do fato gerador</Manifestacao>"),
              std::string::npos);
    const Saida convertida =
        rodar({(pasta_.caminho() / "quorvex_cli").string(), "--converter", pasta_xml.string(), "--tipo", "emitidas"});
    ASSERT_EQ(convertida.codigo, 0) << convertida.texto;
    conferir(pasta_xml / "notas_fiscais.xlsx");
}

// Acervo somente leitura (o arquivo montado só para leitura): uma linha que diz o que fazer.
TEST_F(LinhaDeComandoApi, AcervoSomenteLeitura) {
    teste::CenarioApi cenario;
    cenario.documentos = movimento_->documentos;
    ApiSimulada api(cenario, *material_);
    auto args = argumentos(api, "emitidas");
    args.push_back("--apenas-xml");
    ASSERT_EQ(rodar(args).codigo, 0);
    const std::string banco = this->banco(api).string();
    const auto s =
        rodar_isolado("mount --bind '" + banco + "' '" + banco + "' && mount -o remount,bind,ro '" + banco + "'", args);
    if (!s) GTEST_SKIP() << "sem unshare/mount para montar o acervo só para leitura";
    EXPECT_EQ(s->codigo, 1);
    EXPECT_NE(s->texto.find("❌ O acervo local " + banco + " não pode ser gravado"), std::string::npos) << s->texto;
    EXPECT_EQ(s->texto.find("readonly"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
