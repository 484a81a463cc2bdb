#include "xml_seguro.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Enquanto uma leitura segura está em andamento nesta thread, nenhuma entidade externa é carregada (nem arquivo,
// nem rede). Fora dela o carregador anterior continua valendo para o resto do processo.
thread_local bool leitura_segura_ativa = false;
xmlExternalEntityLoader carregador_anterior = nullptr;

xmlParserInputPtr carregador_recusa(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (leitura_segura_ativa || carregador_anterior == nullptr) return nullptr;
    return carregador_anterior(url, id, ctxt);
}

void preparar_libxml() {
    static std::once_flag uma_vez;
    std::call_once(uma_vez, [] {
        xmlInitParser();
        carregador_anterior = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(carregador_recusa);
    });
}

struct LiberaContexto {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};

class MarcaLeituraSegura {
  public:
    MarcaLeituraSegura() { leitura_segura_ativa = true; }
    ~MarcaLeituraSegura() { leitura_segura_ativa = false; }
    MarcaLeituraSegura(const MarcaLeituraSegura&) = delete;
    MarcaLeituraSegura& operator=(const MarcaLeituraSegura&) = delete;
};

std::string sem_quebra_final(std::string texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' ')) texto.pop_back();
    return texto;
}

// Sem XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID e XML_PARSE_HUGE: nada de entidades, DTD externo
// ou limites relaxados. Os erros não vão para o stderr; o último vira a mensagem da exceção.
int opcoes_seguras() {
    int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
#if LIBXML_VERSION >= 21300
    opcoes |= XML_PARSE_NO_XXE;
#endif
    return opcoes;
}

ErroXml erro_de_analise(xmlParserCtxt* ctxt) {
    const xmlError* erro = xmlCtxtGetLastError(ctxt);
    std::string detalhe = erro && erro->message ? sem_quebra_final(erro->message) : "documento vazio";
    if (erro && erro->line > 0) detalhe += " (linha " + std::to_string(erro->line) + ")";
    return ErroXml("XML malformado: " + detalhe);
}

// Estado de uma leitura em fluxo, entregue aos callbacks do libxml2.
struct SessaoSax {
    ManipuladorXml* manipulador;
    xmlParserCtxt* ctxt;
    bool tem_doctype = false;
    std::exception_ptr excecao;
};

template <typename Acao>
void proteger(void* dados, Acao acao) {
    auto* sessao = static_cast<SessaoSax*>(dados);
    if (sessao->excecao) return;
    try {
        acao(*sessao);
    } catch (...) {
        sessao->excecao = std::current_exception();
        xmlStopParser(sessao->ctxt);
    }
}

void sax_inicio(void* dados, const xmlChar* nome_local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int,
                int, const xmlChar**) {
    proteger(dados, [&](SessaoSax& s) {
        s.manipulador->inicio_elemento(reinterpret_cast<const char*>(nome_local), reinterpret_cast<const char*>(uri));
    });
}

void sax_fim(void* dados, const xmlChar*, const xmlChar*, const xmlChar*) {
    proteger(dados, [](SessaoSax& s) { s.manipulador->fim_elemento(); });
}

void sax_texto(void* dados, const xmlChar* texto, int tamanho) {
    proteger(dados, [&](SessaoSax& s) {
        s.manipulador->texto(reinterpret_cast<const char*>(texto), static_cast<std::size_t>(tamanho));
    });
}

// Qualquer <!DOCTYPE> encerra a leitura: nenhuma entidade declarada chega a ser usada.
void sax_doctype(void* dados, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* sessao = static_cast<SessaoSax*>(dados);
    sessao->tem_doctype = true;
    xmlStopParser(sessao->ctxt);
}

xmlParserCtxt* novo_contexto_sax() {
    xmlSAXHandler manipulador;
    std::memset(&manipulador, 0, sizeof manipulador);
    manipulador.initialized = XML_SAX2_MAGIC;
    manipulador.startElementNs = sax_inicio;
    manipulador.endElementNs = sax_fim;
    manipulador.characters = sax_texto;
    manipulador.ignorableWhitespace = sax_texto;
    manipulador.cdataBlock = sax_texto;
    manipulador.internalSubset = sax_doctype;
    manipulador.externalSubset = sax_doctype;
    return xmlCreatePushParserCtxt(&manipulador, nullptr, nullptr, 0, nullptr);
}

}  // namespace

DocumentoXml analisar_xml_seguro(std::string_view conteudo) {
    preparar_libxml();
    if (conteudo.size() > static_cast<std::size_t>(INT32_MAX)) throw ErroXml("arquivo grande demais para ser um XML");

    // Um contexto por thread, reaproveitado: o dicionário de nomes não é refeito a cada arquivo.
    thread_local std::unique_ptr<xmlParserCtxt, LiberaContexto> ctxt(xmlNewParserCtxt());
    if (!ctxt) throw ErroXml("memória insuficiente para ler o XML");
    const int opcoes = opcoes_seguras();
    MarcaLeituraSegura marca;
    DocumentoXml doc(
        xmlCtxtReadMemory(ctxt.get(), conteudo.data(), static_cast<int>(conteudo.size()), nullptr, nullptr, opcoes));
    if (!doc || !ctxt->wellFormed) throw erro_de_analise(ctxt.get());
    if (doc->intSubset != nullptr || doc->extSubset != nullptr)
        throw ErroXml("XML com declaração <!DOCTYPE> não é aceito");
    if (xmlDocGetRootElement(doc.get()) == nullptr) throw ErroXml("XML sem elemento raiz");
    return doc;
}

void percorrer_xml_seguro(std::string_view conteudo, ManipuladorXml& manipulador) {
    preparar_libxml();
    if (conteudo.size() > static_cast<std::size_t>(INT32_MAX)) throw ErroXml("arquivo grande demais para ser um XML");
    if (conteudo.empty()) throw ErroXml("XML malformado: documento vazio");

    thread_local std::unique_ptr<xmlParserCtxt, LiberaContexto> ctxt(novo_contexto_sax());
    if (!ctxt) throw ErroXml("memória insuficiente para ler o XML");
    if (xmlCtxtResetPush(ctxt.get(), nullptr, 0, nullptr, nullptr) != 0) throw ErroXml("falha ao preparar a leitura");
    xmlCtxtUseOptions(ctxt.get(), opcoes_seguras());
    SessaoSax sessao{&manipulador, ctxt.get(), false, nullptr};
    ctxt->userData = &sessao;

    MarcaLeituraSegura marca;
    xmlParseChunk(ctxt.get(), conteudo.data(), static_cast<int>(conteudo.size()), 1);
    ctxt->userData = nullptr;
    if (sessao.excecao) std::rethrow_exception(sessao.excecao);
    if (sessao.tem_doctype) throw ErroXml("XML com declaração <!DOCTYPE> não é aceito");
    if (!ctxt->wellFormed) throw erro_de_analise(ctxt.get());
}

std::string ler_bytes_xml(const fs::path& caminho) {
    // Sem stat antes: a pasta só é reconhecida quando a abertura ou a leitura falha.
    std::error_code ec;
#ifdef _WIN32
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(_wfopen(caminho.c_str(), L"rb"), std::fclose);
#else
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(std::fopen(caminho.c_str(), "rb"), std::fclose);
#endif
    if (!arquivo) {
        const int erro = errno;
        if (fs::is_directory(caminho, ec)) throw ErroXml("é uma pasta, não um arquivo");
        throw ErroXml(std::string("não foi possível abrir o arquivo: ") + std::strerror(erro));
    }
    std::setvbuf(arquivo.get(), nullptr, _IONBF, 0);  // lê direto para o texto, sem buffer intermediário
    std::string conteudo(16 * 1024, '\0');
    std::size_t lidos = 0;
    while (true) {
        lidos += std::fread(conteudo.data() + lidos, 1, conteudo.size() - lidos, arquivo.get());
        if (lidos < conteudo.size()) break;
        conteudo.resize(conteudo.size() * 2);
    }
    if (std::ferror(arquivo.get())) {
        const int erro = errno;
        if (erro == EISDIR || fs::is_directory(caminho, ec)) throw ErroXml("é uma pasta, não um arquivo");
        throw ErroXml(std::string("falha ao ler o arquivo: ") + std::strerror(erro));
    }
    conteudo.resize(lidos);
    return conteudo;
}

DocumentoXml ler_xml_seguro(const fs::path& caminho) {
    return analisar_xml_seguro(ler_bytes_xml(caminho));
}

}  // namespace quorvex
