#include "api/compactacao.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex::api {
namespace {

TEST(Compactacao, IdaEVoltaDeBase64EGzip) {
    for (const std::string texto : {"", "a", "ab", "abc", "<NFSe>São Paulo ção</NFSe>"}) {
        EXPECT_EQ(decodificar_base64(codificar_base64(texto)), texto);
        EXPECT_EQ(descompactar_gzip(compactar_gzip(texto)), texto);
    }
    EXPECT_EQ(decodificar_base64("YWJj\nZA=="), "abcd");
    EXPECT_THROW(decodificar_base64("YW*j"), ErroCompactacao);
}

// O ArquivoXml como pode vir: quebras e espaços em qualquer ponto, sem o "=" final; depois do "=" só mais "=" ou
// espaços; lixo, byte fora do ASCII e sobra de um caractere são recusados.
TEST(Compactacao, Base64ComoVemDaApi) {
    std::string todos_os_bytes;
    for (int i = 0; i < 256; ++i) todos_os_bytes.push_back(static_cast<char>(i));
    struct Caso {
        std::string texto;
        std::optional<std::string> esperado;  // nullopt: recusado
    };
    const Caso casos[] = {
        {codificar_base64(todos_os_bytes), todos_os_bytes},
        {"YW\r\nJjZGVm", "abcdef"},
        {" YWJj\tZGVm ", "abcdef"},
        {"YWI", "ab"},
        {"YQ = = \n", "a"},
        {"YQ==YWJj", std::nullopt},
        {"YWJj=YWJj", std::nullopt},
        {"YWJjZ", std::nullopt},
        {"YWJj\xC3\xA7", std::nullopt},
        {"YWJj-_", std::nullopt},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.texto.substr(0, 20));
        if (caso.esperado)
            EXPECT_EQ(decodificar_base64(caso.texto), *caso.esperado);
        else
            EXPECT_THROW(decodificar_base64(caso.texto), ErroCompactacao);
    }
}

// Um documento de fora que se expande além do limite é recusado sem ser descompactado inteiro.
TEST(Compactacao, GzipAlemDoLimiteOuCorrompidoFalha) {
    const std::string bomba = compactar_gzip(std::string(4 * 1024 * 1024, '\0'));
    ASSERT_LT(bomba.size(), 10000u);
    EXPECT_THROW(descompactar_gzip(bomba, 1024 * 1024), ErroCompactacao);
    EXPECT_EQ(descompactar_gzip(bomba).size(), 4u * 1024 * 1024);
    std::string truncado = compactar_gzip("<NFSe>conteúdo de teste</NFSe>");
    truncado.resize(truncado.size() / 2);
    EXPECT_THROW(descompactar_gzip(truncado), ErroCompactacao);
}

}  // namespace
}  // namespace quorvex::api
