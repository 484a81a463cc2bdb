#include "conversion/formatos.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace quorvex::formato {
namespace {

TEST(Formatos, NumeroEstrito) {
    struct Caso {
        const char* texto;
        std::optional<double> esperado;
    };
    const Caso casos[] = {
        {"1234.56", 1234.56},
        {"  1234.56\n", 1234.56},
        {"0", 0.0},
        {"-3.5", -3.5},
        {"+2", 2.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"1234,56", std::nullopt},
        {"1.234,56", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"0x1A", std::nullopt},
        {"0x1p3", std::nullopt},
        {"12abc", std::nullopt},
        {"1e999", std::nullopt},
        {"R$ 10", std::nullopt},
        {"1 000", std::nullopt},
        {"\u00a05\u3000", 5.0},
    };
    for (const auto& caso : casos) EXPECT_EQ(ler_numero_estrito(caso.texto), caso.esperado) << '"' << caso.texto << '"';
}

TEST(Formatos, ColapsaTodoEspacoUnicode) {
    struct Caso {
        std::string texto, esperado;
    };
    const Caso casos[] = {
        {"\n   Linha um,\n\t  linha dois.\r\n  ", "Linha um, linha dois."},
        {"a\u00a0b\u2000c\u2007d\u200ae\u2028f\u2029g\u202fh\u205fi\u3000j\u1680k\u0085l\f\vm",
         "a b c d e f g h i j k l m"},
        {" \u00a0\u3000 ", ""},
        {"sem\u200bquebra", "sem\u200bquebra"},  // U+200B não é espaço
        {"Ação  é   já", "Ação é já"},
    };
    for (const auto& caso : casos) EXPECT_EQ(colapsar_espacos(caso.texto), caso.esperado);
}

TEST(Formatos, TextoDoDoubleComoOLeitorOFaria) {
    struct Caso {
        double valor;
        const char* esperado;
    };
    const Caso casos[] = {
        {1500.0, "1500.0"},   {0.0, "0.0"},
        {1234.56, "1234.56"}, {0.1, "0.1"},
        {2.675, "2.675"},     {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},  {9999999999999998.0, "9999999999999998.0"},
        {1e-4, "0.0001"},     {1.5e-5, "1.5e-05"},
        {-42.0, "-42.0"},     {123456789.125, "123456789.125"},
        {1e22, "1e+22"},      {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& caso : casos) EXPECT_EQ(texto_do_double(caso.valor), caso.esperado) << caso.valor;
}

TEST(Formatos, DataDoProprioTextoSemConverterFuso) {
    struct Caso {
        const char* texto;
        std::optional<std::string> esperado;
    };
    const Caso casos[] = {
        {"2025-01-31T23:30:00-03:00", "31/01/2025"},
        {"2025-02-01T00:10:00-04:00", "01/02/2025"},
        {"2025-12-31T23:59:59+14:00", "31/12/2025"},
        {"2024-02-29T10:00:00Z", "29/02/2024"},
        {"2025-03-05T08:00:00.123-03:00", "05/03/2025"},
        {"2025-03-05", "05/03/2025"},
        {"2025-02-29T10:00:00-03:00", std::nullopt},
        {"2025-13-01T10:00:00-03:00", std::nullopt},
        {"31/01/2025", std::nullopt},
        {"2025-01-31T25:00:00-03:00", std::nullopt},
        {"2025-01-31Tlixo", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& caso : casos) EXPECT_EQ(data_iso_para_br(caso.texto), caso.esperado) << caso.texto;
}

TEST(Formatos, ValorDoResumo) {
    EXPECT_EQ(formatar_valor(12345.5), "12,345.50");
    EXPECT_EQ(formatar_valor(0.0), "0.00");
    EXPECT_EQ(formatar_valor(999.999), "1,000.00");
    EXPECT_EQ(formatar_valor(1234567.891), "1,234,567.89");
    EXPECT_EQ(formatar_valor(-1500.0), "-1,500.00");
    EXPECT_EQ(formatar_valor(100.0), "100.00");
}

// Qualquer double, sem lançar (a soma de valores absurdos pode dar infinito).
TEST(Formatos, ValorDoResumoAceitaQualquerDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatar_valor(inf), "infinito");
    EXPECT_EQ(formatar_valor(-inf), "-infinito");
    EXPECT_EQ(formatar_valor(std::numeric_limits<double>::quiet_NaN()), "indefinido");
    EXPECT_EQ(formatar_valor(-0.0), "-0.00");
    EXPECT_EQ(formatar_valor(DBL_MIN), "0.00");
    EXPECT_EQ(formatar_valor(0.125), "0.12");  // o mesmo arredondamento do printf %.2f
    EXPECT_EQ(formatar_valor(1e15), "1,000,000,000,000,000.00");
    const std::string maximo = formatar_valor(DBL_MAX);
    EXPECT_EQ(maximo.rfind("179,769,313,486,231,570,", 0), 0u) << maximo;
    EXPECT_EQ(maximo.size(), 309u + 102u + 3u);  // 309 dígitos, 102 vírgulas, ".00"
    EXPECT_EQ(formatar_valor(-DBL_MAX), "-" + maximo);
}

// Nomes que não são UTF-8 viram texto válido (U+FFFD), o resto fica igual.
TEST(Formatos, Utf8SeguroTrocaSoOQueEstaMalformado) {
    struct Caso {
        std::string bytes, esperado;
        bool bem_formado;
    };
    const std::string fffd = "\uFFFD";
    const Caso casos[] = {
        {"nota_ação.xml", "nota_ação.xml", true},
        {"nota_a\xE7\xE3o.xml", "nota_a" + fffd + fffd + "o.xml", false},  // Latin-1
        {"\xED\xA0\x80", fffd + fffd + fffd, false},                      // substituto
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, false},          // acima de U+10FFFF
        {"\xC0\x80", fffd + fffd, false},                                  // sobrelonga
        {"\xE0\x80\xAF", fffd + fffd + fffd, false},                      // sobrelonga de 3 bytes
        {"fim\xC3", "fim" + fffd, false},                                   // truncado
        {"\xE2\x82x", fffd + "x", false},                                  // prefixo válido maximal
        {"\xEF\xBF\xBE", fffd, true},                                     // U+FFFE: UTF-8 válido, não XML
        {"\xF0\x9F\x93\x8A", "\xF0\x9F\x93\x8A", true},              // emoji
        {"", "", true},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(utf8_seguro(caso.bytes), caso.esperado) << caso.bytes;
        EXPECT_EQ(utf8_bem_formado(caso.bytes), caso.bem_formado) << caso.bytes;
        EXPECT_TRUE(utf8_bem_formado(utf8_seguro(caso.bytes)));
    }
}

}  // namespace
}  // namespace quorvex::formato
