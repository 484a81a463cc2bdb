// Arquivos hostis ou incomuns na conversão — nada corrompido, nada trava, nenhum XML apagado sem planilha
// válida. Cada caso usa a nota da fixture com uma troca pequena.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/verificacao_xlsx.h"
#include "conversion/xml_seguro.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::CapturaSaida;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::nomes_em;
using teste::PastaTemporaria;
using teste::RegistroTeste;
using teste::substituir;

const fs::path FIXTURES = QUORVEX_FIXTURES;

std::string nota(const std::string& de = "", const std::string& para = "") {
    const std::string xml = ler_arquivo(FIXTURES / "nfse_nacional.xml");
    return de.empty() ? xml : substituir(xml, de, para);
}

#ifndef _WIN32
// Textos da coluna A (arquivo) da aba, lidos do próprio xlsx (só o caso de nomes que não são UTF-8 os usa).
std::vector<std::string> coluna_arquivo(const fs::path& planilha) {
    std::vector<std::string> textos;
    for (const ParteXlsx& parte : ler_partes_xlsx(planilha)) {
        if (parte.nome != "xl/worksheets/sheet1.xml") continue;
        const std::string& x = parte.conteudo;
        for (std::size_t pos = x.find("<c r=\"A"); pos != std::string::npos; pos = x.find("<c r=\"A", pos + 1)) {
            if (x[pos + 7] < '0' || x[pos + 7] > '9') continue;  // AA1, AB1...: outras colunas
            const std::size_t t = x.find("<t>", pos), fim = x.find("</t>", pos);
            if (t != std::string::npos && fim != std::string::npos) textos.push_back(x.substr(t + 3, fim - t - 3));
        }
    }
    return textos;
}
#endif

// Valores não finitos são recusados na leitura; a soma que estoura vira "infinito", com um aviso,
// sem exceção, e a conversão termina normalmente (planilha válida, XML apagados).
TEST(Hostis, SomaQueEstouraNaoLanca) {
    PastaTemporaria tmp;
    const fs::path xml = tmp.caminho() / "xml";
    fs::create_directories(xml);
    gravar_arquivo(xml / "a.xml", nota("<vServ>1500.00</vServ>", "<vServ>1e308</vServ>"));
    gravar_arquivo(xml / "b.xml", nota("<vServ>1500.00</vServ>", "<vServ>1.7e308</vServ>"));
    gravar_arquivo(xml / "c.xml", nota("<vServ>1500.00</vServ>", "<vServ>1e309</vServ>"));  // não finito: recusado
    RegistroTeste registro;
    const auto caminho = converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 0, tmp.caminho());
    ASSERT_TRUE(caminho.has_value());
    EXPECT_TRUE(registro.tem("  - Valor total dos serviços: R$ infinito"));
    EXPECT_TRUE(registro.tem("  - Valor total de ISSQN: R$ 60.00"));
    EXPECT_TRUE(registro.tem(
        "  ⚠️  Alguma soma passou do maior valor representável: confira os valores das notas na planilha."));
    EXPECT_TRUE(
        registro.tem("⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: c.xml (valor numérico "
                     "inválido em vServ: '1e309')"));
    EXPECT_NO_THROW(verificar_xlsx(*caminho));
    EXPECT_EQ(nomes_em(xml), std::vector<std::string>{"c.xml"});
}

#ifndef _WIN32
// Um nome Latin-1 chega à planilha e ao log como UTF-8 válido (U+FFFD); a planilha é conferida
// antes de qualquer XML ser apagado.
TEST(Hostis, NomeQueNaoEUtf8ViraTextoValido) {
    PastaTemporaria tmp;
    const fs::path xml = tmp.caminho() / "xml";
    fs::create_directories(xml);
    gravar_arquivo(xml / "nota_a\xE7\xE3o.xml", nota());
    gravar_arquivo(xml / "\x01\xEF\xBF\xBE.xml", nota());  // controle e U+FFFE: válidos no Linux, não no XML
    RegistroTeste registro;
    const auto caminho = converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 2, tmp.caminho());
    ASSERT_TRUE(caminho.has_value());
    EXPECT_NO_THROW(verificar_xlsx(*caminho));
    std::vector<std::string> celulas = coluna_arquivo(*caminho);
    std::sort(celulas.begin(), celulas.end());
    EXPECT_EQ(celulas, (std::vector<std::string>{"_x0001_\uFFFD.xml", "arquivo", "nota_a\uFFFD\uFFFDo.xml"}));
    const bool no_log = std::any_of(registro.linhas.begin(), registro.linhas.end(), [](const std::string& l) {
        return l.rfind("Processando ", 0) == 0 && l.ends_with(": nota_a\uFFFD\uFFFDo.xml");
    });
    EXPECT_TRUE(no_log);
    EXPECT_TRUE(nomes_em(xml).empty());
}

// FIFO, dispositivo, socket, link e pasta nunca são abertos para leitura; ficam e são registrados.
// Um arquivo acima de 50 MB (esparso: não ocupa disco) é recusado antes de ser lido.
TEST(Hostis, SoArquivosComunsDeTamanhoRazoavelSaoLidos) {
    PastaTemporaria tmp;
    const fs::path xml = tmp.caminho() / "xml";
    fs::create_directories(xml);
    gravar_arquivo(xml / "boa.xml", nota());
    ASSERT_EQ(mkfifo((xml / "y.xml").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", xml / "zero.xml");
    fs::create_directory(xml / "pasta.xml");
    {
        gravar_arquivo(xml / "enorme.xml", "");
        ASSERT_EQ(truncate((xml / "enorme.xml").c_str(), static_cast<off_t>(LIMITE_BYTES_XML) + 1), 0);
    }
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    const std::string caminho_socket = (xml / "s.xml").string();
    ASSERT_LT(caminho_socket.size(), sizeof endereco.sun_path);
    std::copy(caminho_socket.begin(), caminho_socket.end(), endereco.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);

    // Uma leitura que travasse prenderia o teste: a conversão roda em outra thread, com prazo.
    RegistroTeste registro;
    auto tarefa = std::async(std::launch::async, [&] {
        return converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 0, tmp.caminho());
    });
    if (tarefa.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a conversão travou num arquivo que não é comum";
        std::_Exit(1);
    }
    ASSERT_TRUE(tarefa.get().has_value());
    close(s);
    const std::string mantido = "⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: ";
    EXPECT_TRUE(registro.tem(mantido + "y.xml (é um FIFO (pipe nomeado), não um arquivo comum)"));
    EXPECT_TRUE(registro.tem(mantido + "zero.xml (é um link simbólico, não um arquivo comum)"));
    EXPECT_TRUE(registro.tem(mantido + "pasta.xml (é uma pasta, não um arquivo)"));
    EXPECT_TRUE(registro.tem(mantido + "s.xml (é um socket, não um arquivo comum)"));
    EXPECT_TRUE(registro.tem(mantido + "enorme.xml (arquivo grande demais para uma NFS-e (52428801 bytes; o limite "
                                       "é de 50 MB))"));
    EXPECT_TRUE(registro.tem("✓ 1 arquivo(s) XML removido(s)"));
    EXPECT_EQ(nomes_em(xml), (std::vector<std::string>{"enorme.xml", "pasta.xml", "s.xml", "y.xml", "zero.xml"}));
    // As falhas de leitura vão uma vez, só para o console.
    EXPECT_EQ(registro.linhas_console.size(), 5u);
    EXPECT_EQ(registro.linhas_console[0].rfind("Erro ao processar " + xml.string() + "/", 0), 0u);

    // O dispositivo direto pelo nome também não é lido.
    EXPECT_THROW(ler_bytes_xml("/dev/zero"), ErroXml);
}
#endif

// Uma planilha que não passa na conferência nunca chega a substituir a anterior (e nenhum XML é apagado): aqui a
// conferência em si, sobre um xlsx bom e versões estragadas dele.
TEST(Hostis, ConferenciaDaPlanilhaRecusaZipOuParteMalformados) {
    PastaTemporaria tmp;
    const fs::path xml = tmp.caminho() / "xml";
    fs::create_directories(xml);
    gravar_arquivo(xml / "a.xml", nota());
    RegistroTeste registro;
    const auto caminho = converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 0, tmp.caminho());
    ASSERT_TRUE(caminho.has_value());
    const std::string bom = ler_arquivo(*caminho);
    EXPECT_NO_THROW(verificar_xlsx(*caminho));

    const fs::path ruim = tmp.caminho() / "ruim.xlsx";
    gravar_arquivo(ruim, bom.substr(0, bom.size() / 2));  // truncado
    EXPECT_THROW(verificar_xlsx(ruim), ErroPlanilha);
    std::string trocado = bom;
    trocado[trocado.find("PK\x03\x04") + 40] ^= 0x55;  // um byte dos dados da primeira parte
    gravar_arquivo(ruim, trocado);
    EXPECT_THROW(verificar_xlsx(ruim), ErroPlanilha);
    gravar_arquivo(ruim, "não é zip");
    EXPECT_THROW(verificar_xlsx(ruim), ErroPlanilha);
}

// Um zip "stored" montado à mão, com CRC e tamanhos certos: o que a conferência pega nele é só o XML.
std::string zip_stored(const std::vector<std::pair<std::string, std::string>>& partes) {
    auto crc32 = [](const std::string& dados) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : dados) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    auto u16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF);
    };
    auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    std::string zip, central;
    for (const auto& [nome, conteudo] : partes) {
        const auto local = static_cast<std::uint32_t>(zip.size()), crc = crc32(conteudo);
        const auto tamanho = static_cast<std::uint32_t>(conteudo.size());
        u32(zip, 0x04034b50), u16(zip, 20), u16(zip, 0), u16(zip, 0), u32(zip, 0), u32(zip, crc);
        u32(zip, tamanho), u32(zip, tamanho), u16(zip, static_cast<unsigned>(nome.size())), u16(zip, 0);
        zip += nome + conteudo;
        u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0);
        u32(central, 0), u32(central, crc), u32(central, tamanho), u32(central, tamanho);
        u16(central, static_cast<unsigned>(nome.size())), u16(central, 0), u16(central, 0), u16(central, 0);
        u16(central, 0), u32(central, 0), u32(central, local);
        central += nome;
    }
    const auto inicio_central = static_cast<std::uint32_t>(zip.size());
    zip += central;
    u32(zip, 0x06054b50), u16(zip, 0), u16(zip, 0), u16(zip, static_cast<unsigned>(partes.size()));
    u16(zip, static_cast<unsigned>(partes.size())), u32(zip, static_cast<std::uint32_t>(central.size()));
    u32(zip, inicio_central), u16(zip, 0);
    return zip;
}

// A parte XML é lida aos poucos: o defeito é pego onde quer que esteja, inclusive depois de muitos pedaços.
TEST(Hostis, ConferenciaDaPlanilhaLeCadaParteXmlInteira) {
    std::string linhas;
    while (linhas.size() < 300000)
        linhas += "<row r=\"1\"><c t=\"inlineStr\"><is><t>texto &amp; mais</t></is></c></row>";
    const struct {
        const char* nome;
        std::string planilha;
        bool valida;
    } casos[] = {
        {"pequena", "<worksheet><sheetData/></worksheet>", true},
        {"grande", "<worksheet><sheetData>" + linhas + "</sheetData></worksheet>", true},
        {"tag aberta", "<worksheet><sheetData></worksheet>", false},
        {"defeito no fim de uma parte grande", "<worksheet><sheetData>" + linhas + "</sheetDat></worksheet>", false},
        {"defeito no meio", "<worksheet><sheetData>" + linhas.substr(0, 150000) + "<c t=\"x></sheetData></worksheet>",
         false},
        {"doctype", "<!DOCTYPE w [<!ENTITY e \"x\">]><worksheet>&e;</worksheet>", false},
        {"vazia", "", false},
    };
    PastaTemporaria tmp;
    const fs::path arquivo = tmp.caminho() / "p.xlsx";
    for (const auto& caso : casos) {
        gravar_arquivo(arquivo, zip_stored({{"[Content_Types].xml", "<Types/>"},
                                            {"_rels/.rels", "<Relationships/>"},
                                            {"xl/workbook.xml", "<workbook/>"},
                                            {"xl/worksheets/sheet1.xml", caso.planilha}}));
        if (caso.valida)
            EXPECT_NO_THROW(verificar_xlsx(arquivo)) << caso.nome;
        else
            EXPECT_THROW(verificar_xlsx(arquivo), ErroPlanilha) << caso.nome;
    }
}

// O Registro recebe cada linha uma vez e as falhas de leitura só no console; a biblioteca não escreve na saída
// padrão.
TEST(Hostis, RegistroRecebeCadaLinhaUmaVez) {
    PastaTemporaria tmp;
    const fs::path xml = tmp.caminho() / "xml";
    fs::create_directories(xml);
    gravar_arquivo(xml / "a.xml", nota());
    gravar_arquivo(xml / "ruim.xml", "<NFSe");
    RegistroTeste registro;
    CapturaSaida saida;
    ASSERT_TRUE(converter_xmls_para_xlsx(xml, "notas_fiscais.xlsx", registro, 2, tmp.caminho()).has_value());
    EXPECT_EQ(saida.texto(), "");
    ASSERT_EQ(registro.linhas_console.size(), 1u);
    EXPECT_EQ(
        registro.linhas_console[0].rfind("Erro ao processar " + (xml / "ruim.xml").string() + ": XML malformado: ", 0),
        0u);
    EXPECT_EQ(std::count(registro.linhas.begin(), registro.linhas.end(), "Encontrados 2 arquivo(s) XML"), 1);
    EXPECT_TRUE(registro.tem("✓ 1 arquivo(s) XML removido(s)"));

    CapturaSaida saida_extracao;
    EXPECT_TRUE(extrair_dados_nfse(xml / "ruim.xml", registro) == std::nullopt);
    EXPECT_EQ(saida_extracao.texto(), "");
    EXPECT_EQ(registro.linhas_console.size(), 2u);
}

}  // namespace
}  // namespace quorvex
