// A nota que o DANFSe desenha vem da mesma leitura da planilha (conversion/leitor_nfse): um documento, uma passada.
#include <string>

#include "conversion/leitor_nfse.h"
#include "conversion/xml_seguro.h"
#include "danfse/danfse.h"
#include "danfse/textos_danfse.h"

namespace quorvex::danfse {

namespace fs = std::filesystem;

NotaNfse nota_para_danfse(LeituraNfse&& leitura) {
    if (!leitura.nota) throw ErroDanfse(std::string(texto::XML_ILEGIVEL) + leitura.motivo);
    if (!leitura.nfse_na_raiz) throw ErroDanfse(texto::NAO_E_NFSE);
    return std::move(*leitura.nota);
}

NotaNfse ler_dados_danfse(std::string_view conteudo_xml) {
    return nota_para_danfse(ler_nfse(conteudo_xml, std::string()));
}

NotaNfse ler_dados_danfse(const fs::path& arquivo_xml) {
    return nota_para_danfse(ler_nfse_de_arquivo(arquivo_xml));
}

}  // namespace quorvex::danfse
