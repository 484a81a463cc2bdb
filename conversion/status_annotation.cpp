#include "conversion/status_annotation.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "conversion/anotacao_direta.h"
#include "conversion/formatos.h"
#include "conversion/gravacao_com_troca.h"
#include "conversion/textos_conversao.h"
#include "conversion/xml_seguro.h"
#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Dono de um nó ainda fora da árvore: uma falha antes de ligá-lo ao documento não vaza memória.
struct LiberaNo {
    void operator()(xmlNode* no) const noexcept { xmlFreeNode(no); }
};
using NoXml = std::unique_ptr<xmlNode, LiberaNo>;

// Remove caracteres que o XML 1.0 não aceita (controles C0, U+FFFE/U+FFFF). UTF-8 malformado (sobrelongas,
// substitutos, acima de U+10FFFF, truncado) ou NUL é falha.
std::string texto_para_xml(const std::string& texto) {
    if (!formato::utf8_bem_formado(texto) || texto.find('\0') != std::string::npos)
        throw ErroQuorvex("texto com codificação UTF-8 inválida");
    std::string saida;
    saida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if (c == 0xEF && i + 2 < texto.size() && static_cast<unsigned char>(texto[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(texto[i + 2]) == 0xBE || static_cast<unsigned char>(texto[i + 2]) == 0xBF)) {
            i += 2;
            continue;
        }
        saida.push_back(texto[i]);
    }
    return saida;
}

// Elemento sem namespace com o texto dado (já limpo; vazio: elemento sem texto).
NoXml novo_elemento(xmlDoc* doc, const char* nome, const std::string& limpo, bool anular_default) {
    NoXml elemento(xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(nome), nullptr));
    if (!elemento) throw ErroQuorvex("memória insuficiente");
    // Com um namespace default na raiz, xmlns="" tira o elemento dele; sem isso cairia no namespace da NFS-e.
    if (anular_default && xmlNewNs(elemento.get(), reinterpret_cast<const xmlChar*>(""), nullptr) == nullptr)
        throw ErroQuorvex("memória insuficiente");
    if (!limpo.empty()) {
        xmlNode* texto =
            xmlNewDocTextLen(doc, reinterpret_cast<const xmlChar*>(limpo.data()), static_cast<int>(limpo.size()));
        if (texto == nullptr || xmlAddChild(elemento.get(), texto) == nullptr) {
            xmlFreeNode(texto);
            throw ErroQuorvex("memória insuficiente");
        }
    }
    return elemento;
}

// Comentários e instruções de processamento do arquivo baixado não são levados para o arquivo anotado.
void remover_comentarios_e_pi(xmlNode* no) {
    while (no != nullptr) {
        xmlNode* proximo = no->next;
        if (no->type == XML_COMMENT_NODE || no->type == XML_PI_NODE) {
            xmlUnlinkNode(no);
            xmlFreeNode(no);
        } else if (no->type == XML_ELEMENT_NODE) {
            remover_comentarios_e_pi(no->children);
        }
        no = proximo;
    }
}

// Saída do xmlSave direto para um std::string: crescimento amortizado (o xmlBuffer do libxml2 2.9 realoca a cada
// escrita, quadrático num documento grande).
int acrescentar_ao_texto(void* texto, const char* dados, int tamanho) {
    static_cast<std::string*>(texto)->append(dados, static_cast<std::size_t>(tamanho));
    return tamanho;
}

std::string serializar_utf8(xmlDoc* doc) {
    // A declaração passa a dizer UTF-8, qualquer que fosse a codificação original.
    if (doc->encoding != nullptr) xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    doc->standalone = -1;
    std::string saida;
    xmlSaveCtxt* ctxt = xmlSaveToIO(acrescentar_ao_texto, nullptr, &saida, "UTF-8", XML_SAVE_AS_XML);
    if (ctxt == nullptr) throw ErroQuorvex("não foi possível preparar a gravação do XML");
    const long resultado = xmlSaveDoc(ctxt, doc);
    if (xmlSaveClose(ctxt) < 0 || resultado < 0) throw ErroQuorvex("falha ao gerar o XML");
    return saida;
}

}  // namespace

namespace {

// A anotação do documento já lido: o XML em UTF-8, só quando a própria leitura o aceita de volta.
// Os fatos dos eventos (manifestação, análise fiscal, bloqueio) vão logo depois de <Competencia>, só os que existem.
std::string anotar_documento(DocumentoXml doc, const std::vector<ElementoInserido>& inseridos) {
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    const xmlNs* padrao = xmlSearchNs(doc.get(), raiz, nullptr);
    const bool tem_default = padrao != nullptr && padrao->href != nullptr && padrao->href[0] != '\0';

    remover_comentarios_e_pi(doc->children);
    // Ligados à árvore, os nós passam a ser do documento.
    xmlNode* anterior = nullptr;
    for (const auto& [nome, texto] : inseridos) {
        NoXml elemento = novo_elemento(doc.get(), nome, texto, tem_default);
        xmlNode* ligado = anterior != nullptr         ? xmlAddNextSibling(anterior, elemento.get())
                          : raiz->children != nullptr ? xmlAddPrevSibling(raiz->children, elemento.get())
                                                      : xmlAddChild(raiz, elemento.get());
        if (ligado == nullptr) throw ErroQuorvex(std::string("não foi possível inserir <") + nome + ">");
        anterior = elemento.release();
    }

    std::string conteudo;
    {
        SilencioLibxml silencio;
        conteudo = serializar_utf8(doc.get());
    }
    try {
        analisar_xml_seguro(conteudo);
    } catch (const ErroXml& e) {
        throw ErroQuorvex(std::string("o XML anotado não pôde ser relido: ") + e.what());
    }
    return conteudo;
}

}  // namespace

namespace {

// Os elementos que a anotação põe no início da raiz, na ordem: Situacao e Competencia sempre, os fatos dos eventos
// só os que existem. Os textos são limpos antes: um texto ruim nunca chega perto do documento.
std::vector<ElementoInserido> elementos_da_anotacao(const std::string& situacao, const std::string& competencia,
                                                    const EventosDaNota& eventos) {
    std::vector<ElementoInserido> r = {{"Situacao", texto_para_xml(situacao)},
                                       {"Competencia", texto_para_xml(competencia)}};
    for (const auto& [nome, texto] : {std::pair<const char*, const std::string&>{"Manifestacao", eventos.manifestacao},
                                      {"AnaliseFiscal", eventos.analise_fiscal},
                                      {"Bloqueio", eventos.bloqueio}})
        if (std::string limpo = texto_para_xml(texto); !limpo.empty()) r.emplace_back(nome, std::move(limpo));
    return r;
}

// Pela árvore do libxml2: o documento todo lido, os nós inseridos, gravado e relido.
std::string anotado_pela_arvore(std::string_view xml, const std::vector<ElementoInserido>& inseridos) {
    return anotar_documento(analisar_xml_seguro(xml), inseridos);
}

// O documento comum (o que a API e o portal entregam) vai direto, sem árvore, com o mesmo resultado byte a byte; o
// resto, pela árvore.
std::string anotado(std::string_view xml, const std::vector<ElementoInserido>& inseridos) {
    if (auto direto = anotacao_direta(xml, inseridos)) return std::move(*direto);
    return anotado_pela_arvore(xml, inseridos);
}

}  // namespace

void anotar_xml(const fs::path& caminho_xml, const std::string& situacao, const std::string& competencia,
                const EventosDaNota& eventos) {
    const auto inseridos = elementos_da_anotacao(situacao, competencia, eventos);
    // O arquivo só é trocado por um XML que a própria leitura aceita.
    gravar_com_troca(caminho_xml, anotado(ler_bytes_xml(caminho_xml), inseridos));
}

std::string xml_anotado(std::string_view xml, const std::string& situacao, const std::string& competencia,
                        const EventosDaNota& eventos) {
    return anotado(xml, elementos_da_anotacao(situacao, competencia, eventos));
}

std::string xml_anotado_pela_arvore(std::string_view xml, const std::string& situacao, const std::string& competencia,
                                    const EventosDaNota& eventos) {
    return anotado_pela_arvore(xml, elementos_da_anotacao(situacao, competencia, eventos));
}

bool adicionar_situacao_xml(const fs::path& caminho_xml, const std::string& situacao, const std::string& competencia,
                            Registro& registro) {
    try {
        anotar_xml(caminho_xml, situacao, competencia);
        return true;
    } catch (const ErroQuorvex& e) {
        registro.console(textos::anotacao_falhou(e.what()));
    }
    return false;
}

}  // namespace quorvex
