// Bytes -> leitor da planilha. Invariantes: nada trava nem estoura; o texto lido é UTF-8 bem formado e os números
// são finitos; o leitor em fluxo e a árvore (anotação) aceitam exatamente os mesmos documentos.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/formatos.h"
#include "conversion/xml_seguro.h"
#include "tests/fuzz/apoio_fuzz.h"

namespace {

// Ignores the content of the events, so the streaming pass below comes down to one answer: it
// finishes, or it throws ErroXml.
struct SemEventos : quorvex::ManipuladorXml {
    void inicio_elemento(const char*, const char*) override {}
    void fim_elemento() override {}
    void texto(const char*, std::size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace quorvex;
    // Built from pointer and length, so NUL bytes in the input are kept, and the file and both
    // parsers get the same bytes.
    const std::string bytes(reinterpret_cast<const char*>(dados), tamanho);
    const auto arquivo = fuzz::pasta_limpa() / "nota.xml";
    fuzz::gravar(arquivo, bytes);
    fuzz::RegistroMudo registro;
    // An empty result is a valid outcome and skips the field checks; no try surrounds this call,
    // so an exception leaving it ends the run as a failure.
    if (const auto nota = extrair_dados_nfse(arquivo, registro)) {
        for (const std::string* texto :
             {&nota->arquivo, &nota->numero_nfse, &nota->situacao, &nota->competencia, &nota->data_emissao,
              &nota->nome_emitente, &nota->descricao_servico, &nota->status, &nota->codigo_servico_municipal,
              &nota->chave_acesso, &nota->versao_leiaute, &nota->cpf_tomador, &nota->iss_retido, &nota->cclasstrib})
            if (!formato::utf8_bem_formado(*texto)) fuzz::violacao("texto lido não é UTF-8: " + *texto);
        for (double v : {nota->valor_servico, nota->base_calculo, nota->aliquota, nota->valor_issqn,
                         nota->valor_total_retencao, nota->valor_liquido})
            if (!std::isfinite(v)) fuzz::violacao("valor não finito aceito");
        // The test on v asks whether a value is present, not whether it is nonzero: a missing
        // field passes, while a stored 0.0 still reaches isfinite.
        for (const auto& v : {nota->valor_pis, nota->valor_retido_irrf, nota->valor_ibs, nota->valor_cbs,
                              nota->base_calculo_ibs_cbs, nota->desconto_incondicionado})
            if (v && !std::isfinite(*v)) fuzz::violacao("valor opcional não finito aceito");
    }

    // Only ErroXml counts as a refusal; any other exception type escapes both blocks instead of
    // turning a flag false.
    bool fluxo = true, arvore = true;
    try {
        SemEventos nada;
        percorrer_xml_seguro(bytes, nada);
    } catch (const ErroXml&) {
        fluxo = false;
    }
    try {
        analisar_xml_seguro(bytes);
    } catch (const ErroXml&) {
        arvore = false;
    }
    // Malformed input refused by both (false, false) passes; true against false reports "leitor em
    // fluxo aceita e a árvore recusa".
    if (fluxo != arvore)
        fuzz::violacao(std::string("leitor em fluxo ") + (fluxo ? "aceita" : "recusa") + " e a árvore " +
                       (arvore ? "aceita" : "recusa"));
    return 0;
}
