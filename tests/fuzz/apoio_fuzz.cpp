/*
 * Provides a scratch folder per process, splits one input into several fields, reads and writes
 * raw files, and reads a spreadsheet's first sheet back as text. pasta_limpa empties the folder on
 * each call, so files written with gravar last only until the next call. ler_aba collects cell
 * text through texto_do_no, and como_celula gives the escaped form to compare it with. A broken
 * rule or a failed write ends in violacao, which aborts the process.
 */
#include "tests/fuzz/apoio_fuzz.h"

#include <libxml/tree.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "conversion/verificacao_xlsx.h"
#include "conversion/xml_seguro.h"
#include "workfolder/path_helper.h"

namespace quorvex::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path criar_pasta() {
    std::random_device rd;
    const fs::path pasta = fs::temp_directory_path() / ("quorvex-fuzz-" + std::to_string(rd()));
    fs::create_directories(pasta);
    return pasta;
}

const fs::path& pasta_do_processo() {
    static const fs::path pasta = criar_pasta();
    // The handler is registered after pasta is built, so at exit it runs before pasta is destroyed
    // and can still read it. std::abort skips atexit handlers, so the folder stays on disk after a
    // violacao.
    static const bool limpeza = [] {
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(pasta_do_processo(), ec);
        });
        return true;
    }();
    (void)limpeza;
    return pasta;
}

bool nome_eh(const xmlNode* no, const char* nome) {
    return no->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(no->name)) == nome;
}

}  // namespace

std::string texto_do_no(xmlNode* no) {
    // libxml2 hands back an allocated copy, which is moved into a std::string before being
    // released.
    xmlChar* conteudo = xmlNodeGetContent(no);
    std::string texto = conteudo ? reinterpret_cast<const char*>(conteudo) : "";
    xmlFree(conteudo);
    return texto;
}

const fs::path& pasta_limpa() {
    const fs::path& pasta = pasta_do_processo();
    std::error_code ec;
    for (const auto& entrada : fs::directory_iterator(pasta, ec)) {
        // Owner permissions are restored first, since an entry left without them could resist
        // removal.
        fs::permissions(entrada.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(entrada.path(), ec);
    }
    return pasta;
}

std::vector<std::string_view> dividir(std::string_view dados, std::size_t max_partes) {
    std::vector<std::string_view> partes;
    // One slot is kept for the remainder: with max_partes 2, the fields a, b, c give "a" and then
    // b and c still joined. Empty input gives one empty part. The views point into the caller's
    // buffer, which must outlive them.
    while (partes.size() + 1 < max_partes) {
        const std::size_t pos = dados.find(SEPARADOR);
        if (pos == std::string_view::npos) break;
        partes.push_back(dados.substr(0, pos));
        dados.remove_prefix(pos + 1);
    }
    partes.push_back(dados);
    return partes;
}

void gravar(const fs::path& caminho, std::string_view conteudo) {
    std::ofstream saida(caminho, std::ios::binary | std::ios::trunc);
    saida.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    if (!saida) violacao("não foi possível gravar a entrada em " + quorvex::texto_utf8(caminho));
}

std::string ler(const fs::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
}

void violacao(const std::string& invariante) {
    std::fprintf(stderr, "INVARIANTE QUEBRADO: %s\n", invariante.c_str());
    std::fflush(stderr);
    std::abort();
}

AbaLida ler_aba(const fs::path& planilha) {
    AbaLida aba;
    for (const ParteXlsx& parte : ler_partes_xlsx(planilha)) {
        if (parte.nome != "xl/worksheets/sheet1.xml") continue;
        DocumentoXml doc = analisar_xml_seguro(parte.conteudo);
        for (xmlNode* a = xmlDocGetRootElement(doc.get())->children; a; a = a->next) {
            if (!nome_eh(a, "sheetData")) continue;
            for (xmlNode* linha = a->children; linha; linha = linha->next) {
                if (!nome_eh(linha, "row")) continue;
                // Rows count even without a column A cell, so linhas can exceed coluna_a.size().
                ++aba.linhas;
                for (xmlNode* c = linha->children; c; c = c->next) {
                    if (!nome_eh(c, "c")) continue;
                    xmlChar* r = xmlGetProp(c, reinterpret_cast<const xmlChar*>("r"));
                    // A digit must follow the A, so "A12" matches but "AA1" does not.
                    const bool coluna_a = r != nullptr && r[0] == 'A' && r[1] >= '0' && r[1] <= '9';
                    xmlFree(r);
                    if (coluna_a) aba.coluna_a.push_back(texto_do_no(c));
                }
            }
        }
    }
    return aba;
}

std::string como_celula(std::string_view texto) {
    std::string saida;
    for (char ch : texto) {
        const auto c = static_cast<unsigned char>(ch);
        // The unsigned copy keeps UTF-8 bytes from 0x80 up out of this test. Byte 0x1F becomes
        // _x001F_.
        if (c < 0x20 && c != '\t' && c != '\n') {
            char buf[8] = {'_', 'x', '0', '0', '0', '0', '_', '\0'};
            const char* hex = "0123456789ABCDEF";
            buf[4] = hex[c >> 4];
            buf[5] = hex[c & 0xF];
            saida.append(buf, 7);
        } else {
            saida.push_back(ch);
        }
    }
    return saida;
}

}  // namespace quorvex::fuzz
