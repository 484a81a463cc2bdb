// A nota que o DANFSe desenha vem da mesma leitura da planilha (conversion/leitor_nfse): um documento, uma passada.
#include <string>

#include "conversion/leitor_nfse.h"
#include "conversion/xml_seguro.h"
#include "danfse/danfse.h"
#include "danfse/textos_danfse.h"

namespace quorvex::danfse {

namespace fs = std::filesystem;

const NotaNfse& nota_para_danfse(const LeituraNfse& leitura) {
    if (!leitura.nota) throw ErroDanfse(std::string(texto::XML_ILEGIVEL) + leitura.motivo);
    if (!leitura.nfse_na_raiz) throw ErroDanfse(texto::NAO_E_NFSE);
    return *leitura.nota;
}

NotaNfse ler_dados_danfse(std::string_view conteudo_xml) {
    LeituraNfse leitura = ler_nfse(conteudo_xml, std::string());
    nota_para_danfse(leitura);
    return std::move(*leitura.nota);
}

NotaNfse ler_dados_danfse(const fs::path& arquivo_xml) {
    LeituraNfse leitura = ler_nfse_de_arquivo(arquivo_xml);
    nota_para_danfse(leitura);
    return std::move(*leitura.nota);
}

}  // namespace quorvex::danfse
