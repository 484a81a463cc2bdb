#include "xml_seguro.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

std::string caminho_para_texto(const fs::path& caminho) {
    auto u8 = caminho.u8string();
    return std::string(u8.begin(), u8.end());
}

DocumentoXml analisar_xml_seguro(std::string_view conteudo) {
    preparar_libxml();
    if (conteudo.size() > static_cast<std::size_t>(INT32_MAX)) throw ErroXml("arquivo grande demais para ser um XML");

    std::unique_ptr<xmlParserCtxt, LiberaContexto> ctxt(xmlNewParserCtxt());
    if (!ctxt) throw ErroXml("memória insuficiente para ler o XML");

    // Sem XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID e XML_PARSE_HUGE: nada de entidades, DTD externo
    // ou limites relaxados. Os erros não vão para o stderr; o primeiro vira a mensagem da exceção.
    int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
#if LIBXML_VERSION >= 21300
    opcoes |= XML_PARSE_NO_XXE;
#endif
    MarcaLeituraSegura marca;
    DocumentoXml doc(
        xmlCtxtReadMemory(ctxt.get(), conteudo.data(), static_cast<int>(conteudo.size()), nullptr, nullptr, opcoes));
    if (!doc || !ctxt->wellFormed) {
        const xmlError* erro = xmlCtxtGetLastError(ctxt.get());
        std::string detalhe = erro && erro->message ? sem_quebra_final(erro->message) : "documento vazio";
        if (erro && erro->line > 0) detalhe += " (linha " + std::to_string(erro->line) + ")";
        throw ErroXml("XML malformado: " + detalhe);
    }
    if (doc->intSubset != nullptr || doc->extSubset != nullptr)
        throw ErroXml("XML com declaração <!DOCTYPE> não é aceito");
    if (xmlDocGetRootElement(doc.get()) == nullptr) throw ErroXml("XML sem elemento raiz");
    return doc;
}

DocumentoXml ler_xml_seguro(const fs::path& caminho) {
    std::error_code ec;
    if (fs::is_directory(caminho, ec)) throw ErroXml("é uma pasta, não um arquivo");
    std::ifstream entrada(caminho, std::ios::binary | std::ios::ate);
    if (!entrada) throw ErroXml(std::string("não foi possível abrir o arquivo: ") + std::strerror(errno));
    const std::streamoff tamanho = entrada.tellg();
    if (tamanho < 0) throw ErroXml("falha ao ler o arquivo");
    std::string conteudo(static_cast<std::size_t>(tamanho), '\0');
    entrada.seekg(0);
    if (!entrada.read(conteudo.data(), tamanho)) throw ErroXml("falha ao ler o arquivo");
    return analisar_xml_seguro(conteudo);
}

}  // namespace quorvex
