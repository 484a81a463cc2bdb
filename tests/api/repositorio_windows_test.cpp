// O repositório pessoal do Windows (CurrentUser\MY), no Wine do teste: um .pfx de teste importado como o usuário faz
// com dois cliques, a lista (só quem tem chave privada e CNPJ do ICP-Brasil) e a escolha pela impressão digital.
// O aperto de mão pelo Schannel não se testa aqui: o Schannel do Wine descarta o certificado do cliente.
#include "api/repositorio_windows.h"

#include <gtest/gtest.h>
#include <windows.h>
// wincrypt.h usa os tipos de windows.h: num bloco à parte, depois dele.
#include <wincrypt.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tests/api/certificados_teste.h"
#include "workfolder/caminho_nativo.h"

namespace quorvex::api {
namespace {

// Importa o .pfx para o repositório pessoal (a chave fica no contêiner do usuário) e devolve a impressão digital do
// certificado com chave.
std::string importar_no_repositorio(const std::string& pfx, const std::string& senha) {
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(const_cast<char*>(pfx.data()))};
    const std::wstring senha_larga = texto_largo(senha);
    HCERTSTORE temporario = PFXImportCertStore(&blob, senha_larga.c_str(), CRYPT_USER_KEYSET);
    if (temporario == nullptr) return "erro " + std::to_string(GetLastError());
    HCERTSTORE meu = CertOpenSystemStoreW(0, L"MY");
    std::string impressao;
    PCCERT_CONTEXT c = nullptr;
    while ((c = CertEnumCertificatesInStore(temporario, c)) != nullptr) {
        DWORD tamanho = 0;
        const bool com_chave = CertGetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &tamanho);
        if (!CertAddCertificateContextToStore(meu, c, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) continue;
        if (com_chave)
            impressao =
                impressao_digital_der(std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded));
    }
    CertCloseStore(meu, 0);
    CertCloseStore(temporario, 0);
    return impressao;
}

TEST(RepositorioWindows, ListaOCertificadoComChaveEEscolhePelaImpressaoDigital) {
    const std::string cnpj = "11222333000181";
    // RSA, como os certificados ICP-Brasil (o crypt32 do Wine não importa chave EC de um .pfx).
    const auto ac = teste::gerar_ac("AC Quorvex de Teste");
    teste::DadosCertificado dados;
    dados.nome_comum = "EMPRESA DO REPOSITORIO LTDA:" + cnpj;
    dados.cnpj_alternativo = cnpj;
    dados.rsa = true;
    const std::string senha = "senha-de-teste";
    const std::string impressao = importar_no_repositorio(teste::gerar_pfx(teste::emitir(ac, dados), ac, senha), senha);
    if (impressao.rfind("erro ", 0) == 0)
        GTEST_SKIP() << "o PFXImportCertStore deste sistema não importou o .pfx de teste (" << impressao << ")";
    ASSERT_FALSE(impressao.empty()) << "o .pfx importado não trouxe certificado com chave";

    const auto lista = listar_repositorio_windows();
    const auto achado = std::find_if(lista.begin(), lista.end(), [&](const CertificadoNoRepositorio& c) {
        return c.impressao_digital == impressao;
    });
    ASSERT_NE(achado, lista.end()) << "o certificado importado não está na lista (" << lista.size() << " itens)";
    EXPECT_EQ(achado->identificacao.cnpj, cnpj);
    EXPECT_EQ(achado->identificacao.titular, "EMPRESA DO REPOSITORIO LTDA");
    // A AC da cadeia (sem chave privada e sem CNPJ) fica de fora.
    for (const auto& c : lista) EXPECT_FALSE(c.identificacao.cnpj.empty() && c.identificacao.cpf.empty());

    // Digitada como o Windows mostra (minúsculas, com espaços), a impressão digital acha o mesmo certificado.
    std::string digitada;
    for (std::size_t i = 0; i < impressao.size(); ++i) {
        digitada += static_cast<char>(std::tolower(static_cast<unsigned char>(impressao[i])));
        if (i % 2 == 1 && i + 1 < impressao.size()) digitada += ' ';
    }
    EXPECT_EQ(achar_no_repositorio_windows(digitada).identificacao.cnpj, cnpj);
    const Certificado escolhido = carregar_do_repositorio_windows(digitada);
    EXPECT_EQ(escolhido.cnpj(), cnpj);
    EXPECT_EQ(escolhido.titular(), "EMPRESA DO REPOSITORIO LTDA");
    // A chave importada de um arquivo assina em silêncio: o lote agendado a aceita (sem janela do Windows).
    try {
        conferir_sem_janela(escolhido);
    } catch (const ErroCertificado& e) {
        ADD_FAILURE() << e.what();
    }

    // Uma impressão digital que não está no repositório: ErroCertificado com uma linha.
    try {
        carregar_do_repositorio_windows(std::string(40, 'A'));
        ADD_FAILURE() << "aceitou uma impressão digital que não está no repositório";
    } catch (const ErroCertificado& e) {
        EXPECT_NE(std::string(e.what()).find("AAAA"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace quorvex::api
