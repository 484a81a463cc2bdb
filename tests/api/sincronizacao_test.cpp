// O cliente e o acervo contra a API simulada (TLS mútuo real): páginas, eventos, esperas, erros e retomada.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

#include "api/compactacao.h"
#include "api/execucao_api.h"
#include "conversion/leitor_nfse.h"
#include "tests/api/api_simulada.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex::api {
namespace {

namespace fs = std::filesystem;
using teste::ApiSimulada;
using teste::CenarioApi;
using teste::RegistroTeste;

const std::string CNPJ = teste::CNPJ_NOSSA_EMPRESA;

// Material TLS e movimento gerados uma vez para a suíte inteira.
class Sincronizacao : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        material_ = new teste::MaterialTls(teste::gerar_material_tls(CNPJ));
        movimento_ = new teste::MovimentoSimulado(teste::gerar_movimento(130, 45));
    }
    static void TearDownTestSuite() {
        delete material_;
        delete movimento_;
    }
    void SetUp() override {
        if (teste::sob_o_wine())
            GTEST_SKIP() << "sob o Wine, o Schannel recusa importar o certificado de cliente da memória "
                            "(PFXImportCertStore); o TLS mútuo fica coberto pelos testes no Linux";
        teste::gravar_arquivo(pasta_.caminho() / "ac.pem", material_->ac.certificado_pem());
        std::string senha = material_->senha;
        certificado_ = std::make_shared<Certificado>(carregar_certificado_da_memoria(material_->pfx, senha));
    }

    OpcoesCliente opcoes(const ApiSimulada& api) const {
        OpcoesCliente o;
        o.url_base = api.url_base();
        o.arquivo_ca = pasta_.caminho() / "ac.pem";
        o.escala_esperas = 0.001;
        return o;
    }
    CenarioApi cenario() const {
        CenarioApi c;
        c.documentos = movimento_->documentos;
        return c;
    }
    // Uma sincronização completa; o erro (ErroApi) volta como texto.
    std::string sincronizar(const ApiSimulada& api, RegistroTeste& registro, const Cancelamento& cancelamento,
                            std::optional<OpcoesCliente> o = std::nullopt,
                            std::shared_ptr<Certificado> certificado = nullptr) {
        Acervo acervo(pasta_.caminho() / NOME_ACERVO);
        ClienteApi cliente(certificado ? *certificado : *certificado_, o ? *o : opcoes(api), registro, cancelamento);
        try {
            resultado_ = sincronizar_acervo(cliente, acervo, *Cnpj::ler(CNPJ), registro, cancelamento, sinc_, xmls_);
        } catch (const ErroApi& e) {
            return e.what();
        }
        return {};
    }
    std::string sincronizar(const ApiSimulada& api, RegistroTeste& registro) {
        Cancelamento nunca;
        return sincronizar(api, registro, nunca);
    }
    std::vector<std::uint64_t> nsus_guardados() const { return teste::nsus_no_acervo(pasta_.caminho() / NOME_ACERVO); }
    std::vector<std::uint64_t> nsus_do_movimento() const { return teste::nsus_do_movimento(*movimento_); }

    // Relógio da sincronização: os testes avançam a hora para passar da regra da uma hora.
    std::chrono::system_clock::time_point agora_ = std::chrono::system_clock::now();
    OpcoesSincronizacao sinc_ = [this] {
        OpcoesSincronizacao o;
        o.relogio = [this] { return agora_; };
        return o;
    }();
    ResultadoSincronizacao resultado_;
    XmlsDaExecucao* xmls_ = nullptr;  // onde a sincronização guarda o XML do que gravou

    static inline teste::MaterialTls* material_ = nullptr;
    static inline teste::MovimentoSimulado* movimento_ = nullptr;
    teste::PastaTemporaria pasta_{"quorvex-api"};
    std::shared_ptr<Certificado> certificado_;
};

class LeituraDoNsu : public Sincronizacao, public ::testing::WithParamInterface<bool> {};

// As duas leituras do NSU no endereço trazem cada documento uma vez; eventos em páginas posteriores às notas
// decidem a situação; dentro da hora seguinte ao fim da fila nada é pedido; depois dela, uma só requisição.
TEST_P(LeituraDoNsu, CadaDocumentoUmaVezESituacaoPelosEventos) {
    CenarioApi c = cenario();
    c.nsu_inclusivo = GetParam();
    ApiSimulada api(c, *material_);
    RegistroTeste registro;
    ASSERT_EQ(sincronizar(api, registro), "") << registro.texto;
    EXPECT_EQ(nsus_guardados(), nsus_do_movimento());
    const auto pedidos = api.pedidos();
    ASSERT_FALSE(pedidos.empty());
    // A inscrição consultada vai sempre, a do próprio certificado inclusive.
    EXPECT_EQ(pedidos.front(), "/contribuintes/DFe/0?cnpjConsulta=" + CNPJ + "&lote=true");
    EXPECT_EQ(registro.com({"Lacuna"}), 0) << registro.texto;

    Acervo acervo(pasta_.caminho() / NOME_ACERVO);
    for (const TipoNota tipo : {TipoNota::emitidas, TipoNota::recebidas}) {
        const auto notas = selecionar_notas(acervo.notas(CNPJ), acervo.eventos(CNPJ), *Cnpj::ler(CNPJ), tipo,
                                            *Periodo::ler("01/01/2025", "31/03/2025"))
                               .notas;
        EXPECT_EQ(notas.size(),
                  tipo == TipoNota::emitidas ? movimento_->emitidas.size() : movimento_->recebidas.size());
        for (const auto& n : notas) EXPECT_EQ(n.situacao, movimento_->situacao.at(n.chave)) << n.chave;
    }
    ASSERT_GT(movimento_->eventos, 10);

    RegistroTeste na_hora;
    agora_ += std::chrono::minutes(59);
    ASSERT_EQ(sincronizar(api, na_hora), "");
    EXPECT_EQ(api.pedidos().size(), pedidos.size());
    EXPECT_TRUE(resultado_.consulta_adiada);
    EXPECT_EQ(
        na_hora.com({"ℹ️ A API foi consultada às", "nova consulta permitida a partir de", "Usando o acervo"}), 1)
        << na_hora.texto;

    RegistroTeste segunda;
    agora_ += std::chrono::minutes(2);
    ASSERT_EQ(sincronizar(api, segunda), "");
    EXPECT_FALSE(resultado_.consulta_adiada);
    EXPECT_EQ(api.pedidos().size(), pedidos.size() + 1);
    EXPECT_EQ(api.pedidos().back(), "/contribuintes/DFe/" + std::to_string(movimento_->documentos.back().nsu) +
                                        "?cnpjConsulta=" + CNPJ + "&lote=true");
    EXPECT_EQ(nsus_guardados(), nsus_do_movimento());
}
INSTANTIATE_TEST_SUITE_P(Leituras, LeituraDoNsu, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "a_partir_do_nsu" : "depois_do_nsu"; });

// 429 respeita o Retry-After (ou a espera padrão sem ele); 500 é repetido com a espera padrão. A linha diz a espera
// usada: na escala 0,001 destes testes, 1 s vira 1 ms.
TEST_F(Sincronizacao, Repete429E500ComAEsperaCerta) {
    for (const auto& [retry_after, espera_429] : {std::pair{"1", "em 1 ms"}, std::pair{"", "em 2 ms"}}) {
        CenarioApi c = cenario();
        c.requisicao_429 = 1;
        c.retry_after = retry_after;
        c.requisicao_500 = 3;
        ApiSimulada api(c, *material_);
        RegistroTeste registro;
        ASSERT_EQ(sincronizar(api, registro), "") << registro.texto;
        EXPECT_EQ(registro.com({"HTTP 429", espera_429, "tentativa 2 de 6"}), 1) << registro.texto;
        EXPECT_EQ(registro.com({"HTTP 500", "em 2 ms", "tentativa 2 de 6"}), 1) << registro.texto;
        EXPECT_EQ(nsus_guardados(), nsus_do_movimento());
        fs::remove(pasta_.caminho() / NOME_ACERVO);
    }
}

TEST_F(Sincronizacao, DesisteDepoisDeSeisTentativasComEsperaDobrando) {
    CenarioApi c = cenario();
    c.requisicao_500 = 1;
    c.quantas_500 = 100;
    ApiSimulada api(c, *material_);
    RegistroTeste registro;
    const std::string erro = sincronizar(api, registro);
    EXPECT_NE(erro.find("6 tentativas"), std::string::npos) << erro;
    EXPECT_EQ(api.pedidos().size(), 6u);
    for (const char* espera : {"em 2 ms", "em 4 ms", "em 8 ms", "em 16 ms", "em 32 ms"})
        EXPECT_EQ(registro.com({"HTTP 500", espera}), 1) << espera << "\n" << registro.texto;
    EXPECT_TRUE(nsus_guardados().empty());
}

TEST_F(Sincronizacao, LacunaNaSequenciaViraAvisoComOIntervalo) {
    CenarioApi c = cenario();
    c.documentos.erase(std::remove_if(c.documentos.begin(), c.documentos.end(),
                                      [](const auto& d) { return d.nsu >= 51 && d.nsu <= 53; }),
                       c.documentos.end());
    ApiSimulada api(c, *material_);
    RegistroTeste registro;
    ASSERT_EQ(sincronizar(api, registro), "");
    EXPECT_EQ(registro.com({"Lacuna", "NSU 51 a 53"}), 1) << registro.texto;
    EXPECT_EQ(registro.com({"Lacuna"}), 1) << registro.texto;
    EXPECT_EQ(nsus_guardados().size(), movimento_->documentos.size() - 3);
}

// Recusas definitivas: uma linha clara, sem novas tentativas.
TEST_F(Sincronizacao, RecusasNaoSaoRepetidas) {
    struct Caso {
        const char* nome;
        std::function<void(CenarioApi&, bool& sem_ca, std::shared_ptr<Certificado>&)> preparar;
        std::vector<const char*> trechos;
        std::size_t pedidos;
    };
    const auto outra_ac = teste::gerar_ac("Outra AC");
    teste::DadosCertificado outro;
    outro.nome_comum = "OUTRA EMPRESA:45997418000153";
    const auto de_outra_empresa = teste::emitir(material_->ac, outro);
    outro.nome_comum = "EMPRESA:" + CNPJ;
    const auto de_outra_ac = teste::emitir(outra_ac, outro);
    auto carregar = [&](const teste::ParCertificado& par, const teste::ParCertificado& ac) {
        std::string senha = "x";
        return std::make_shared<Certificado>(carregar_certificado_da_memoria(teste::gerar_pfx(par, ac, "x"), senha));
    };
    const Caso casos[] = {
        {"rejeicao",
         [](CenarioApi& c, bool&, auto&) { c.rejeicao = true; },
         {"HTTP 400", "E1235 - ", "11.222.333/0001-81"},
         1},
        // A REJEICAO que a produção dá desde novembro de 2026 a quem não manda a inscrição: sem nenhum erro na lista.
        {"rejeicao_sem_erros",
         [](CenarioApi& c, bool&, auto&) { c.rejeicao_sem_erros = true; },
         {"CNPJ 11.222.333/0001-81", "HTTP 400", "sem dizer o motivo"},
         1},
        {"sem_procuracao",
         [&](CenarioApi&, bool&, auto& cert) { cert = carregar(de_outra_empresa, material_->ac); },
         {"HTTP 400", "E2245", "Portal de Serviços da Receita Federal"},
         1},
        {"servidor_fora_das_acs_confiaveis",
         [](CenarioApi&, bool& sem_ca, auto&) { sem_ca = true; },
         {"certificado do servidor da API em 127.0.0.1", "não pôde ser verificado"},
         0},
    };
    for (const Caso& caso : casos) {
        CenarioApi c = cenario();
        bool sem_ca = false;
        std::shared_ptr<Certificado> cert;
        caso.preparar(c, sem_ca, cert);
        ApiSimulada api(c, *material_);
        OpcoesCliente efetivas = opcoes(api);
        if (sem_ca) efetivas.arquivo_ca.reset();
        RegistroTeste registro;
        Cancelamento nunca;
        const std::string erro = sincronizar(api, registro, nunca, efetivas, cert);
        for (const char* t : caso.trechos) EXPECT_NE(erro.find(t), std::string::npos) << caso.nome << ": " << erro;
        EXPECT_EQ(api.pedidos().size(), caso.pedidos) << caso.nome;
        EXPECT_EQ(registro.com({"Nova tentativa"}), 0) << caso.nome << "\n" << registro.texto;
    }
}

// Certificado de uma AC em que o servidor não confia: com TLS 1.3 a recusa pode chegar depois da primeira escrita do
// cliente (conforme o tempo), e mesmo assim vira uma linha só, sem novas tentativas. Repetido para pegar os dois
// tempos; só o resultado é conferido.
TEST_F(Sincronizacao, CertificadoRecusadoPeloServidorEmUmaLinhaSemRepetir) {
    const auto outra_ac = teste::gerar_ac("Outra AC");
    teste::DadosCertificado dados;
    dados.nome_comum = "EMPRESA:" + CNPJ;
    const auto par = teste::emitir(outra_ac, dados);
    std::string senha = "x";
    auto cert =
        std::make_shared<Certificado>(carregar_certificado_da_memoria(teste::gerar_pfx(par, outra_ac, "x"), senha));
    ApiSimulada api(cenario(), *material_);
    for (int vez = 0; vez < 40; ++vez) {
        RegistroTeste registro;
        Cancelamento nunca;
        const std::string erro = sincronizar(api, registro, nunca, std::nullopt, cert);
        ASSERT_NE(erro.find("recusou o certificado digital"), std::string::npos) << "vez " << vez << ": " << erro;
        ASSERT_EQ(registro.com({"Nova tentativa"}), 0) << "vez " << vez << "\n" << registro.texto;
    }
    EXPECT_TRUE(api.pedidos().empty());
    EXPECT_TRUE(nsus_guardados().empty());
}

// Folgas grandes (a resposta lenta só viria depois de 60 s; a nova tentativa tem 8 s para chegar, com TLS, numa
// máquina carregada) para não depender da velocidade da máquina.
TEST_F(Sincronizacao, RespostaLentaAlemDoLimiteENovaTentativa) {
    CenarioApi c = cenario();
    c.requisicao_lenta = 1;
    c.atraso_lento_ms = 60000;
    ApiSimulada api(c, *material_);
    OpcoesCliente o = opcoes(api);
    o.limite_resposta = std::chrono::milliseconds(8000);
    RegistroTeste registro;
    Cancelamento nunca;
    ASSERT_EQ(sincronizar(api, registro, nunca, o), "") << registro.texto;
    EXPECT_GE(registro.com({"Falha de rede", "tentativa 2 de 6"}), 1) << registro.texto;
    const auto pedidos = api.pedidos();
    ASSERT_GE(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0], pedidos[1]);  // a mesma página pedida de novo
    EXPECT_EQ(nsus_guardados(), nsus_do_movimento());
}

// O cancelamento interrompe a espera entre tentativas (aqui de 2 s reais).
TEST_F(Sincronizacao, CancelamentoInterrompeAEspera) {
    CenarioApi c = cenario();
    c.requisicao_500 = 1;
    c.quantas_500 = 100;
    ApiSimulada api(c, *material_);
    OpcoesCliente o = opcoes(api);
    o.escala_esperas = 1000.0;
    Cancelamento cancelamento;
    RegistroTeste registro;
    registro.ao_escrever = [&](const std::string& l) {
        if (l.find("Nova tentativa") != std::string::npos) cancelamento.cancelar();
    };
    EXPECT_THROW(sincronizar(api, registro, cancelamento, o), Cancelada);
    EXPECT_EQ(api.pedidos().size(), 1u);
}

// Interrompida no meio, a execução seguinte continua da última página guardada: nada falta, nada se repete.
TEST_F(Sincronizacao, RetomaDaUltimaPaginaGuardada) {
    ApiSimulada api(cenario(), *material_);
    Cancelamento cancelamento;
    RegistroTeste registro;
    registro.ao_progredir = [&](const Progresso& p) {
        if (p.fase == Fase::pagina && p.pagina == 3) cancelamento.cancelar();
    };
    EXPECT_THROW(sincronizar(api, registro, cancelamento), Cancelada);
    std::vector<std::uint64_t> primeiras = nsus_do_movimento();
    primeiras.resize(100);
    EXPECT_EQ(nsus_guardados(), primeiras);

    RegistroTeste segunda;
    ASSERT_EQ(sincronizar(api, segunda), "");
    const auto pedidos = api.pedidos();
    ASSERT_GE(pedidos.size(), 3u);
    EXPECT_EQ(pedidos[2], "/contribuintes/DFe/100?cnpjConsulta=" + CNPJ + "&lote=true");
    EXPECT_EQ(nsus_guardados(), nsus_do_movimento());
}

// Documentos hostis: uma chave que tentaria sair da pasta e um gzip que se expande além do limite. A execução segue,
// registra as duas falhas e não grava nada fora da pasta de trabalho.
TEST_F(Sincronizacao, DocumentosHostisNaoSaemDaPastaNemEstouramAMemoria) {
    CenarioApi c = cenario();
    const auto& modelo = movimento_->emitidas.front();
    std::uint64_t nsu = c.documentos.back().nsu;
    c.documentos.push_back({++nsu, "../../fuga", "NFSE", "", modelo.xml});
    c.documentos.push_back(
        {++nsu, std::string(50, '7'), "NFSE", "", "<NFSe>" + std::string(20 << 20, ' ') + "</NFSe>"});
    ApiSimulada api(c, *material_);

    OpcoesApi opcoes;
    opcoes.certificado = certificado_;
    opcoes.cliente = this->opcoes(api);
    const PedidoExecucao pedido{*Periodo::ler("01/01/2025", "31/03/2025"), TipoNota::emitidas, true,
                                pasta_.caminho() / "base"};
    fs::create_directories(pedido.pasta_base);
    RegistroTeste registro;
    Cancelamento nunca;
    const auto relatorio = executar_fonte_api(opcoes, pedido, registro, nunca);

    EXPECT_TRUE(relatorio.com_erro);
    EXPECT_EQ(relatorio.linhas_com_falha, 1);
    EXPECT_EQ(registro.com({"chave de acesso inválida"}), 1) << registro.texto;
    EXPECT_EQ(registro.com({"ilegível", "limite"}), 1) << registro.texto;
    EXPECT_EQ(relatorio.arquivos_baixados, static_cast<int>(movimento_->emitidas.size()));
    for (const auto& e : fs::recursive_directory_iterator(pasta_.caminho()))
        EXPECT_EQ(e.path().filename().string().find("fuga"), std::string::npos) << e.path();
}

// A planilha e o DANFSe de uma execução saem de uma leitura só de cada documento do acervo.
TEST_F(Sincronizacao, PlanilhaEDanfseDeUmaLeituraSoDeCadaNota) {
    ApiSimulada api(cenario(), *material_);
    OpcoesApi opcoes;
    opcoes.certificado = certificado_;
    opcoes.cliente = this->opcoes(api);
    const PedidoExecucao pedido{*Periodo::ler("01/01/2025", "31/03/2025"), TipoNota::emitidas, false,
                                pasta_.caminho() / "base", true};
    fs::create_directories(pedido.pasta_base);
    RegistroTeste registro;
    Cancelamento nunca;
    const std::uint64_t antes = notas_lidas_no_processo();
    const auto relatorio = executar_fonte_api(opcoes, pedido, registro, nunca);

    ASSERT_TRUE(relatorio.planilha.has_value()) << registro.texto;
    ASSERT_TRUE(relatorio.danfse.has_value()) << registro.texto;
    ASSERT_GT(relatorio.arquivos_baixados, 0);
    EXPECT_EQ(notas_lidas_no_processo() - antes, static_cast<std::uint64_t>(relatorio.arquivos_baixados));
}

// As notas gravadas agora vão da sincronização à carga sem nova leitura do acervo, com o mesmo XML que o acervo
// guardou; o que não coube no limite de memória sai do acervo, como antes.
TEST_F(Sincronizacao, NotasGravadasAgoraCarregadasSemNovaLeituraDoAcervo) {
    const std::size_t nfse =
        static_cast<std::size_t>(std::count_if(movimento_->documentos.begin(), movimento_->documentos.end(),
                                               [](const teste::DocumentoSimulado& d) { return d.tipo == "NFSE"; }));
    const std::size_t tamanho = movimento_->emitidas.front().xml.size();
    // O limite e quantos XMLs cabem nele (do mínimo ao máximo).
    const struct {
        std::size_t limite, minimo, maximo;
    } casos[] = {{XmlsDaExecucao::LIMITE_PADRAO, nfse, nfse}, {0, 0, 0}, {tamanho * 20, 1, nfse - 1}};
    ApiSimulada api(cenario(), *material_);
    for (const auto& caso : casos) {
        fs::remove(pasta_.caminho() / NOME_ACERVO);
        XmlsDaExecucao xmls(caso.limite);
        xmls_ = &xmls;
        RegistroTeste registro;
        agora_ += std::chrono::hours(2);
        ASSERT_EQ(sincronizar(api, registro), "") << registro.texto;
        const std::size_t guardados = xmls.quantidade();
        EXPECT_GE(guardados, caso.minimo);
        EXPECT_LE(guardados, caso.maximo);

        Acervo acervo(pasta_.caminho() / NOME_ACERVO);
        const auto notas = selecionar_notas(acervo.notas(CNPJ), acervo.eventos(CNPJ), *Cnpj::ler(CNPJ),
                                            TipoNota::emitidas, *Periodo::ler("01/01/2025", "31/03/2025"))
                               .notas;
        const auto carregadas = carregar_notas(acervo, *Cnpj::ler(CNPJ), notas, nullptr, registro, &xmls);
        ASSERT_EQ(carregadas.notas.size(), notas.size()) << registro.texto;
        for (const auto& n : carregadas.notas)
            EXPECT_EQ(n.xml, descompactar_gzip(*acervo.xml_gz(CNPJ, n.nota.nsu))) << n.nota.nsu;
        // Cada nota que estava guardada saiu dali; o resto (fora do período, recebidas) ficou.
        if (guardados == nfse) {
            EXPECT_EQ(xmls.quantidade(), nfse - notas.size());
        }
    }
}

// Um NSU já guardado que volta com outro documento (conflito: fica o primeiro): a carga entrega o guardado, não o
// que acabou de chegar.
TEST_F(Sincronizacao, ConflitoDeNsuCarregaODocumentoGuardado) {
    CenarioApi c = cenario();
    c.nsu_inclusivo = true;
    // O último documento é uma nota emitida distribuída uma vez só: é ele que a leitura "a partir do NSU" traz de
    // novo, e é ele que a seleção escolhe para a chave.
    std::set<std::string> emitidas;
    for (const auto& n : movimento_->emitidas) emitidas.insert(n.chave);
    const auto distribuicoes = [&](const std::string& chave) {
        return std::count_if(c.documentos.begin(), c.documentos.end(),
                             [&](const teste::DocumentoSimulado& d) { return d.chave == chave; });
    };
    while (!emitidas.contains(c.documentos.back().chave) || distribuicoes(c.documentos.back().chave) > 1)
        c.documentos.pop_back();
    const teste::DocumentoSimulado guardado = c.documentos.back();
    {
        ApiSimulada api(c, *material_);
        RegistroTeste registro;
        ASSERT_EQ(sincronizar(api, registro), "") << registro.texto;
    }
    std::string outra = guardado.chave;
    outra[20] = outra[20] == '9' ? '8' : '9';
    c.documentos.back().chave = outra;
    c.documentos.back().xml = teste::trocar_todos(guardado.xml, guardado.chave, outra);
    ApiSimulada api(c, *material_);
    XmlsDaExecucao xmls;
    xmls_ = &xmls;
    RegistroTeste registro;
    agora_ += std::chrono::hours(2);
    ASSERT_EQ(sincronizar(api, registro), "") << registro.texto;
    EXPECT_EQ(resultado_.conflitos, 1) << registro.texto;

    Acervo acervo(pasta_.caminho() / NOME_ACERVO);
    const auto notas = selecionar_notas(acervo.notas(CNPJ), acervo.eventos(CNPJ), *Cnpj::ler(CNPJ), TipoNota::emitidas,
                                        *Periodo::ler("01/01/2025", "31/03/2025"))
                           .notas;
    const auto carregadas = carregar_notas(acervo, *Cnpj::ler(CNPJ), notas, nullptr, registro, &xmls);
    const auto nota = std::find_if(carregadas.notas.begin(), carregadas.notas.end(),
                                   [&](const NotaCarregada& n) { return n.nota.nsu == guardado.nsu; });
    ASSERT_NE(nota, carregadas.notas.end());
    EXPECT_EQ(nota->nota.chave, guardado.chave);
    EXPECT_EQ(nota->xml, guardado.xml);
}

}  // namespace
}  // namespace quorvex::api
