/*
 * Tests the simulated portal through its real HTTP interface: a test builds a scenario, starts a
 * server on a free port, requests pages as a browser would and compares the answers with the notes
 * the portal object reports. HTML goes through libxml2 and is queried with XPath, so the selectors
 * are exercised on a parsed tree rather than on raw text. The expected values come from
 * notas_filtradas, whose order is the row order of the list. List requests also change server
 * state, because the period last requested decides which note a download index refers to. Requests
 * made before a download are therefore part of the test.
 */
#include "tests/portal/portal_simulado.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <future>
#include <memory>
#include <regex>
#include <thread>

using namespace quorvex::teste;

namespace {

const std::string LOGIN = "/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional";
const std::string EMITIDAS = "/EmissorNacional/Notas/Emitidas";
const std::string RECEBIDAS = "/EmissorNacional/Notas/Recebidas";
// The whole attribute, closing quote included, is matched in the raw page, so a longer address
// such as one with a query string does not count as the menu link.
const std::string MENU_EMITIDAS = "href=\"/EmissorNacional/Notas/Emitidas\"";
const std::string MENU_RECEBIDAS = "href=\"/EmissorNacional/Notas/Recebidas\"";

// Seletores da coleta (os mesmos que a automação usa no navegador), avaliados com o parser HTML do libxml2.
const char* XPATH_ICONES = "//a[contains(concat(' ', normalize-space(@class), ' '), ' icone-trigger ')]";
// The style test needs the exact text "display: block", so a link inside a closed popover is not
// matched. The match is made on the icon and then climbs to its parent link, which carries the
// href.
const char* XPATH_DOWNLOAD =
    "//div[contains(@class, 'popover') and contains(@style, 'display: block')]//a[starts-with(@href, "
    "'/EmissorNacional/Notas/Download/NFSe/')]//img[@src='/EmissorNacional/img/op-xml.svg']/parent::a";

// Owns one parsed page. The tree keeps its own copy of the content, so the constructor can take a
// temporary string, as in PaginaHtml p(get(...)).
struct PaginaHtml {
    explicit PaginaHtml(const std::string& corpo)
        : doc(htmlReadMemory(corpo.data(), static_cast<int>(corpo.size()), "lista.html", "UTF-8",
                             HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING),
              xmlFreeDoc) {}
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc;

    // The returned nodes belong to doc and are valid only while this object lives. With a
    // contexto, only expressions starting with "." are relative to it; one starting with "//"
    // still searches the whole document.
    std::vector<xmlNode*> nos(const std::string& expr, xmlNode* contexto = nullptr) const {
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                             xmlXPathFreeContext);
        if (contexto) ctx->node = contexto;
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> res(
            xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx.get()), xmlXPathFreeObject);
        // An expression that fails to evaluate gives a null result and so the same empty vector as
        // one with no match. Tests that expect nothing therefore depend on the selector being well
        // formed.
        std::vector<xmlNode*> v;
        if (res && res->nodesetval)
            for (int i = 0; i < res->nodesetval->nodeNr; ++i) v.push_back(res->nodesetval->nodeTab[i]);
        return v;
    }
    // xmlGetProp returns an allocated copy, released here after it is copied into the string. A
    // missing attribute and an empty one both come back as "".
    static std::string atributo(xmlNode* no, const char* nome) {
        xmlChar* valor = xmlGetProp(no, BAD_CAST nome);
        std::string s = valor ? reinterpret_cast<const char*>(valor) : "";
        xmlFree(valor);
        return s;
    }
    // Joins the text of the node and its descendants, so a label split over nested tags is still
    // read whole.
    static std::string texto(xmlNode* no) {
        xmlChar* c = xmlNodeGetContent(no);
        std::string s = c ? reinterpret_cast<const char*>(c) : "";
        xmlFree(c);
        return s;
    }
};

// Uses a new client per call, and httplib does not follow redirects by default, so a 302 reaches
// the caller as a status. No response records a failure and returns "", which lets the test go on;
// ASSERT macros cannot be used in a function that returns a value.
std::string get(const PortalSimulado& portal, const std::string& caminho, int status_esperado = 200) {
    httplib::Client cliente(portal.url_base());
    auto res = cliente.Get(caminho);
    if (!res) {
        ADD_FAILURE() << "sem resposta: " << caminho;
        return "";
    }
    EXPECT_EQ(res->status, status_esperado) << caminho;
    return res->body;
}

// Keeps what follows the last slash: ".../Download/NFSe/123" gives "123". Without a slash, npos +
// 1 wraps to 0 and the whole text is returned.
std::string chave_do_link(const std::string& href) {
    return href.substr(href.rfind('/') + 1);
}

// Reads the links in document order without looking at the popover style, so closed popovers count
// too and the result follows the rows.
std::vector<std::string> chaves_da_pagina(const PaginaHtml& p) {
    std::vector<std::string> chaves;
    for (xmlNode* a : p.nos("//a[starts-with(@href, '/EmissorNacional/Notas/Download/NFSe/')]"))
        chaves.push_back(chave_do_link(PaginaHtml::atributo(a, "href")));
    return chaves;
}

// The marker "<sem contagem>" separates a missing element from one that is present but empty, and
// lets a test case state absence as an ordinary expected text.
std::string contagem(const PaginaHtml& p) {
    const auto nos = p.nos("//div[contains(@class, 'col-md-12') and contains(@class, 'descricao')]");
    return nos.empty() ? "<sem contagem>" : PaginaHtml::texto(nos.front());
}

}  // namespace

TEST(PortalSimulado, EnderecoEmPortaLivreSoNoLoopback) {
    PortalSimulado a, b;
    EXPECT_NE(a.porta(), b.porta());
    EXPECT_EQ(a.url_base(), "http://127.0.0.1:" + std::to_string(a.porta()));
    // Portal a is still listening here, so asking for its port must make the constructor throw
    // instead of sharing it.
    EXPECT_THROW(PortalSimulado({}, a.porta()), std::runtime_error);
}

TEST(PortalSimulado, LoginLevaAoInicioComMenuSomenteQuandoConcluido) {
    PortalSimulado ok;
    const std::string login = get(ok, LOGIN);
    EXPECT_NE(login.find("<title>"), std::string::npos);
    EXPECT_NE(login.find("window.location.href = '/EmissorNacional'"), std::string::npos);
    const std::string inicio = get(ok, "/EmissorNacional");
    EXPECT_NE(inicio.find(MENU_EMITIDAS), std::string::npos);
    EXPECT_NE(inicio.find(MENU_RECEBIDAS), std::string::npos);

    CenarioPortal cenario;
    cenario.notas_emitidas = 3;
    cenario.login_concluido = false;
    PortalSimulado sem_login(cenario);
    const std::string login_parado = get(sem_login, LOGIN);
    EXPECT_NE(login_parado.find("<title>"), std::string::npos);
    // The page is still served with its title, but without the script that moves on to the start
    // page, so the browser stays on the login.
    EXPECT_EQ(login_parado.find("window.location"), std::string::npos);
    // Nenhuma página mostra o menu: o início e as listas voltam para o login.
    for (const std::string& caminho : {std::string("/EmissorNacional"), EMITIDAS, RECEBIDAS}) {
        const std::string corpo = get(sem_login, caminho, 302);
        EXPECT_EQ(corpo.find(MENU_EMITIDAS), std::string::npos) << caminho;
        EXPECT_EQ(corpo.find(MENU_RECEBIDAS), std::string::npos) << caminho;
    }
}

// With 37 notes and the default of 15 rows, the pages hold 15, 15 and 7. The keys gathered across
// them must reproduce notas_filtradas exactly, which rules out gaps, repeats and reordering at
// page borders.
TEST(PortalSimulado, ListaPaginadaNaOrdemDasNotasFiltradas) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 37;
    PortalSimulado portal(cenario);
    const auto notas = portal.notas_filtradas("emitidas", "", "");
    ASSERT_EQ(notas.size(), 37u);
    for (std::size_t i = 1; i < notas.size(); ++i) EXPECT_GE(notas[i - 1].data_emissao, notas[i].data_emissao);

    std::vector<std::string> vistas;
    for (int pg = 1; pg <= 3; ++pg) {
        SCOPED_TRACE(pg);
        // Page 1 is requested without pg, which also checks that the parameter defaults to the
        // first page.
        PaginaHtml p(get(portal, EMITIDAS + (pg > 1 ? "?pg=" + std::to_string(pg) : "")));
        EXPECT_EQ(contagem(p), "Total de 37 registros");
        const auto icones = p.nos(XPATH_ICONES);
        ASSERT_EQ(icones.size(), pg < 3 ? 15u : 7u);
        for (std::size_t i = 0; i < icones.size(); ++i) {
            // Situação e competência na linha do ícone, como a coleta lê.
            const auto linha = p.nos("./ancestor::tr", icones[i]);
            ASSERT_FALSE(linha.empty());
            const auto img = p.nos(".//td[@class='td-situacao']//img[@data-original-title]", linha.front());
            const auto comp = p.nos(".//td[@class='td-competencia']", linha.front());
            ASSERT_EQ(img.size(), 1u);
            ASSERT_EQ(comp.size(), 1u);
            // vistas grows only after this loop, so its size is the number of rows on earlier
            // pages: on page 2 with i = 3 the row is notas[15 + 3], the nineteenth note.
            const NotaGerada& nota = notas[vistas.size() + i];
            EXPECT_EQ(PaginaHtml::atributo(img.front(), "data-original-title"), nota.situacao);
            EXPECT_NE(PaginaHtml::texto(comp.front()).find(nota.competencia), std::string::npos);
        }
        for (const auto& chave : chaves_da_pagina(p)) vistas.push_back(chave);

        // "Próxima" aponta para pg=n+1; o item fica desabilitado só na última página.
        const auto proxima =
            p.nos("//a[@data-original-title='Próxima' and contains(@href, 'pg=" + std::to_string(pg + 1) + "')]");
        ASSERT_EQ(proxima.size(), 1u);
        const auto li = p.nos("./parent::li", proxima.front());
        ASSERT_EQ(li.size(), 1u);
        // Compares two booleans, so it fails both when the last page leaves the item enabled and
        // when an earlier page disables it. On page 3 the link still points to pg=4.
        EXPECT_EQ(PaginaHtml::atributo(li.front(), "class").find("disabled") != std::string::npos, pg == 3);
    }
    // Must stop the test on a mismatch, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(vistas.size(), notas.size());
    for (std::size_t i = 0; i < notas.size(); ++i) EXPECT_EQ(vistas[i], notas[i].chave);
}

TEST(PortalSimulado, PopoverDaLinhaLevaAoDownloadDaPropriaNota) {
    CenarioPortal cenario;
    cenario.notas_recebidas = 4;
    PortalSimulado portal(cenario);
    PaginaHtml p(get(portal, RECEBIDAS));
    // Fechados, nenhum link de download é encontrado; aberto o popover da 3ª linha, só o dela.
    EXPECT_TRUE(p.nos(XPATH_DOWNLOAD).empty());
    const auto popovers = p.nos("//td[@class='td-opcoes']/div[contains(@class, 'popover')]");
    ASSERT_EQ(popovers.size(), 4u);
    // Stands in for the page script by changing the style in the parsed tree. The server is not
    // touched, and index 2 here is the same row as index 2 of notas_filtradas.
    xmlSetProp(popovers[2], BAD_CAST "style", BAD_CAST "display: block;");
    const auto links = p.nos(XPATH_DOWNLOAD);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(chave_do_link(PaginaHtml::atributo(links.front(), "href")),
              portal.notas_filtradas("recebidas", "", "")[2].chave);
    // Looks in the served text, not the edited tree, for the style literal used by the page
    // itself, tying the change made above to what a browser would get.
    EXPECT_NE(get(portal, RECEBIDAS).find("'display: block;'"), std::string::npos);
}

TEST(PortalSimulado, FiltroDePeriodoPelaDataDeEmissaoMantidoNaPaginacao) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 60;
    PortalSimulado portal(cenario);
    const auto jan = portal.notas_filtradas("emitidas", "01/01/2025", "31/01/2025");
    const auto fev = portal.notas_filtradas("emitidas", "01/02/2025", "28/02/2025");
    const auto mar = portal.notas_filtradas("emitidas", "01/03/2025", "31/03/2025");
    // The three months must add up to the 60 notes, so none falls outside the quarter or is
    // dropped at a month border.
    EXPECT_EQ(jan.size() + fev.size() + mar.size(), 60u);
    // More than 15 notes are needed so that the filtered list has a second page and the pagination
    // link can be checked below.
    ASSERT_GT(fev.size(), 15u);
    for (const auto& n : fev) EXPECT_EQ(n.data_emissao.substr(0, 7), "2025-02");
    // Turns the ISO date into the filter format: "2025-02-14..." gives "14" at position 8 and then
    // "14/02/2025". Using it as both start and end shows that the limits are inclusive.
    const std::string dia = fev.front().data_emissao.substr(8, 2) + "/02/2025";
    const auto um_dia = portal.notas_filtradas("emitidas", dia, dia);
    ASSERT_FALSE(um_dia.empty());
    EXPECT_EQ(um_dia.front().chave, fev.front().chave);
    EXPECT_TRUE(portal.notas_filtradas("emitidas", "01/04/2025", "30/04/2025").empty());
    EXPECT_THROW(portal.notas_filtradas("emitidas", "2025-02-01", ""), std::invalid_argument);

    PaginaHtml p(get(portal, EMITIDAS + "?datainicio=01%2F02%2F2025&datafim=28%2F02%2F2025"));
    EXPECT_EQ(contagem(p), "Total de " + std::to_string(fev.size()) + " registros");
    const auto chaves = chaves_da_pagina(p);
    ASSERT_EQ(chaves.size(), 15u);
    EXPECT_EQ(chaves.front(), fev.front().chave);
    const auto proxima = p.nos("//a[@data-original-title='Próxima']");
    ASSERT_EQ(proxima.size(), 1u);
    // The whole href is compared because the period has to travel with pg, slashes still encoded;
    // otherwise page 2 would show the unfiltered list.
    EXPECT_EQ(PaginaHtml::atributo(proxima.front(), "href"),
              EMITIDAS + "?datainicio=01%2F02%2F2025&datafim=28%2F02%2F2025&pg=2");
    // Os campos do filtro voltam preenchidos.
    const auto inicio = p.nos("//input[@id='datainicio']");
    ASSERT_EQ(inicio.size(), 1u);
    EXPECT_EQ(PaginaHtml::atributo(inicio.front(), "value"), "01/02/2025");
    EXPECT_EQ(p.nos("//button[@type='submit' and contains(@class, 'btn-primary')]").size(), 1u);
}

TEST(PortalSimulado, DownloadEntregaOXmlComoAnexoComONomeDaChave) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 2;
    PortalSimulado portal(cenario);
    const NotaGerada nota = portal.notas_filtradas("emitidas", "", "")[1];
    httplib::Client cliente(portal.url_base());
    auto res = cliente.Get("/EmissorNacional/Notas/Download/NFSe/" + nota.chave);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // rfind with position 0 is a prefix test, so a charset after the media type is accepted.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/xml", 0), 0u);
    EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"" + nota.chave + ".xml\"");
    EXPECT_EQ(res->body, nota.xml);
    get(portal, "/EmissorNacional/Notas/Download/NFSe/12345", 404);
}

TEST(PortalSimulado, CenariosDeContagem) {
    // One row of the table: the scenario settings and the exact text the count element should
    // show. esperado also labels the failure trace.
    struct Caso {
        int notas;
        bool sem_contagem;
        std::optional<std::string> texto;
        int ajuste;
        std::string esperado;
    };
    for (const Caso& c : {Caso{1, false, std::nullopt, 0, "Total de 1 registro"},
                          Caso{0, false, std::nullopt, 0, "Total de 0 registros"},
                          Caso{5, false, std::nullopt, 2, "Total de 7 registros"},
                          Caso{5, false, std::string("Exibindo notas"), 0, "Exibindo notas"},
                          Caso{5, true, std::nullopt, 0, "<sem contagem>"}}) {
        SCOPED_TRACE(c.esperado);
        CenarioPortal cenario;
        cenario.notas_recebidas = c.notas;
        cenario.sem_contagem = c.sem_contagem;
        cenario.texto_contagem = c.texto;
        cenario.ajuste_contagem = c.ajuste;
        PortalSimulado portal(cenario);
        PaginaHtml p(get(portal, RECEBIDAS));
        EXPECT_EQ(contagem(p), c.esperado);
        // The number of rows follows the real notes even when the displayed total does not: with
        // an adjustment of 2, the page says 7 but lists 5.
        EXPECT_EQ(p.nos(XPATH_ICONES).size(), static_cast<std::size_t>(c.notas));
        if (c.notas <= 1) {
            // Página única: "Próxima" com pg=2 num item desabilitado.
            const auto li = p.nos("//a[@data-original-title='Próxima' and contains(@href, 'pg=2')]/parent::li");
            ASSERT_EQ(li.size(), 1u);
            EXPECT_NE(PaginaHtml::atributo(li.front(), "class").find("disabled"), std::string::npos);
        }
    }
}

TEST(PortalSimulado, CenariosDeLinhaEDeDownloadNaOrdemDaListaFiltrada) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 40;
    cenario.linhas_por_pagina = 20;
    cenario.indice_sem_situacao = 1;
    cenario.indice_download_falha = 0;
    cenario.indice_download_lento = 2;
    cenario.atraso_download_ms = 200;
    PortalSimulado portal(cenario);
    const std::string periodo = "?datainicio=01%2F02%2F2025&datafim=31%2F03%2F2025";
    // This request sets the period that the download indexes below refer to, so it has to come
    // before them.
    PaginaHtml p(get(portal, EMITIDAS + periodo));
    const auto icones = p.nos(XPATH_ICONES);
    ASSERT_EQ(icones.size(), 20u);
    const auto situacoes = p.nos("//tr[td[@class='td-situacao']]/td[@class='td-situacao']");
    // The row without an image still has its cell, so 20 cells are expected and only the one at
    // index 1 is empty.
    ASSERT_EQ(situacoes.size(), 20u);
    for (std::size_t i = 0; i < situacoes.size(); ++i)
        EXPECT_EQ(p.nos(".//img[@data-original-title]", situacoes[i]).size(), i == 1 ? 0u : 1u) << i;

    // Os índices de download contam na lista que o navegador pediu por último.
    const auto lista = portal.notas_filtradas("emitidas", "01/02/2025", "31/03/2025");
    httplib::Client cliente(portal.url_base());
    // O download que falha cai no meio: o corpo nunca chega inteiro.
    auto falha = cliente.Get("/EmissorNacional/Notas/Download/NFSe/" + lista[0].chave);
    // Depending on when the connection drops, the client reports no response at all or a shortened
    // body; both count as the interrupted download.
    EXPECT_TRUE(!falha || falha->body.size() < lista[0].xml.size());
    auto lento = cliente.Get("/EmissorNacional/Notas/Download/NFSe/" + lista[2].chave);
    ASSERT_TRUE(lento);
    EXPECT_EQ(lento->status, 200);
    // Chunked transfer sends the headers without a total length, so the body can be spread over
    // the delay and must still arrive complete.
    EXPECT_EQ(lento->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(lento->get_header_value("Content-Disposition"), "attachment; filename=\"" + lista[2].chave + ".xml\"");
    EXPECT_EQ(lento->body, lista[2].xml);
    auto normal = cliente.Get("/EmissorNacional/Notas/Download/NFSe/" + lista[1].chave);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->status, 200);

    // Pedida a lista só de fevereiro, o índice 0 passa a ser outra nota.
    get(portal, EMITIDAS + "?datainicio=01%2F02%2F2025&datafim=28%2F02%2F2025");
    const auto fev = portal.notas_filtradas("emitidas", "01/02/2025", "28/02/2025");
    // Makes sure the change of period really moves index 0. If both lists began with the same
    // note, the checks below would prove nothing.
    ASSERT_NE(fev.front().chave, lista[0].chave);
    // This note is now outside the requested period, yet it downloads in full: the period only
    // selects which note gets the failure, not which notes can be fetched.
    auto antes_falhava = cliente.Get("/EmissorNacional/Notas/Download/NFSe/" + lista[0].chave);
    auto agora_falha = cliente.Get("/EmissorNacional/Notas/Download/NFSe/" + fev.front().chave);
    ASSERT_TRUE(antes_falhava);
    EXPECT_EQ(antes_falhava->status, 200);
    EXPECT_EQ(antes_falhava->body, lista[0].xml);
    EXPECT_TRUE(!agora_falha || agora_falha->body.size() < fev.front().xml.size());
}

TEST(PortalSimulado, DestrutorNaoEsperaODownloadLentoTerminar) {
    CenarioPortal cenario;
    cenario.notas_emitidas = 1;
    cenario.indice_download_lento = 0;
    cenario.atraso_download_ms = 600000;
    // Declared outside the block so that the portal is destroyed while the client is still
    // downloading, and joined only afterwards. Joining inside would wait for the whole delay.
    std::thread cliente_thread;
    {
        PortalSimulado portal(cenario);
        const std::string url = portal.url_base();
        const std::string chave = portal.notas_filtradas("emitidas", "", "")[0].chave;
        std::promise<void> comecou;
        // url and chave are captured by copy because the thread outlives the block that declares
        // them.
        cliente_thread = std::thread([url, chave, &comecou] {
            httplib::Client cliente(url);
            bool avisou = false;
            cliente.Get("/EmissorNacional/Notas/Download/NFSe/" + chave, [&](const char*, std::size_t) {
                // The first piece of the body signals that the download is under way. avisou keeps
                // it to a single signal, since a second set_value on the same promise would throw.
                if (!avisou) comecou.set_value();
                avisou = true;
                // Returning true keeps the client reading, so it is not the client that ends the
                // download early.
                return true;
            });
            // If the request ends before any body arrives, the signal is given here, so the wait
            // below does not block forever.
            if (!avisou) comecou.set_value();
        });
        // Without this wait the portal could be destroyed before the request reached it, and the
        // slow download would not be tested.
        comecou.get_future().wait();
    }  // com 10 minutos de atraso, um destrutor que esperasse estouraria o tempo do teste
    cliente_thread.join();
}
