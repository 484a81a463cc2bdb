// Leitura de XML vindo de fora (portal, pasta de trabalho) sem rede, sem DTD e sem expansão de entidades.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "workfolder/erros.h"
#include "workfolder/nao_copiavel.h"

namespace quorvex {

struct LiberaDocumentoXml {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using DocumentoXml = std::unique_ptr<xmlDoc, LiberaDocumentoXml>;

// Falha de leitura ou de análise; what() traz o motivo em português (e o detalhe do libxml2, quando houver).
class ErroXml : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

// Maior arquivo aceito como XML: uma NFS-e tem poucos KB; acima disso o arquivo é ilegível antes de ser lido.
inline constexpr std::uintmax_t LIMITE_BYTES_XML = 50u * 1024 * 1024;

// Lê o arquivo inteiro e analisa. Documentos com <!DOCTYPE> são recusados: uma NFS-e nunca traz DTD, e assim
// nenhuma entidade declarada chega à árvore. Lança ErroXml; nunca devolve nulo.
// A árvore (anotação) e o fluxo (leitor da planilha) passam pela mesma entrada do libxml2: mesma detecção de
// codificação (BOM, UTF-16, declaração), mesmas opções e limites. As mensagens do libxml2 nunca vão para o stderr:
// a última vira o motivo da exceção.
DocumentoXml ler_xml_seguro(const std::filesystem::path& caminho);
DocumentoXml analisar_xml_seguro(std::string_view conteudo);

// Conteúdo inteiro de um arquivo comum de até LIMITE_BYTES_XML. Pasta, FIFO, dispositivo, socket ou link simbólico
// nunca são abertos para leitura; esses casos, um arquivo maior que o limite ou que não abre lançam ErroXml.
std::string ler_bytes_xml(const std::filesystem::path& caminho);

// Leitura em fluxo (SAX2), com as mesmas proteções, para quem só precisa de elementos e texto: sem montar a árvore.
// Os nomes valem só durante a chamada. Os métodos não devem lançar; uma exceção interrompe a leitura e é relançada.
class ManipuladorXml {
  public:
    virtual ~ManipuladorXml() = default;
    // namespace_uri é nulo para elementos sem namespace.
    virtual void inicio_elemento(const char* nome_local, const char* namespace_uri) = 0;
    // Cada atributo do elemento que acabou de começar, logo depois de inicio_elemento (nulo: sem namespace).
    virtual void atributo(const char* /*nome_local*/, const char* /*namespace_uri*/, std::string_view /*valor*/) {}
    virtual void fim_elemento() = 0;
    virtual void texto(const char* dados, std::size_t tamanho) = 0;
};
// Lança ErroXml quando o documento é malformado ou traz <!DOCTYPE>.
void percorrer_xml_seguro(std::string_view conteudo, ManipuladorXml& manipulador);

// A mesma leitura em fluxo para um documento que chega em pedaços (a parte de um zip, descompactada aos poucos):
// mesmas opções, mesma recusa de <!DOCTYPE>, sem o documento inteiro na memória. Lança ErroXml em pedaco() ou em
// concluir() assim que o documento se mostra malformado. Use numa thread só, do começo ao fim.
class LeituraXmlEmPedacos {
  public:
    explicit LeituraXmlEmPedacos(ManipuladorXml& manipulador);
    ~LeituraXmlEmPedacos();
    LeituraXmlEmPedacos(const LeituraXmlEmPedacos&) = delete;
    LeituraXmlEmPedacos& operator=(const LeituraXmlEmPedacos&) = delete;
    void pedaco(std::string_view dados);
    void concluir();

  private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

// Enquanto existir, as mensagens do libxml2 desta thread (inclusive as sem contexto, como as de conversão de
// codificação) não vão para o stderr; a última fica guardada.
class SilencioLibxml : private NaoCopiavel {
  public:
    SilencioLibxml();
    ~SilencioLibxml();
    const std::string& ultima_mensagem() const { return ultima_; }
    void guardar(std::string mensagem) { ultima_ = std::move(mensagem); }

  private:
    xmlStructuredErrorFunc estruturado_anterior_;
    void* contexto_estruturado_anterior_;
    xmlGenericErrorFunc generico_anterior_;
    void* contexto_generico_anterior_;
    std::string ultima_;
};

}  // namespace quorvex
