#include "status_annotation.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

#include "path_helper.h"
#include "xml_seguro.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

struct LiberaBuffer {
    void operator()(xmlBuffer* b) const noexcept { xmlBufferFree(b); }
};

// Remove caracteres que o XML 1.0 não aceita (controles C0, U+FFFE/U+FFFF); UTF-8 inválido é falha.
std::string texto_para_xml(const std::string& texto) {
    if (!xmlCheckUTF8(reinterpret_cast<const xmlChar*>(texto.c_str())) || texto.find('\0') != std::string::npos)
        throw std::runtime_error("texto com codificação UTF-8 inválida");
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

// Elemento sem namespace com o texto dado (texto vazio: elemento sem texto).
xmlNode* novo_elemento(xmlDoc* doc, const char* nome, const std::string& texto, bool anular_default) {
    xmlNode* elemento = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(nome), nullptr);
    if (elemento == nullptr) throw std::runtime_error("memória insuficiente");
    // Com um namespace default na raiz, xmlns="" tira o elemento dele; sem isso cairia no namespace da NFS-e.
    if (anular_default) xmlNewNs(elemento, reinterpret_cast<const xmlChar*>(""), nullptr);
    const std::string limpo = texto_para_xml(texto);
    if (!limpo.empty())
        xmlAddChild(elemento, xmlNewDocTextLen(doc, reinterpret_cast<const xmlChar*>(limpo.data()),
                                               static_cast<int>(limpo.size())));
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

std::string serializar_utf8(xmlDoc* doc) {
    // A declaração passa a dizer UTF-8, qualquer que fosse a codificação original.
    if (doc->encoding != nullptr) xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    doc->standalone = -1;
    std::unique_ptr<xmlBuffer, LiberaBuffer> buffer(xmlBufferCreate());
    if (!buffer) throw std::runtime_error("memória insuficiente");
    xmlSaveCtxt* ctxt = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_AS_XML);
    if (ctxt == nullptr) throw std::runtime_error("não foi possível preparar a gravação do XML");
    const long resultado = xmlSaveDoc(ctxt, doc);
    if (xmlSaveClose(ctxt) < 0 || resultado < 0) throw std::runtime_error("falha ao gerar o XML");
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// Grava ao lado e troca: uma falha de gravação nunca deixa o download pela metade.
void gravar_com_troca(const fs::path& destino, const std::string& conteudo) {
    std::random_device rd;
    const fs::path temporario =
        destino.parent_path() / ("." + texto_utf8(destino.filename()) + "." + std::to_string(rd()) + ".tmp");
    try {
        {
            std::ofstream saida(temporario, std::ios::binary | std::ios::trunc);
            if (!saida) throw std::runtime_error("não foi possível criar " + texto_utf8(temporario));
            saida.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
            saida.close();
            if (!saida) throw std::runtime_error("falha ao gravar " + texto_utf8(temporario));
        }
        fs::rename(temporario, destino);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporario, ec);
        throw;
    }
}

}  // namespace

bool adicionar_situacao_xml(const fs::path& caminho_xml, const std::string& situacao, const std::string& competencia) {
    try {
        DocumentoXml doc = ler_xml_seguro(caminho_xml);
        xmlNode* raiz = xmlDocGetRootElement(doc.get());
        const xmlNs* padrao = xmlSearchNs(doc.get(), raiz, nullptr);
        const bool tem_default = padrao != nullptr && padrao->href != nullptr && padrao->href[0] != '\0';

        remover_comentarios_e_pi(doc->children);
        xmlNode* elem_situacao = novo_elemento(doc.get(), "Situacao", situacao, tem_default);
        xmlNode* elem_competencia = novo_elemento(doc.get(), "Competencia", competencia, tem_default);
        if (raiz->children != nullptr)
            xmlAddPrevSibling(raiz->children, elem_situacao);
        else
            xmlAddChild(raiz, elem_situacao);
        xmlAddNextSibling(elem_situacao, elem_competencia);

        gravar_com_troca(caminho_xml, serializar_utf8(doc.get()));
        return true;
    } catch (const std::exception& e) {
        std::cout << "  ⚠️  Erro ao adicionar situação e competência no XML: " << e.what() << std::endl;
    } catch (...) {
        std::cout << "  ⚠️  Erro ao adicionar situação e competência no XML: erro desconhecido" << std::endl;
    }
    return false;
}

}  // namespace quorvex
