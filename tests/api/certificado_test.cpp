// Carga do certificado A1: o .pfx é gerado na hora com a AC de teste.
#include "api/certificado.h"

#include <gtest/gtest.h>

#include "tests/api/certificados_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex::api {
namespace {

using teste::DadosCertificado;

// The same 14 digits go into the common name and the alternative name, and come back punctuated as
// 11.222.333/0001-81 in the summary check.
const char* const CNPJ = "11222333000181";

// One row of the parameterised test: how the .pfx is built, which password opens it and how
// loading must end.
struct Caso {
    const char* nome;
    // Offsets in seconds from now, negative for the past, so the cases don't age with the
    // calendar.
    long inicio_s, fim_s;
    bool com_chave;
    bool senha_errada;
    const char* mensagem;  // trecho esperado do erro; nullptr = carrega
};

class CargaCertificado : public ::testing::TestWithParam<Caso> {};

TEST_P(CargaCertificado, AceitaOuRecusaComMensagemClara) {
    const Caso& c = GetParam();
    // Static, so the CA is generated once and shared by all the cases run in the same process.
    static const auto ac = teste::gerar_ac("AC de Teste");
    DadosCertificado d;
    d.nome_comum = std::string("EMPRESA LTDA:") + CNPJ;
    d.cnpj_alternativo = CNPJ;
    d.inicio_s = c.inicio_s;
    d.fim_s = c.fim_s;
    const auto par = teste::emitir(ac, d);
    const std::string pfx = teste::gerar_pfx(par, ac, "s3nh@ boa", c.com_chave);

    // A named, writable string, because loading empties the caller's password; the last check of
    // the test depends on that.
    std::string senha = c.senha_errada ? "outra" : "s3nh@ boa";
    if (c.mensagem == nullptr) {
        const Certificado cert = carregar_certificado_da_memoria(pfx, senha);
        EXPECT_EQ(cert.titular(), "EMPRESA LTDA");
        EXPECT_EQ(cert.cnpj(), CNPJ);
        // Without BEGIN in the search text, both "BEGIN PRIVATE KEY" and "BEGIN RSA PRIVATE KEY"
        // match.
        EXPECT_NE(cert.chave_pem().find("PRIVATE KEY"), std::string::npos);
        EXPECT_NE(cert.certificado_pem().find("BEGIN CERTIFICATE"), std::string::npos);
        // A cópia PKCS#12 da memória abre com a senha aleatória desta execução, nunca com a do usuário.
        std::string aleatoria = cert.senha_pkcs12_memoria(), do_usuario = "s3nh@ boa";
        // The length must be checked before the next line, since loading with aleatoria empties
        // it.
        EXPECT_EQ(aleatoria.size(), 48u);
        EXPECT_EQ(carregar_certificado_da_memoria(cert.pkcs12_memoria(), aleatoria).cnpj(), CNPJ);
        EXPECT_THROW(carregar_certificado_da_memoria(cert.pkcs12_memoria(), do_usuario), ErroCertificado);
        // rfind with position 0 only matches at the start, so this is a prefix test; the expiry
        // date that follows changes with each run and is left out.
        EXPECT_EQ(cert.resumo().rfind("Certificado: EMPRESA LTDA · CNPJ 11.222.333/0001-81 · válido até ", 0), 0u)
            << cert.resumo();
    } else {
        // try/catch instead of EXPECT_THROW because the message text is checked too. FAIL returns
        // from the test at once, so the password check at the end is then skipped.
        try {
            carregar_certificado_da_memoria(pfx, senha);
            FAIL() << "carregou um certificado que devia recusar";
        } catch (const ErroCertificado& e) {
            EXPECT_NE(std::string(e.what()).find(c.mensagem), std::string::npos) << e.what();
        }
    }
    // Em qualquer desfecho a senha não sobra na memória do chamador.
    EXPECT_TRUE(senha.empty());
}

// One day in seconds, 86400. The expired case, for example, runs from 400 days ago to 2 days ago.
const long DIA = 24 * 3600;
// Each refusal row departs from the valid one in a single respect, so the expected message points
// to one cause. The lambda turns nome into the test name suffix, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Casos, CargaCertificado,
    ::testing::Values(Caso{"valido", -DIA, 365 * DIA, true, false, nullptr},
                      Caso{"senha_errada", -DIA, 365 * DIA, true, true, "Senha do certificado incorreta"},
                      Caso{"vencido", -400 * DIA, -2 * DIA, true, false, "venceu em"},
                      Caso{"ainda_nao_valido", 10 * DIA, 400 * DIA, true, false, "ainda não é válido"},
                      Caso{"sem_chave", -DIA, 365 * DIA, false, false, "não contém a chave privada"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(CertificadoArquivo, CnpjSoNoNomeComumEArquivoInvalido) {
    const auto ac = teste::gerar_ac("AC de Teste");
    DadosCertificado d;
    // cnpj_alternativo stays unset, so the CNPJ can only come from the digits after the colon.
    d.nome_comum = "PADARIA SAO JOAO LTDA:45997418000153";
    const auto par = teste::emitir(ac, d);
    teste::PastaTemporaria pasta;
    teste::gravar_arquivo(pasta.caminho() / "a1.pfx", teste::gerar_pfx(par, ac, "x"));
    std::string senha = "x";
    const Certificado cert = carregar_certificado(pasta.caminho() / "a1.pfx", senha);
    EXPECT_EQ(cert.titular(), "PADARIA SAO JOAO LTDA");
    EXPECT_EQ(cert.cnpj(), "45997418000153");

    teste::gravar_arquivo(pasta.caminho() / "texto.pfx", "isto não é um PKCS#12");
    // Refilled because the previous load emptied it.
    senha = "x";
    EXPECT_THROW(carregar_certificado(pasta.caminho() / "texto.pfx", senha), ErroCertificado);
    senha = "x";
    EXPECT_THROW(carregar_certificado(pasta.caminho() / "nao_existe.pfx", senha), ErroCertificado);
    // Holds even when the file doesn't exist: the password is erased on that failure path as well.
    EXPECT_TRUE(senha.empty());
}

// e-CPF do contador: o CPF vem do otherName 2.16.76.1.3.1 (depois dos 8 da data de nascimento) ou, sem ele, do CN;
// um e-CNPJ não tem CPF.
TEST(CertificadoArquivo, InscricaoDoECpfEDoECnpj) {
    const auto ac = teste::gerar_ac("AC de Teste");
    // Hides the outer Caso inside this test. An empty cpf or cnpj in the expected columns means
    // the certificate must report none.
    struct Caso {
        const char* cn;
        const char* cpf_alternativo;
        const char* cnpj_alternativo;
        const char *cpf, *cnpj, *inscricao;
    } casos[] = {{"MARIA CONTADORA:52998224725", "52998224725", "", "52998224725", "", "529.982.247-25"},
                 // O nome alternativo vale sobre o CN.
                 {"MARIA CONTADORA:11144477735", "52998224725", "", "52998224725", "", "529.982.247-25"},
                 {"MARIA CONTADORA:11144477735", "", "", "11144477735", "", "111.444.777-35"},
                 {"ESCRITORIO LTDA:45997418000153", "", "45997418000153", "", "45997418000153", "45.997.418/0001-53"}};
    teste::PastaTemporaria pasta;
    for (const Caso& c : casos) {
        DadosCertificado d;
        d.nome_comum = c.cn;
        d.cpf_alternativo = c.cpf_alternativo;
        d.cnpj_alternativo = c.cnpj_alternativo;
        // Each round overwrites the same a1.pfx, so it has to be loaded before the next round.
        teste::gravar_arquivo(pasta.caminho() / "a1.pfx", teste::gerar_pfx(teste::emitir(ac, d), ac, "x"));
        std::string senha = "x";
        const Certificado cert = carregar_certificado(pasta.caminho() / "a1.pfx", senha);
        EXPECT_EQ(cert.cpf(), c.cpf) << c.cn;
        EXPECT_EQ(cert.cnpj(), c.cnpj) << c.cn;
        // ASSERT rather than EXPECT, because the next line dereferences the value.
        ASSERT_TRUE(cert.inscricao()) << c.cn;
        EXPECT_EQ(cert.inscricao()->formatado(), c.inscricao) << c.cn;
        EXPECT_NE(cert.resumo().find(c.inscricao), std::string::npos) << cert.resumo();
    }
}

}  // namespace
}  // namespace quorvex::api
