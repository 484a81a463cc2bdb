#include "api/compactacao.h"

#include <gtest/gtest.h>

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
