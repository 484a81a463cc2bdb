// Uma nota do acervo cujo XML não pode ser anotado é uma nota com falha na execução pela API, nunca um sucesso.
#include <gtest/gtest.h>

#include "api/execucao_api.h"
#include "tests/api/api_simulada.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"

namespace quorvex::api {
namespace {

namespace fs = std::filesystem;

// A competência da nota vira o texto que a anotação grava; uma data de competência com um caractere de dois bytes
// no meio dá um texto cortado no meio do caractere, que a anotação recusa (UTF-8 inválido).
std::string com_competencia_estragada(std::string xml) {
    const std::string abre = "<dCompet>";
    const auto pos = xml.find(abre);
    if (pos == std::string::npos) return xml;
    const auto fim = xml.find("</dCompet>", pos);
    return xml.replace(pos + abre.size(), fim - pos - abre.size(), "202\xC3\xA9-01-01");
}

TEST(AnotacaoPelaApi, XmlQueNaoPodeSerAnotadoEhNotaComFalha) {
    if (teste::sob_o_wine()) GTEST_SKIP() << "sob o Wine, o Schannel recusa o certificado de cliente da memória";
    const std::string cnpj = teste::CNPJ_NOSSA_EMPRESA;
    const auto material = teste::gerar_material_tls(cnpj);
    auto movimento = teste::gerar_movimento(3, 0, 0);
    ASSERT_EQ(movimento.documentos.size(), 3u);
    auto& estragado = movimento.documentos[1];
    estragado.xml = com_competencia_estragada(estragado.xml);
    teste::CenarioApi cenario;
    cenario.documentos = movimento.documentos;
    teste::ApiSimulada api(cenario, material);

    teste::PastaTemporaria pasta("quorvex-api");
    teste::gravar_arquivo(pasta.caminho() / "ac.pem", material.ac.certificado_pem());
    std::string senha = material.senha;
    OpcoesApi opcoes;
    opcoes.certificado = std::make_shared<Certificado>(carregar_certificado_da_memoria(material.pfx, senha));
    opcoes.cliente.url_base = api.url_base();
    opcoes.cliente.arquivo_ca = pasta.caminho() / "ac.pem";
    opcoes.cliente.escala_esperas = 0.001;
    const PedidoExecucao pedido{*Periodo::ler("01/01/2025", "31/12/2025"), TipoNota::emitidas, true, pasta.caminho()};
    teste::RegistroTeste registro;
    Cancelamento nunca;

    const auto relatorio = executar_fonte_api(opcoes, pedido, registro, nunca);

    EXPECT_FALSE(relatorio.limpa()) << registro.texto;
    EXPECT_EQ(relatorio.linhas_com_falha, 1);
    EXPECT_EQ(relatorio.arquivos_baixados, 2);
    const std::string falha = "⚠️  Erro ao gravar a nota: não foi possível anotar " + estragado.chave;
    EXPECT_EQ(registro.com({"[Nota ", falha.c_str()}), 1) << registro.texto;
    EXPECT_EQ(registro.com({"✓ 2 arquivo(s) XML gravado(s) com sucesso!"}), 1) << registro.texto;
    const fs::path xml = pasta.caminho() / "xml";
    EXPECT_EQ(teste::ler_arquivo(xml / (estragado.chave + ".xml")).find("<Situacao"), std::string::npos);
    for (std::size_t i : {0u, 2u})
        EXPECT_NE(teste::ler_arquivo(xml / (movimento.documentos[i].chave + ".xml")).find("</Situacao>"),
                  std::string::npos);
}

}  // namespace
}  // namespace quorvex::api
