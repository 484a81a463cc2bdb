#include "automation/pagina_portal.h"

#include "automation/textos_portal.h"

namespace quorvex::portal {

const char* const SCRIPT_AVISO_DE_SAIDA =
    "const aviso = arguments[0]; window.onbeforeunload = function () { return aviso; };";

// A linha do ícone (primeiro "tr" entre os ancestrais, em ordem de documento), a situação e a competência.
const char* const SCRIPT_VALORES_DA_LINHA = R"JS(
const icone = arguments[0];
const linha = document.evaluate('./ancestor::tr', icone, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
    .singleNodeValue;
if (!linha) return {erro: 'no such element: Unable to locate element: xpath ./ancestor::tr'};
const img = linha.querySelector('td.td-situacao img[data-original-title]');
if (!img) return {erro: 'no such element: Unable to locate element: css selector td.td-situacao img[data-original-title]'};
const celula = linha.querySelector('td.td-competencia');
return {situacao: img.getAttribute('data-original-title'), competencia: celula ? celula.innerText : null};
)JS";

// O href como escrito na página, lido antes do clique: a chave no fim identifica o arquivo da linha.
const char* const SCRIPT_CLICAR_E_LER_HREF =
    "const href = arguments[0].getAttribute('href'); arguments[0].click(); return href;";
const char* const SCRIPT_ROLAR_ATE_O_FIM = "window.scrollTo(0, document.body.scrollHeight);";
const char* const SCRIPT_CENTRALIZAR = "arguments[0].scrollIntoView({block: 'center'});";
const char* const SCRIPT_CLICAR = "arguments[0].click();";
const char* const SCRIPT_DEFINIR_VALOR = "arguments[0].value = arguments[1];";

namespace {

const VarianteNota VARIANTES[] = {
    {TipoNota::emitidas,
     "/EmissorNacional/Notas/Emitidas",
     "NFS-e Emitidas",
     {texto_portal::TITULO_PAGINA_EMITIDAS, Saida::registro},
     {texto_portal::FILTRO_EMITIDAS, Saida::registro},
     Saida::console,
     Saida::console,
     true},
    {TipoNota::recebidas,
     "/EmissorNacional/Notas/Recebidas",
     "NFS-e Recebidas",
     {texto_portal::TITULO_PAGINA_RECEBIDAS, Saida::console},
     {texto_portal::FILTRO_RECEBIDAS, Saida::console},
     Saida::registro,
     Saida::registro,
     false},
};

}  // namespace

const VarianteNota& variante_de(TipoNota tipo) {
    return tipo == TipoNota::emitidas ? VARIANTES[0] : VARIANTES[1];
}

std::string css_link_do_menu(const VarianteNota& variante) {
    return std::string("a[href=\"") + variante.href_menu + "\"]";
}

std::string xpath_proxima(const VarianteNota& variante, int pagina_seguinte) {
    if (!variante.proxima_numerada) return "//a[@data-original-title='Próxima']";
    return "//a[@data-original-title='Próxima' and contains(@href, 'pg=" + std::to_string(pagina_seguinte) + "')]";
}

std::string caminho_do_endereco(const std::string& url) {
    std::string resto = url.substr(0, url.find_first_of("?#"));
    const auto esquema = resto.find("://");
    if (esquema != std::string::npos) {
        const auto barra = resto.find('/', esquema + 3);
        resto = barra == std::string::npos ? "/" : resto.substr(barra);
    }
    return resto;
}

}  // namespace quorvex::portal
