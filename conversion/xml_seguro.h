// Leitura de XML vindo de fora (portal, pasta de trabalho) sem rede, sem DTD e sem expansão de entidades.
#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

struct LiberaDocumentoXml {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using DocumentoXml = std::unique_ptr<xmlDoc, LiberaDocumentoXml>;

// Falha de leitura ou de análise; what() traz o motivo em português (e o detalhe do libxml2, quando houver).
class ErroXml : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Lê o arquivo inteiro e analisa. Documentos com <!DOCTYPE> são recusados: uma NFS-e nunca traz DTD, e assim
// nenhuma entidade declarada chega à árvore. Lança ErroXml; nunca devolve nulo.
DocumentoXml ler_xml_seguro(const std::filesystem::path& caminho);
DocumentoXml analisar_xml_seguro(std::string_view conteudo);

// Conteúdo inteiro de um arquivo (uma pasta ou um arquivo que não abre lança ErroXml).
std::string ler_bytes_xml(const std::filesystem::path& caminho);

// Leitura em fluxo (SAX2), com as mesmas proteções, para quem só precisa de elementos e texto: sem montar a árvore.
// Os nomes valem só durante a chamada. Os métodos não devem lançar; uma exceção interrompe a leitura e é relançada.
class ManipuladorXml {
  public:
    virtual ~ManipuladorXml() = default;
    // namespace_uri é nulo para elementos sem namespace.
    virtual void inicio_elemento(const char* nome_local, const char* namespace_uri) = 0;
    virtual void fim_elemento() = 0;
    virtual void texto(const char* dados, std::size_t tamanho) = 0;
};
// Lança ErroXml quando o documento é malformado ou traz <!DOCTYPE>.
void percorrer_xml_seguro(std::string_view conteudo, ManipuladorXml& manipulador);

}  // namespace quorvex
