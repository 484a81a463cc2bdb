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

// Texto UTF-8 de um caminho, para mensagens.
std::string caminho_para_texto(const std::filesystem::path& caminho);

}  // namespace quorvex
