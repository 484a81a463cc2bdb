// DANFSe dos XMLs de uma pasta e de um XML anotado do disco.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "conversion/formatos.h"
#include "danfse/danfse.h"
#include "danfse/qt_sem_tela.h"
#include "danfse/textos_danfse.h"
#include "workfolder/em_paralelo.h"
#include "workfolder/path_helper.h"

namespace quorvex::danfse {

namespace fs = std::filesystem;

namespace {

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

// O que aconteceu com um arquivo da pasta; preenchido por quem o desenhou, relatado em ordem pela thread que chamou.
struct Desfecho {
    enum class Tipo { gerado, ignorado, falha } tipo = Tipo::gerado;
    bool sem_situacao = false;
    std::string motivo;
    fs::path destino;
    LeituraNfse leitura;  // a única leitura do arquivo: serve ao desenho e, depois, a quem a pedir
    std::atomic<bool> pronto{false};

    // A leitura: a nota e o destino do PDF (ou o motivo de o arquivo ser ignorado).
    void localizar(const fs::path& arquivo, const fs::path& pasta_saida) {
        leitura = ler_nfse_de_arquivo(arquivo);
        try {
            destino = pasta_saida / nome_do_pdf(nota_para_danfse(leitura), arquivo);
        } catch (const ErroDanfse& e) {
            tipo = Tipo::ignorado;
            motivo = e.what();
        }
    }

    // O desenho da nota lida. Uma exceção que não é ErroDanfse (falta de memória) sai sem marcar o desfecho como
    // pronto.
    void desenhar() {
        const NotaNfse& dados = *leitura.nota;
        sem_situacao = !dados.situacao_anotada;
        try {
            gerar_danfse(dados, dados.situacao_anotada.value_or(std::string()), destino);
        } catch (const ErroDanfse& e) {
            tipo = Tipo::falha;
            motivo = e.what();
        }
        concluir();
    }
    void concluir() { pronto.store(true, std::memory_order_release); }
};

// Arquivos que dão o mesmo PDF (a mesma chave) ficam num grupo só, desenhados em ordem de nome: o último vale,
// como numa passada única. Os grupos seguem a ordem do primeiro arquivo de cada um.
std::vector<std::vector<std::size_t>> agrupar_por_destino(std::vector<Desfecho>& desfechos) {
    std::vector<std::vector<std::size_t>> grupos;
    std::map<fs::path, std::size_t> grupo_do_destino;
    for (std::size_t i = 0; i < desfechos.size(); ++i) {
        if (desfechos[i].tipo == Desfecho::Tipo::ignorado) {
            desfechos[i].concluir();
            continue;
        }
        const auto [it, novo] = grupo_do_destino.try_emplace(desfechos[i].destino, grupos.size());
        if (novo) grupos.emplace_back();
        grupos[it->second].push_back(i);
    }
    return grupos;
}

void relatar(const Desfecho& d, const std::string& nome, ResultadoPastaDanfse& resultado, Registro& registro) {
    if (d.tipo == Desfecho::Tipo::ignorado) {
        registro.linha(texto::ignorado(nome, d.motivo));
        ++resultado.ignorados;
        return;
    }
    if (d.sem_situacao) registro.linha(texto::situacao_desconhecida(nome));
    if (d.tipo == Desfecho::Tipo::falha) {
        registro.linha(texto::falha_pdf(nome, d.motivo));
        ++resultado.falhas;
        return;
    }
    if (d.sem_situacao) ++resultado.sem_situacao;
}

// Os PDFs gravados (um por grupo em que algum arquivo foi desenhado) e uma linha por chave que veio em mais de um
// arquivo, com os nomes deles.
void contar_pdfs(const std::vector<std::vector<std::size_t>>& grupos, const std::vector<Desfecho>& desfechos,
                 const std::vector<fs::path>& arquivos, ResultadoPastaDanfse& resultado, Registro& registro) {
    for (const auto& grupo : grupos) {
        const bool gravado = std::any_of(grupo.begin(), grupo.end(),
                                         [&](std::size_t i) { return desfechos[i].tipo == Desfecho::Tipo::gerado; });
        if (gravado) ++resultado.gerados;
        if (grupo.size() < 2) continue;
        std::vector<std::string> nomes;
        for (std::size_t i : grupo) nomes.push_back(formato::texto_de_caminho(arquivos[i].filename()));
        registro.linha(
            texto::mesma_chave(nomes, formato::texto_de_caminho(desfechos[grupo.front()].destino.filename())));
    }
}

// Threads além da que chama: os núcleos da máquina, até 4 no total. Cada PDF tem o seu QPdfWriter e o seu QPainter:
// o Qt permite pintar em threads, um dispositivo por thread.
unsigned threads_extras() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
}
constexpr std::size_t MINIMO_PARALELO = 4;  // menos que isso não paga as threads

}  // namespace

fs::path nome_do_pdf(const NotaNfse& dados, const fs::path& arquivo_xml) {
    if (formato::chave_de_acesso_valida(dados.chave)) return fs::path(dados.chave + ".pdf");
    fs::path nome = arquivo_xml.filename();
    return nome.replace_extension(".pdf");
}

fs::path gerar_danfse_de_arquivo(const fs::path& arquivo_xml, const fs::path& pasta_saida) {
    const NotaNfse dados = ler_dados_danfse(arquivo_xml);
    const fs::path destino = pasta_saida / nome_do_pdf(dados, arquivo_xml);
    gerar_danfse(dados, dados.situacao_anotada.value_or(std::string()), destino);
    return destino;
}

ResultadoPastaDanfse gerar_danfse_de_documentos(const std::vector<DocumentoNfse>& documentos,
                                                const std::vector<LeituraNfse>& leituras, const fs::path& pasta_saida,
                                                Registro& registro) {
    ResultadoPastaDanfse resultado;
    std::error_code ec;
    fs::create_directories(pasta_saida, ec);
    for (std::size_t i = 0; i < documentos.size(); ++i) {
        const DocumentoNfse& d = documentos[i];
        try {
            const NotaNfse& lida = nota_para_danfse(leituras.at(i));
            // A análise fiscal vem dos eventos do acervo, como a anotação a gravaria.
            std::optional<NotaNfse> com_eventos;
            if (!d.eventos.analise_fiscal.empty()) {
                com_eventos = lida;
                com_eventos->analise_fiscal_anotada = d.eventos.analise_fiscal;
            }
            const NotaNfse& dados = com_eventos ? *com_eventos : lida;
            gerar_danfse(dados, d.situacao, pasta_saida / nome_do_pdf(dados, d.nome));
            ++resultado.gerados;
        } catch (const ErroDanfse& e) {
            registro.linha(texto::falha_pdf(d.nome, e.what()));
            ++resultado.falhas;
        }
    }
    registro.linha(texto::resumo_pasta(resultado.gerados, resultado.ignorados, resultado.falhas,
                                       formato::texto_de_caminho(pasta_saida)));
    return resultado;
}

ResultadoPastaDanfse gerar_danfse_da_pasta(const fs::path& pasta_xml, const fs::path& pasta_saida, Registro& registro,
                                           LeiturasDaPasta* leituras) {
    ResultadoPastaDanfse resultado;
    const auto arquivos = xmls_da_pasta(pasta_xml);
    std::error_code ec;
    fs::create_directories(pasta_saida, ec);
    // A aplicação Qt e as fontes nascem nesta thread, antes das outras que desenham.
    interno::preparar_qt();
    std::vector<Desfecho> desfechos(arquivos.size());
    em_paralelo(
        arquivos.size(), [&](std::size_t i) { desfechos[i].localizar(arquivos[i], pasta_saida); }, threads_extras(),
        MINIMO_PARALELO);
    const auto grupos = agrupar_por_destino(desfechos);
    std::size_t relatados = 0;
    auto relatar_prontos = [&] {
        for (; relatados < desfechos.size() && desfechos[relatados].pronto.load(std::memory_order_acquire); ++relatados)
            relatar(desfechos[relatados], formato::texto_de_caminho(arquivos[relatados].filename()), resultado,
                    registro);
    };
    em_paralelo(
        grupos.size(),
        [&](std::size_t g) {
            for (std::size_t i : grupos[g]) desfechos[i].desenhar();
        },
        threads_extras(), MINIMO_PARALELO, relatar_prontos);
    relatar_prontos();
    contar_pdfs(grupos, desfechos, arquivos, resultado, registro);
    registro.linha(texto::resumo_pasta(resultado.gerados, resultado.ignorados, resultado.falhas,
                                       formato::texto_de_caminho(pasta_saida)));
    if (leituras != nullptr)
        for (std::size_t i = 0; i < arquivos.size(); ++i)
            leituras->insert_or_assign(arquivos[i].filename(), std::move(desfechos[i].leitura));
    return resultado;
}

}  // namespace quorvex::danfse
