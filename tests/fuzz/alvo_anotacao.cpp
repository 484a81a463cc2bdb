// Situação 0x1E competência 0x1E bytes do XML -> anotação, e releitura. Invariantes:
// - devolveu false: o arquivo está byte a byte como antes, com o mesmo modo;
// - devolveu true: os textos eram UTF-8 bem formado sem NUL; o arquivo relê pela leitura segura; os dois primeiros
//   filhos da raiz são Situacao e Competencia sem namespace, com os textos (sem os caracteres que o XML não aceita);
//   se o leitor da planilha aceitava o original, aceita o anotado com os mesmos campos e a nova anotação;
// - nunca sobra temporário, e o modo do arquivo fica o mesmo;
// - a anotação em memória (direta no documento comum) dá byte a byte o que a árvore do libxml2 dá, ou as duas recusam.
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/formatos.h"
#include "conversion/status_annotation.h"
#include "conversion/xml_seguro.h"
#include "tests/fuzz/apoio_fuzz.h"

namespace {

namespace fs = std::filesystem;

// O que a anotação grava de um texto válido: sem controles C0 (menos \t, \n, \r) e sem U+FFFE/U+FFFF.
std::string limpo(const std::string& texto) {
    std::string saida;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if (c == 0xEF && i + 2 < texto.size() && static_cast<unsigned char>(texto[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(texto[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        saida.push_back(texto[i]);
    }
    return saida;
}

xmlNode* proximo_elemento(xmlNode* no) {
    while (no != nullptr && no->type != XML_ELEMENT_NODE) no = no->next;
    return no;
}

void conferir_filho(xmlNode* no, const char* nome, const std::string& esperado) {
    using quorvex::fuzz::texto_do_no;
    using quorvex::fuzz::violacao;
    if (no == nullptr || std::string(reinterpret_cast<const char*>(no->name)) != nome)
        violacao(std::string("o filho esperado da raiz não é ") + nome);
    if (no->ns != nullptr && no->ns->href != nullptr && no->ns->href[0] != '\0')
        violacao(std::string(nome) + " ficou num namespace");
    if (texto_do_no(no) != esperado) violacao(std::string(nome) + " com texto diferente do gravado");
}

bool mesmos_campos(const quorvex::DadosNfse& a, const quorvex::DadosNfse& b) {
    return a.numero_nfse == b.numero_nfse && a.data_emissao == b.data_emissao &&
           a.data_processamento == b.data_processamento && a.cnpj_emitente == b.cnpj_emitente &&
           a.nome_emitente == b.nome_emitente && a.cnpj_tomador == b.cnpj_tomador && a.nome_tomador == b.nome_tomador &&
           a.inscricao_municipal_tomador == b.inscricao_municipal_tomador && a.cidade_prestacao == b.cidade_prestacao &&
           a.descricao_servico == b.descricao_servico && a.valor_servico == b.valor_servico &&
           a.base_calculo == b.base_calculo && a.aliquota == b.aliquota && a.valor_issqn == b.valor_issqn &&
           a.valor_total_retencao == b.valor_total_retencao && a.valor_liquido == b.valor_liquido &&
           a.codigo_servico_nacional == b.codigo_servico_nacional &&
           a.codigo_servico_municipal == b.codigo_servico_municipal && a.status == b.status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace quorvex;
    const auto partes = fuzz::dividir(std::string_view(reinterpret_cast<const char*>(dados), tamanho), 3);
    if (partes.size() < 3) return 0;
    const std::string situacao(partes[0]), competencia(partes[1]), original(partes[2]);

    auto em_memoria = [&](auto anotar) {
        try {
            return anotar(original, situacao, competencia, EventosDaNota{});
        } catch (const std::exception&) {
            return std::string("recusado");
        }
    };
    if (em_memoria(xml_anotado) != em_memoria(xml_anotado_pela_arvore))
        fuzz::violacao("a anotação direta difere da anotação pela árvore");

    const fs::path pasta = fuzz::pasta_limpa();
    const fs::path arquivo = pasta / "nota.xml";
    fuzz::gravar(arquivo, original);
    fs::permissions(arquivo, fs::perms::owner_read | fs::perms::group_read);  // somente leitura
    const fs::perms modo = fs::status(arquivo).permissions();  // como o sistema o mostra (no Windows, 0444)
    fuzz::RegistroMudo registro;
    const auto lido_antes = extrair_dados_nfse(arquivo, registro);

    const bool anotado = adicionar_situacao_xml(arquivo, situacao, competencia, registro);
    if (fs::status(arquivo).permissions() != modo) fuzz::violacao("o modo do arquivo mudou");
    std::size_t entradas = 0;
    for (const auto& entrada : fs::directory_iterator(pasta)) entradas += entrada.path() == arquivo ? 1 : 100;
    if (entradas != 1) fuzz::violacao("sobrou arquivo temporário na pasta");

    const std::string depois = fuzz::ler(arquivo);
    if (!anotado) {
        if (depois != original) fuzz::violacao("a anotação falhou e o arquivo mudou");
        return 0;
    }
    for (const std::string* texto : {&situacao, &competencia})
        if (!formato::utf8_bem_formado(*texto) || texto->find('\0') != std::string::npos)
            fuzz::violacao("a anotação aceitou texto que não é UTF-8 bem formado");

    DocumentoXml doc;
    try {
        doc = analisar_xml_seguro(depois);
    } catch (const ErroXml& e) {
        fuzz::violacao(std::string("o arquivo anotado não relê: ") + e.what());
    }
    xmlNode* primeiro = proximo_elemento(xmlDocGetRootElement(doc.get())->children);
    conferir_filho(primeiro, "Situacao", limpo(situacao));
    conferir_filho(proximo_elemento(primeiro->next), "Competencia", limpo(competencia));

    if (lido_antes) {
        const auto lido_depois = extrair_dados_nfse(arquivo, registro);
        if (!lido_depois) fuzz::violacao("o leitor aceitava o original e recusa o anotado");
        if (!mesmos_campos(*lido_antes, *lido_depois)) fuzz::violacao("a anotação mudou campos da nota");
        if (lido_depois->situacao != limpo(situacao) || lido_depois->competencia != limpo(competencia))
            fuzz::violacao("o leitor não encontra a anotação nova");
    }
    return 0;
}
