// DANFSe dos XMLs de uma pasta e de um XML anotado do disco.
#include <algorithm>
#include <system_error>
#include <vector>

#include "conversion/formatos.h"
#include "danfse/danfse.h"
#include "danfse/textos_danfse.h"
#include "workfolder/path_helper.h"

namespace quorvex::danfse {

namespace fs = std::filesystem;

namespace {

// A chave vem de fora: só vira nome de arquivo quando são exatamente 50 dígitos.
bool chave_valida(const std::string& chave) {
    return chave.size() == 50 && std::all_of(chave.begin(), chave.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<fs::path> xmls_da_pasta(const fs::path& pasta) {
    std::vector<fs::path> arquivos;
    std::error_code ec;
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        std::error_code ec_tipo;
        if (it->is_regular_file(ec_tipo) && !it->is_symlink(ec_tipo) && tem_extensao_xml(it->path().filename()))
            arquivos.push_back(it->path());
    }
    if (ec) throw ErroDanfse(texto::ERRO_PASTA + formato::texto_de_caminho(pasta) + " (" + ec.message() + ")");
    std::sort(arquivos.begin(), arquivos.end());
    return arquivos;
}

}  // namespace

fs::path nome_do_pdf(const DadosDanfse& dados, const fs::path& arquivo_xml) {
    if (chave_valida(dados.chave)) return fs::path(dados.chave + ".pdf");
    fs::path nome = arquivo_xml.filename();
    return nome.replace_extension(".pdf");
}

fs::path gerar_danfse_de_arquivo(const fs::path& arquivo_xml, const fs::path& pasta_saida) {
    const DadosDanfse dados = ler_dados_danfse(arquivo_xml);
    const fs::path destino = pasta_saida / nome_do_pdf(dados, arquivo_xml);
    gerar_danfse(dados, dados.situacao_anotada.value_or(std::string(SITUACAO_PADRAO)), destino);
    return destino;
}

ResultadoPastaDanfse gerar_danfse_da_pasta(const fs::path& pasta_xml, const fs::path& pasta_saida, Registro& registro) {
    ResultadoPastaDanfse resultado;
    const auto arquivos = xmls_da_pasta(pasta_xml);
    std::error_code ec;
    fs::create_directories(pasta_saida, ec);
    for (const fs::path& arquivo : arquivos) {
        const std::string nome = formato::texto_de_caminho(arquivo.filename());
        DadosDanfse dados;
        try {
            dados = ler_dados_danfse(arquivo);
        } catch (const ErroDanfse& e) {
            registro.linha(texto::ignorado(nome, e.what()));
            ++resultado.ignorados;
            continue;
        }
        if (!dados.situacao_anotada) registro.linha(texto::situacao_desconhecida(nome));
        try {
            gerar_danfse(dados, dados.situacao_anotada.value_or(std::string(SITUACAO_PADRAO)),
                         pasta_saida / nome_do_pdf(dados, arquivo));
            ++resultado.gerados;
            if (!dados.situacao_anotada) ++resultado.sem_situacao;
        } catch (const ErroDanfse& e) {
            registro.linha(texto::falha_pdf(nome, e.what()));
            ++resultado.falhas;
        }
    }
    registro.linha(texto::resumo_pasta(resultado.gerados, resultado.ignorados, resultado.falhas,
                                       formato::texto_de_caminho(pasta_saida)));
    return resultado;
}

}  // namespace quorvex::danfse
