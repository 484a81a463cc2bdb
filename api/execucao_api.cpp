#include "api/execucao_api.h"

#include <libxml/parser.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "api/compactacao.h"
#include "conversion/conversao_da_execucao.h"
#include "conversion/formatos.h"
#include "conversion/status_annotation.h"
#include "conversion/xml_seguro.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {

namespace fs = std::filesystem;

namespace {

const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;

// Chave de acesso da NFS-e: 50 dígitos. Só assim ela vira nome de arquivo.
bool chave_valida(const std::string& chave) {
    return chave.size() == 50 && chave.find_first_not_of("0123456789") == std::string::npos;
}

class ExecucaoApi {
  public:
    ExecucaoApi(const OpcoesApi& opcoes, bool apenas_xml, Registro& registro, const Cancelamento& cancelamento)
        : opcoes_(opcoes),
          apenas_xml_(apenas_xml),
          registro_(registro),
          cancelamento_(cancelamento),
          pasta_base_(opcoes.pasta_base ? *opcoes.pasta_base : get_base_dir()) {}

    RelatorioExecucao executar(const std::string& tipo_nota, const std::string& inicio_iso, const std::string& fim_iso,
                               const std::string& data_inicio, const std::string& data_fim);

  private:
    void log(const std::string& m) { registro_.linha(m); }
    void gravar_notas(Acervo& acervo, const std::string& cnpj, const std::vector<NotaSelecionada>& notas);
    void concluir();

    const OpcoesApi& opcoes_;
    bool apenas_xml_;
    Registro& registro_;
    const Cancelamento& cancelamento_;
    fs::path pasta_base_;
    fs::path pasta_xml_;
    RelatorioExecucao relatorio_;
};

RelatorioExecucao ExecucaoApi::executar(const std::string& tipo_nota, const std::string& inicio_iso,
                                        const std::string& fim_iso, const std::string& data_inicio,
                                        const std::string& data_fim) {
    const Certificado& certificado = *opcoes_.certificado;
    const std::string cnpj = opcoes_.cnpj.empty() ? certificado.cnpj() : opcoes_.cnpj;

    log("\n📅 Período configurado: " + data_inicio + " até " + data_fim);
    log("🔐 " + certificado.resumo());
    if (!cnpj.empty()) log("🏢 CNPJ consultado: " + formatar_cnpj(cnpj));

    log("\n🧹 Limpando pasta XML...");
    const int removidos = clean_xml_folder(pasta_base_, registro_);
    log(removidos > 0 ? "✓ " + std::to_string(removidos) + " arquivo(s) XML anterior(es) removido(s)"
                      : "✓ Pasta XML já estava limpa");
    pasta_xml_ = ensure_xml_folder_exists(pasta_base_);
    log("📁 Pasta de download: " + texto_utf8(pasta_xml_));

    try {
        if (cnpj.size() != 14 || cnpj.find_first_not_of("0123456789") != std::string::npos)
            throw ErroApi("O certificado não traz um CNPJ; informe o CNPJ a consultar.");
        Acervo acervo(pasta_base_ / NOME_ACERVO);
        ClienteApi cliente(certificado, opcoes_.cliente, registro_, cancelamento_);
        log("🌐 API Nacional: " + opcoes_.cliente.url_base);
        const auto sinc = sincronizar_acervo(cliente, acervo, cnpj, registro_, cancelamento_);
        relatorio_.paginas = sinc.paginas;
        if (sinc.ilegiveis > 0) relatorio_.com_erro = true;

        const auto notas = selecionar_notas(acervo.notas_com_emissao_entre(cnpj, inicio_iso, fim_iso),
                                            acervo.eventos(cnpj), cnpj, tipo_nota, inicio_iso, fim_iso);
        relatorio_.notas_na_fonte = static_cast<int>(notas.size());
        log("\n📊 Total de notas " + tipo_nota + " no período: " + std::to_string(notas.size()));
        log("⚠️  IMPORTANTE: Serão gravados " + std::to_string(notas.size()) + " arquivo(s) XML");
        gravar_notas(acervo, cnpj, notas);
    } catch (const Cancelada&) {
        anunciar_cancelamento(relatorio_.arquivos_baixados, pasta_xml_, registro_);
        relatorio_.cancelada = true;
        return relatorio_;
    } catch (const std::exception& e) {
        log(std::string("❌ ") + e.what());
        relatorio_.com_erro = true;
        return relatorio_;
    }
    if (cancelamento_.pedido()) {
        anunciar_cancelamento(relatorio_.arquivos_baixados, pasta_xml_, registro_);
        relatorio_.cancelada = true;
        return relatorio_;
    }
    concluir();
    return relatorio_;
}

// Grava e anota uma nota; devolve a mensagem de erro (vazia quando deu certo).
std::string gravar_nota(const fs::path& pasta, const NotaSelecionada& nota, const std::optional<std::string>& gz) {
    try {
        if (!chave_valida(nota.chave))
            throw std::runtime_error("chave de acesso inválida (NSU " + std::to_string(nota.nsu) + ")");
        if (!gz) throw std::runtime_error("documento ausente do acervo (NSU " + std::to_string(nota.nsu) + ")");
        const std::string xml = descompactar_gzip(*gz);
        const fs::path arquivo = pasta / (nota.chave + ".xml");
        {
            std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
            f.write(xml.data(), static_cast<std::streamsize>(xml.size()));
            if (!f.flush()) throw std::runtime_error("não foi possível gravar " + texto_utf8(arquivo));
        }
        // Roda em várias threads: o motivo da falha volta na mensagem, não num registro compartilhado.
        std::string motivo;
        RegistroPorFuncoes local({}, [&motivo](const std::string& m) { motivo = m; });
        if (!adicionar_situacao_xml(arquivo, nota.situacao, nota.competencia, local))
            throw std::runtime_error("não foi possível anotar " + texto_utf8(arquivo.filename()) +
                                     (motivo.empty() ? "" : " (" + motivo + ")"));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// As notas são gravadas em blocos; dentro de um bloco, algumas threads dividem o trabalho (quase todo espera de
// disco). O log e o progresso saem da thread da execução, na ordem das notas.
void ExecucaoApi::gravar_notas(Acervo& acervo, const std::string& cnpj, const std::vector<NotaSelecionada>& notas) {
    constexpr std::size_t BLOCO = 64;
    const unsigned trabalhadores = std::clamp(std::thread::hardware_concurrency() * 2, 2u, 8u);
    xmlInitParser();
    Progresso p;
    p.fase = Fase::nota;
    p.total = static_cast<int>(notas.size());
    registro_.progresso(p);
    for (std::size_t inicio = 0; inicio < notas.size() && !cancelamento_.pedido(); inicio += BLOCO) {
        const std::size_t fim = std::min(notas.size(), inicio + BLOCO);
        std::vector<std::optional<std::string>> xml_gz;
        for (std::size_t i = inicio; i < fim; ++i) xml_gz.push_back(acervo.xml_gz(cnpj, notas[i].nsu));
        std::vector<std::string> erros(fim - inicio);
        std::atomic<std::size_t> proxima{inicio};
        auto trabalhar = [&] {
            for (std::size_t i; (i = proxima++) < fim;)
                erros[i - inicio] = gravar_nota(pasta_xml_, notas[i], xml_gz[i - inicio]);
        };
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < trabalhadores; ++t) threads.emplace_back(trabalhar);
        trabalhar();
        for (auto& t : threads) t.join();

        for (std::size_t i = inicio; i < fim; ++i) {
            const NotaSelecionada& nota = notas[i];
            const std::string prefixo = "[Nota " + std::to_string(i + 1) + "] ";
            const std::string& erro = erros[i - inicio];
            ++p.processadas;
            p.nota = static_cast<int>(i + 1);
            if (erro.empty()) {
                ++relatorio_.arquivos_baixados;
                registro_.console(prefixo + "✓ " + nota.chave + ".xml · " + nota.situacao + " · " + nota.competencia);
            } else {
                log(prefixo + "⚠️  Erro ao gravar a nota: " + erro);
                ++p.falhas;
                ++relatorio_.linhas_com_falha;
                relatorio_.com_erro = true;
            }
        }
        registro_.progresso(p);
    }
    if (cancelamento_.pedido()) return;
    log("\n" + SEPARADOR);
    log("PROCESSO FINALIZADO!");
    log(SEPARADOR);
    log("Total de arquivos gravados: " + std::to_string(relatorio_.arquivos_baixados));
    log("Arquivos salvos em: " + texto_utf8(pasta_xml_));
}

void ExecucaoApi::concluir() {
    const int gravados = relatorio_.arquivos_baixados;
    if (!apenas_xml_ && gravados > 0) {
        Progresso p;
        p.fase = Fase::conversao;
        p.total = relatorio_.notas_na_fonte;
        p.processadas = relatorio_.notas_na_fonte;
        registro_.progresso(p);
        log("\n" + SEPARADOR);
        log("CONVERSÃO PARA EXCEL");
        log(SEPARADOR);
    }
    const auto conversao = concluir_execucao(pasta_xml_, relatorio_.notas_na_fonte, pasta_base_, apenas_xml_, gravados,
                                             "gravado(s)", registro_);
    relatorio_.planilha = conversao.planilha;
    if (conversao.com_erro) relatorio_.com_erro = true;
}

}  // namespace

RelatorioExecucao executar_fonte_api(const OpcoesApi& opcoes, const std::string& tipo_nota,
                                     const std::string& data_inicio, const std::string& data_fim, bool apenas_xml,
                                     Registro& registro, const Cancelamento& cancelamento) {
    if (tipo_nota != "emitidas" && tipo_nota != "recebidas")
        throw std::invalid_argument("Tipo de nota inválido: '" + tipo_nota + "' (use \"emitidas\" ou \"recebidas\")");
    const auto inicio = data_iso(data_inicio), fim = data_iso(data_fim);
    if (!inicio || !fim) throw std::invalid_argument("Período inválido: use datas dd/mm/aaaa.");
    if (!opcoes.certificado) throw std::invalid_argument("Certificado digital não carregado.");
    return ExecucaoApi(opcoes, apenas_xml, registro, cancelamento)
        .executar(tipo_nota, *inicio, *fim, data_inicio, data_fim);
}

}  // namespace quorvex::api
