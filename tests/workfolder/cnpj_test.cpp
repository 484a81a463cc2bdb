#include "workfolder/cnpj.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// Uma tabela: o que a pessoa digita ou a nota traz, e o que deve valer.
TEST(Cnpj, LeConfereEFormataNumericoEAlfanumerico) {
    struct Caso {
        const char* texto;
        const char* valor;  // nullptr = recusado
        const char* formatado;
        const char* trecho_do_problema;
    };
    const Caso casos[] = {
        {"11222333000181", "11222333000181", "11.222.333/0001-81", ""},
        {"11.222.333/0001-81", "11222333000181", "11.222.333/0001-81", ""},
        // O exemplo da Receita Federal (NT COCAD/SUARA/RFB nº 49/2024).
        {"12.ABC.345/01DE-35", "12ABC34501DE35", "12.ABC.345/01DE-35", ""},
        {"12ABC34501DE35", "12ABC34501DE35", "12.ABC.345/01DE-35", ""},
        {" 12.abc.345/01de-35 ", "12ABC34501DE35", "12.ABC.345/01DE-35", ""},
        {"12.ABC.345/01DE-45", nullptr, nullptr, "primeiro dígito verificador"},
        {"12.ABC.345/01DE-36", nullptr, nullptr, "segundo dígito verificador"},
        {"11222333000191", nullptr, nullptr, "primeiro dígito verificador"},
        {"11222333000182", nullptr, nullptr, "segundo dígito verificador"},
        {"12ABC34501DEA5", nullptr, nullptr, "14 caracteres"},  // dígito verificador com letra
        {"1122233300018", nullptr, nullptr, "14 caracteres"},
        {"11_222_333/0001-81", nullptr, nullptr, "14 caracteres"},
        {"", nullptr, nullptr, "14 caracteres"},
    };
    for (const Caso& c : casos) {
        const auto lido = Cnpj::ler(c.texto);
        if (c.valor == nullptr) {
            EXPECT_FALSE(lido) << c.texto;
            EXPECT_NE(Cnpj::problema(c.texto).find(c.trecho_do_problema), std::string::npos)
                << c.texto << ": " << Cnpj::problema(c.texto);
            continue;
        }
        ASSERT_TRUE(lido) << c.texto << ": " << Cnpj::problema(c.texto);
        EXPECT_EQ(lido->valor(), c.valor);
        EXPECT_EQ(lido->formatado(), c.formatado);
        EXPECT_EQ(Cnpj::problema(c.texto), "");
    }
    EXPECT_EQ(Cnpj::ler("12.ABC.345/01DE-35")->raiz(), "12ABC345");
    EXPECT_TRUE(Cnpj::ler("12ABC34501DE35")->alfanumerico());
    EXPECT_FALSE(Cnpj::ler("11222333000181")->alfanumerico());
}

TEST(Cnpj, CpfEInscricaoConsultada) {
    EXPECT_EQ(Cpf::ler("529.982.247-25")->valor(), "52998224725");
    EXPECT_EQ(Cpf::ler("52998224725")->formatado(), "529.982.247-25");
    EXPECT_FALSE(Cpf::ler("52998224724"));
    EXPECT_FALSE(Cpf::ler("5299822472A"));
    const auto cpf = Inscricao::ler("529.982.247-25");
    ASSERT_TRUE(cpf);
    EXPECT_TRUE(cpf->cpf());
    const auto cnpj = Inscricao::ler("12.abc.345/01de-35");
    ASSERT_TRUE(cnpj);
    EXPECT_FALSE(cnpj->cpf());
    EXPECT_EQ(cnpj->valor(), "12ABC34501DE35");
}

// Chave de acesso: 50 caracteres, letras só no lugar da inscrição federal (as duas formas do esquema de 24/11/2026).
TEST(Cnpj, ChaveDeAcessoComLetrasOndeOEsquemaPermite) {
    const std::string numerica =
        "35503082"
        "2"
        "11222333000181"
        "0000000001234"
        "2501"
        "123456789"
        "5";
    const std::string alfanumerica =
        "35503082"
        "2"
        "12ABC34501DE35"
        "0000000001234"
        "2501"
        "123456789"
        "5";
    ASSERT_EQ(numerica.size(), 50u);
    EXPECT_TRUE(chave_de_acesso_valida(numerica));
    EXPECT_TRUE(chave_de_acesso_valida(alfanumerica));
    EXPECT_TRUE(
        chave_de_acesso_valida("123456"
                               "12ABC34501DE35" +
                               std::string(30, '7')));  // a forma de TSChaveNFSe
    EXPECT_FALSE(chave_de_acesso_valida(numerica.substr(0, 49)));
    EXPECT_FALSE(chave_de_acesso_valida(numerica.substr(0, 49) + "A"));  // letra fora da inscrição
    EXPECT_FALSE(chave_de_acesso_valida("A" + numerica.substr(1)));
    std::string minuscula = alfanumerica;
    minuscula[11] = 'a';
    EXPECT_FALSE(chave_de_acesso_valida(minuscula));
    EXPECT_FALSE(chave_de_acesso_valida("../" + numerica.substr(3)));
}

}  // namespace
}  // namespace quorvex
