#include "api/execucao_api.h"

#include <libxml/parser.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "api/compactacao.h"
#include "api/selecao.h"
#include "conversion/formatos.h"
#include "execucao/execucao.h"
#include "workfolder/cnpj.h"
#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {

namespace fs = std::filesystem;

namespace {

const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;

// Chave de acesso da NFS-e: 50 dígitos. Só assim ela vira nome de arquivo.
bool chave_valida(const std::string& chave) {
    return chave.size() == 50 && chave.find_first_not_of("0123456789") == std::string::npos;
}

// A fonte API Nacional: sincroniza o acervo local, seleciona as notas do período e grava cada uma, anotada.
class FonteApi : public Fonte {
  public:
    explicit FonteApi(const OpcoesApi& opcoes) : opcoes_(opcoes) {}
    TipoFonte tipo() const override { return TipoFonte::api; }
    void abrir(Coleta& coleta) override;
    void coletar(Coleta& coleta) override;

  private:
    void gravar_notas(Coleta& coleta, Acervo& acervo, const std::vector<NotaSelecionada>& notas);
    void relatar_bloco(Coleta& coleta, const std::vector<NotaSelecionada>& notas, std::size_t inicio,
                       const std::vector<std::string>& erros, Progresso& p);

    const OpcoesApi& opcoes_;
    std::string cnpj_;
};

void FonteApi::abrir(Coleta& coleta) {
    const Certificado& certificado = *opcoes_.certificado;
    cnpj_ = opcoes_.cnpj.empty() ? certificado.cnpj() : opcoes_.cnpj;
    coleta.registro.linha("🔐 " + certificado.resumo());
    if (!cnpj_.empty()) coleta.registro.linha("🏢 CNPJ consultado: " + formatar_cnpj(cnpj_));
}

void FonteApi::coletar(Coleta& coleta) {
    Registro& registro = coleta.registro;
    const auto cnpj = Cnpj::ler(cnpj_);
    if (!cnpj) throw ErroApi("O certificado não traz um CNPJ; informe o CNPJ a consultar.");
    static const Cancelamento nunca;
    const Cancelamento& cancelamento = coleta.cancelamento != nullptr ? *coleta.cancelamento : nunca;
    Acervo acervo(coleta.pedido.pasta_base / NOME_ACERVO);
    ClienteApi cliente(*opcoes_.certificado, opcoes_.cliente, registro, cancelamento);
    registro.linha("🌐 API Nacional: " + opcoes_.cliente.url_base);
    const auto sinc = sincronizar_acervo(cliente, acervo, cnpj->digitos(), registro, cancelamento);
    coleta.relatorio.paginas = sinc.paginas;
    if (sinc.ilegiveis > 0) coleta.relatorio.com_erro = true;

    const Periodo& periodo = coleta.pedido.periodo;
    const std::string tipo = nome_tipo_nota(coleta.pedido.tipo_nota);
    const auto notas = selecionar_notas(
        acervo.notas_com_emissao_entre(cnpj->digitos(), periodo.inicio.iso(), periodo.fim.iso()),
        acervo.eventos(cnpj->digitos()), cnpj->digitos(), tipo, periodo.inicio.iso(), periodo.fim.iso());
    coleta.relatorio.notas_na_fonte = static_cast<int>(notas.size());
    registro.linha("\n📊 Total de notas " + tipo + " no período: " + std::to_string(notas.size()));
    registro.linha("⚠️  IMPORTANTE: Serão gravados " + std::to_string(notas.size()) + " arquivo(s) XML");
    gravar_notas(coleta, acervo, notas);
}

// Grava e anota uma nota; devolve a mensagem de erro (vazia quando deu certo).
std::string gravar_nota(const fs::path& pasta, const NotaSelecionada& nota, const std::optional<std::string>& gz) {
    try {
        if (!chave_valida(nota.chave))
            throw ErroQuorvex("chave de acesso inválida (NSU " + std::to_string(nota.nsu) + ")");
        if (!gz) throw ErroQuorvex("documento ausente do acervo (NSU " + std::to_string(nota.nsu) + ")");
        const std::string xml = descompactar_gzip(*gz);
        const fs::path arquivo = pasta / (nota.chave + ".xml");
        {
            std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
            f.write(xml.data(), static_cast<std::streamsize>(xml.size()));
            if (!f.flush()) throw ErroQuorvex("não foi possível gravar " + texto_utf8(arquivo));
        }
        // Roda em várias threads: o motivo da falha volta na mensagem, não num registro compartilhado.
        if (const auto anotacao = Coleta::anotar(arquivo, nota.situacao, nota.competencia); !anotacao)
            return "não foi possível anotar " + texto_utf8(arquivo.filename()) + " (" + anotacao.motivo + ")";
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// As notas são gravadas em blocos; dentro de um bloco, algumas threads dividem o trabalho (quase todo espera de
// disco). O log e o progresso saem da thread da execução, na ordem das notas.
void FonteApi::gravar_notas(Coleta& coleta, Acervo& acervo, const std::vector<NotaSelecionada>& notas) {
    constexpr std::size_t BLOCO = 64;
    const unsigned trabalhadores = std::clamp(std::thread::hardware_concurrency() * 2, 2u, 8u);
    xmlInitParser();
    Progresso p;
    p.fase = Fase::nota;
    p.total = static_cast<int>(notas.size());
    coleta.registro.progresso(p);
    for (std::size_t inicio = 0; inicio < notas.size() && !coleta.cancelado(); inicio += BLOCO) {
        const std::size_t fim = std::min(notas.size(), inicio + BLOCO);
        std::vector<std::optional<std::string>> xml_gz;
        for (std::size_t i = inicio; i < fim; ++i) xml_gz.push_back(acervo.xml_gz(cnpj_, notas[i].nsu));
        std::vector<std::string> erros(fim - inicio);
        std::atomic<std::size_t> proxima{inicio};
        auto trabalhar = [&] {
            for (std::size_t i; (i = proxima++) < fim;)
                erros[i - inicio] = gravar_nota(coleta.pasta_xml, notas[i], xml_gz[i - inicio]);
        };
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < trabalhadores; ++t) threads.emplace_back(trabalhar);
        trabalhar();
        for (auto& t : threads) t.join();
        relatar_bloco(coleta, notas, inicio, erros, p);
    }
    if (coleta.cancelado()) return;
    for (const std::string& linha :
         {"\n" + SEPARADOR, std::string("PROCESSO FINALIZADO!"), SEPARADOR,
          "Total de arquivos gravados: " + std::to_string(coleta.relatorio.arquivos_baixados),
          "Arquivos salvos em: " + texto_utf8(coleta.pasta_xml)})
        coleta.registro.linha(linha);
}

void FonteApi::relatar_bloco(Coleta& coleta, const std::vector<NotaSelecionada>& notas, std::size_t inicio,
                             const std::vector<std::string>& erros, Progresso& p) {
    for (std::size_t i = inicio; i < inicio + erros.size(); ++i) {
        const NotaSelecionada& nota = notas[i];
        const std::string prefixo = "[Nota " + std::to_string(i + 1) + "] ";
        const std::string& erro = erros[i - inicio];
        ++p.processadas;
        p.nota = static_cast<int>(i + 1);
        if (erro.empty()) {
            ++coleta.relatorio.arquivos_baixados;
            coleta.registro.console(prefixo + "✓ " + nota.chave + ".xml · " + nota.situacao + " · " + nota.competencia);
        } else {
            coleta.falha_da_nota(prefixo + "⚠️  Erro ao gravar a nota: " + erro);
            ++p.falhas;
        }
    }
    coleta.registro.progresso(p);
}

}  // namespace

RelatorioExecucao executar_fonte_api(const OpcoesApi& opcoes, const PedidoExecucao& pedido, Registro& registro,
                                     const Cancelamento& cancelamento) {
    if (!opcoes.certificado) throw std::invalid_argument("Certificado digital não carregado.");
    FonteApi fonte(opcoes);
    return executar_execucao(fonte, pedido, registro, &cancelamento);
}

}  // namespace quorvex::api
