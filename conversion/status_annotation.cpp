#include "conversion/status_annotation.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <memory>
#include <stdexcept>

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
std::string anotar_documento(DocumentoXml doc, const std::string& texto_situacao, const std::string& texto_competencia,
                             const EventosDaNota& eventos) {
    // Textos primeiro: um texto ruim nunca chega perto do documento.
    const std::pair<const char*, std::string> fatos[] = {{"Manifestacao", texto_para_xml(eventos.manifestacao)},
                                                         {"AnaliseFiscal", texto_para_xml(eventos.analise_fiscal)},
                                                         {"Bloqueio", texto_para_xml(eventos.bloqueio)}};
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    const xmlNs* padrao = xmlSearchNs(doc.get(), raiz, nullptr);
    const bool tem_default = padrao != nullptr && padrao->href != nullptr && padrao->href[0] != '\0';

    remover_comentarios_e_pi(doc->children);
    NoXml elem_situacao = novo_elemento(doc.get(), "Situacao", texto_situacao, tem_default);
    NoXml elem_competencia = novo_elemento(doc.get(), "Competencia", texto_competencia, tem_default);
    // Ligados à árvore, os nós passam a ser do documento.
    xmlNode* situacao_na_arvore = raiz->children != nullptr ? xmlAddPrevSibling(raiz->children, elem_situacao.get())
                                                            : xmlAddChild(raiz, elem_situacao.get());
    if (situacao_na_arvore == nullptr) throw ErroQuorvex("não foi possível inserir <Situacao>");
    elem_situacao.release();
    if (xmlAddNextSibling(situacao_na_arvore, elem_competencia.get()) == nullptr)
        throw ErroQuorvex("não foi possível inserir <Competencia>");
    xmlNode* anterior = elem_competencia.release();
    for (const auto& [nome, texto] : fatos) {
        if (texto.empty()) continue;
        NoXml elemento = novo_elemento(doc.get(), nome, texto, tem_default);
        if (xmlAddNextSibling(anterior, elemento.get()) == nullptr)
            throw ErroQuorvex(std::string("não foi possível inserir <") + nome + ">");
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

void anotar_xml(const fs::path& caminho_xml, const std::string& situacao, const std::string& competencia,
                const EventosDaNota& eventos) {
    // Textos primeiro: um texto ruim nunca chega perto do arquivo.
    const std::string texto_situacao = texto_para_xml(situacao);
    const std::string texto_competencia = texto_para_xml(competencia);
    // O arquivo só é trocado por um XML que a própria leitura aceita.
    gravar_com_troca(caminho_xml,
                     anotar_documento(ler_xml_seguro(caminho_xml), texto_situacao, texto_competencia, eventos));
}

std::string xml_anotado(std::string_view xml, const std::string& situacao, const std::string& competencia,
                        const EventosDaNota& eventos) {
    const std::string texto_situacao = texto_para_xml(situacao);
    const std::string texto_competencia = texto_para_xml(competencia);
    return anotar_documento(analisar_xml_seguro(xml), texto_situacao, texto_competencia, eventos);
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
