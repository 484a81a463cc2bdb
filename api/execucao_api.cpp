#include "api/execucao_api.h"

#include <libxml/parser.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "api/ambiente_api.h"
#include "api/compactacao.h"
#include "api/hora_local.h"
#include "api/selecao.h"
#include "api/textos_api.h"
#include "api/trava_pasta.h"
#include "conversion/formatos.h"
#include "conversion/gravacao_com_troca.h"
#include "conversion/status_annotation.h"
#include "conversion/xml_seguro.h"
#include "execucao/execucao.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/cnpj.h"
#include "workfolder/em_paralelo.h"
#include "workfolder/erros.h"
#include "workfolder/path_helper.h"

namespace quorvex::api {

namespace fs = std::filesystem;

namespace {

// A fonte API Nacional: sincroniza o acervo local, seleciona as notas do período e grava cada uma, anotada.
class FonteApi : public Fonte {
  public:
    explicit FonteApi(const OpcoesApi& opcoes) : opcoes_(opcoes) {}
    DescricaoFonte descricao() const override {
        DescricaoFonte d;
        d.erro_dispensa_conclusao = true;  // nada foi selecionado com segurança: sem conversão às cegas
        d.anuncia_conversao_sem_arquivos = false;
        return d;
    }
    std::string linha_de_erro(const std::string& erro) const override { return texto::erro_da_coleta(erro); }
    std::string arquivos_sem_conversao(int arquivos) const override { return texto::arquivos_sem_conversao(arquivos); }
    FalhaExecucao falha_da_coleta(const std::exception& erro) const override;
    void abrir(Coleta& coleta) override;
    void coletar(Coleta& coleta) override;

  private:
    void gravar_notas(Coleta& coleta, const std::vector<NotaCarregada>& notas);
    void entregar_documentos(Coleta& coleta, std::vector<NotaCarregada> notas);
    static void gravar_documentos(Coleta& coleta);
    void relatar_bloco(Coleta& coleta, const std::vector<NotaCarregada>& notas, std::size_t inicio,
                       const std::vector<Resultado<void>>& resultados, Progresso& p);
    void relatar_sincronizacao(Coleta& coleta, const ResultadoSincronizacao& sinc);
    static void relatar_notas(Coleta& coleta, Acervo& acervo, const Inscricao& inscricao,
                              const NotasCarregadas& carregadas);

    const OpcoesApi& opcoes_;
    std::string cnpj_;
    std::unique_ptr<TravaDaPasta> trava_;
    std::unique_ptr<Acervo> acervo_;
};

// Antes de a pasta de trabalho ser limpa: a pasta é só desta execução e o acervo abre e está inteiro.
void FonteApi::abrir(Coleta& coleta) {
    const Certificado& certificado = *opcoes_.certificado;
    if (opcoes_.cnpj.empty()) {
        if (const auto propria = certificado.inscricao()) cnpj_ = propria->valor();
    } else {
        cnpj_ = opcoes_.cnpj;
    }
    coleta.registro.linha(texto::certificado(certificado.resumo()));
    if (!cnpj_.empty()) coleta.registro.linha(texto::cnpj_consultado(formatar_inscricao(cnpj_)));
    trava_ = std::make_unique<TravaDaPasta>(coleta.pedido.pasta_base);
    const AmbienteApi ambiente = ambiente_da_api(opcoes_.cliente.url_base);
    const fs::path arquivo =
        opcoes_.arquivo_acervo.empty() ? coleta.pedido.pasta_base / ambiente.arquivo : opcoes_.arquivo_acervo;
    coleta.registro.linha(texto::ambiente_da_api(ambiente.nome, arquivo));
    OpcoesAcervo opcoes_acervo = opcoes_.acervo;
    opcoes_acervo.ambiente = ambiente.url;
    try {
        acervo_ = std::make_unique<Acervo>(arquivo, opcoes_acervo);
    } catch (const ErroAcervo& e) {
        if (e.problema() != ProblemaAcervo::danificado) throw;
        if (!coleta.pedido.reconstruir_acervo) throw ErroAcervoDanificado(e.what());
        const fs::path movido = mover_acervo_danificado(arquivo);
        coleta.registro.linha(texto::acervo_movido(movido));
        acervo_ = std::make_unique<Acervo>(arquivo, opcoes_acervo);
    }
}

FalhaExecucao FonteApi::falha_da_coleta(const std::exception& erro) const {
    if (const auto* api = dynamic_cast<const ErroApi*>(&erro)) {
        // E2245: a inscrição consultada não outorgou procuração ao titular do certificado.
        const TipoFalha tipo = api->codigo() == "E2245" ? TipoFalha::sem_procuracao : TipoFalha::api;
        return {tipo, api->codigo(), erro.what()};
    }
    if (dynamic_cast<const ErroCertificado*>(&erro) != nullptr) return {TipoFalha::certificado, {}, erro.what()};
    if (dynamic_cast<const ErroAcervo*>(&erro) != nullptr) return {TipoFalha::acervo, {}, erro.what()};
    return {TipoFalha::outra, {}, erro.what()};
}

void FonteApi::relatar_sincronizacao(Coleta& coleta, const ResultadoSincronizacao& sinc) {
    coleta.relatorio.paginas = sinc.paginas;
    coleta.relatorio.conflitos = sinc.conflitos;
    coleta.relatorio.sem_consulta = sinc.consulta_adiada;
    // Pendências (faltantes, ilegíveis) e NSUs em conflito: a execução não termina limpa.
    if (!sinc.limpa()) coleta.relatorio.com_erro = true;
}

void FonteApi::coletar(Coleta& coleta) {
    Registro& registro = coleta.registro;
    const auto cnpj = Inscricao::ler(cnpj_);
    if (!cnpj) throw ErroApi("O certificado não traz um CNPJ nem um CPF; informe a inscrição a consultar.");
    static const Cancelamento nunca;
    const Cancelamento& cancelamento = coleta.cancelamento != nullptr ? *coleta.cancelamento : nunca;
    Acervo& acervo = *acervo_;
    ClienteApi cliente(*opcoes_.certificado, opcoes_.cliente, registro, cancelamento);
    registro.linha(texto::endereco_da_api(opcoes_.cliente.url_base));
    // O XML das notas gravadas agora vai da sincronização à carga sem ser descompactado de novo.
    XmlsDaExecucao xmls;
    const auto sinc = sincronizar_acervo(cliente, acervo, *cnpj, registro, cancelamento, opcoes_.sincronizacao, &xmls);
    relatar_sincronizacao(coleta, sinc);

    const TipoNota tipo = coleta.pedido.tipo_nota;
    const auto selecao = selecionar_notas(acervo.notas(cnpj->valor()), acervo.eventos(cnpj->valor()), *cnpj, tipo,
                                          coleta.pedido.periodo);
    if (const std::string aviso = aviso_so_de_outros(*cnpj, selecao); !aviso.empty()) registro.linha(aviso);
    if (selecao.so_intermediario > 0) registro.linha(texto::so_intermediario(selecao.so_intermediario));
    for (const auto& [nome, quantidade] : selecao.eventos_sem_efeito)
        registro.linha(texto::evento_sem_efeito(nome, quantidade));
    // Com a regra da uma hora, nem a nota danificada é pedida de novo: fica pendente para a próxima consulta.
    auto carregadas =
        carregar_notas(acervo, *cnpj, selecao.notas, sinc.consulta_adiada ? nullptr : &cliente, registro, &xmls);
    xmls = XmlsDaExecucao();  // o que sobrou (notas fora do período) não serve mais
    if (!carregadas.danificadas.empty()) coleta.relatorio.com_erro = true;
    relatar_notas(coleta, acervo, *cnpj, carregadas);
    const std::string nome = nome_tipo_nota(tipo);
    coleta.relatorio.notas_na_fonte = static_cast<int>(carregadas.notas.size());
    registro.linha(texto::total_no_periodo(nome, selecao.notas.size()));
    if (coleta.pedido.apenas_xml) {
        // Sem notas, a linha do total já disse tudo: "serão gravados 0" só assustaria.
        if (!carregadas.notas.empty()) registro.linha(texto::serao_gravados(carregadas.notas.size()));
        gravar_notas(coleta, carregadas.notas);
    } else {
        entregar_documentos(coleta, std::move(carregadas.notas));
        if (coleta.pedido.manter_xml) gravar_documentos(coleta);
    }
}

// Com manter_xml: cada documento entregue à planilha também vai, anotado, para a pasta xml, uma vez e direto (sem
// arquivo temporário nem troca: quem pede isto troca a pasta inteira só quando a execução termina).
void FonteApi::gravar_documentos(Coleta& coleta) {
    for (std::size_t i = 0; i < coleta.documentos.size() && !coleta.cancelado(); ++i) {
        const DocumentoNfse& d = coleta.documentos[i];
        try {
            const std::string anotado = xml_anotado(d.xml, d.situacao, d.competencia, d.eventos);
            const fs::path arquivo = coleta.pasta_xml / caminho_de_utf8(d.nome);
            std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
            f.write(anotado.data(), static_cast<std::streamsize>(anotado.size()));
            f.close();
            if (!f) throw ErroQuorvex("não foi possível gravar " + texto_utf8(arquivo));
        } catch (const std::exception& e) {
            coleta.falha_da_nota(texto::erro_ao_gravar("[Nota " + std::to_string(i + 1) + "] ", e.what()));
        }
    }
}

// O nome da inscrição como a nota o escreve (prestador, tomador ou emitente com essa inscrição); vazio quando a nota
// não a nomeia ou não se lê.
class LeitorDoNome : public ManipuladorXml {
  public:
    explicit LeitorDoNome(const std::string& inscricao) : inscricao_(inscricao) {}
    void inicio_elemento(const char* nome, const char*) override {
        caminho_.emplace_back(nome);
        texto_.clear();
    }
    void texto(const char* dados, std::size_t n) override { texto_.append(dados, n); }
    void fim_elemento() override {
        const std::string& nome = caminho_.back();
        const bool no_grupo = caminho_.size() >= 2 &&
                              (caminho_[caminho_.size() - 2] == "prest" || caminho_[caminho_.size() - 2] == "toma" ||
                               caminho_[caminho_.size() - 2] == "emit");
        if (no_grupo && (nome == "CNPJ" || nome == "CPF")) documento_ = aparado();
        if (no_grupo && nome == "xNome" && documento_ == inscricao_ && encontrado.empty()) encontrado = aparado();
        if (nome == "prest" || nome == "toma" || nome == "emit") documento_.clear();
        caminho_.pop_back();
        texto_.clear();
    }
    std::string encontrado;

  private:
    std::string aparado() const {
        const auto ini = texto_.find_first_not_of(" \t\r\n");
        if (ini == std::string::npos) return {};
        return texto_.substr(ini, texto_.find_last_not_of(" \t\r\n") - ini + 1);
    }
    const std::string& inscricao_;
    std::vector<std::string> caminho_;
    std::string texto_, documento_;
};

std::string nome_na_nota(const std::string& xml, const std::string& inscricao) {
    LeitorDoNome leitor(inscricao);
    try {
        percorrer_xml_seguro(xml, leitor);
    } catch (const std::exception&) {
        return {};
    }
    return leitor.encontrado;
}

// O que o relatório leva das notas: a contagem por situação, as pendências do acervo e o nome da inscrição.
void FonteApi::relatar_notas(Coleta& coleta, Acervo& acervo, const Inscricao& inscricao,
                             const NotasCarregadas& carregadas) {
    RelatorioExecucao& r = coleta.relatorio;
    r.notas_danificadas = static_cast<int>(carregadas.danificadas.size());
    r.pendentes = static_cast<int>(acervo.pendencias(inscricao.valor()).size());
    for (const NotaCarregada& n : carregadas.notas) {
        const std::string& s = n.nota.situacao;
        int& conta = s == SITUACAO_GERADA        ? r.situacoes.geradas
                     : s == SITUACAO_CANCELADA   ? r.situacoes.canceladas
                     : s == SITUACAO_SUBSTITUIDA ? r.situacoes.substituidas
                                                 : r.situacoes.outras;
        ++conta;
        if (r.nome_da_inscricao.empty()) r.nome_da_inscricao = nome_na_nota(n.xml, inscricao.valor());
    }
}

// Com planilha: os documentos vão do acervo direto para a planilha (e o DANFSe), sem XML gravado e apagado.
void FonteApi::entregar_documentos(Coleta& coleta, std::vector<NotaCarregada> notas) {
    Progresso p;
    p.fase = Fase::nota;
    p.total = static_cast<int>(notas.size());
    coleta.documentos.reserve(notas.size());
    for (std::size_t i = 0; i < notas.size(); ++i) {
        NotaSelecionada& nota = notas[i].nota;
        const std::string prefixo = "[Nota " + std::to_string(i + 1) + "] ";
        ++p.processadas;
        p.nota = static_cast<int>(i + 1);
        if (!formato::chave_de_acesso_valida(nota.chave)) {
            coleta.falha_da_nota(texto::erro_ao_ler(prefixo, nota.nsu));
            ++p.falhas;
            continue;
        }
        coleta.registro.console(texto::nota_gravada(prefixo, nota.chave, nota.situacao, nota.competencia));
        coleta.documentos.push_back({nota.chave + ".xml", std::move(notas[i].xml), std::move(nota.situacao),
                                     std::move(nota.competencia), std::move(nota.eventos)});
        ++coleta.relatorio.arquivos_baixados;
    }
    coleta.registro.progresso(p);
    for (const std::string& linha : texto::fim_lidos_do_acervo(coleta.documentos.size())) coleta.registro.linha(linha);
}

// Grava (com nome temporário e troca: um arquivo com nome de nota está sempre inteiro) e anota uma nota. Roda em
// várias threads: o motivo da falha volta no resultado, não num registro compartilhado.
Resultado<void> gravar_nota(const fs::path& pasta, const NotaCarregada& carregada) {
    const NotaSelecionada& nota = carregada.nota;
    if (!formato::chave_de_acesso_valida(nota.chave))
        return Resultado<void>::falha("chave de acesso inválida (NSU " + std::to_string(nota.nsu) + ")");
    const fs::path arquivo = pasta / (nota.chave + ".xml");
    try {
        gravar_com_troca(arquivo, carregada.xml);
    } catch (const ErroQuorvex& e) {
        std::error_code ec;
        const auto espaco = fs::space(pasta, ec);
        if (!ec && espaco.available < carregada.xml.size() + 4096)
            return Resultado<void>::falha("sem espaço em disco em " + texto_utf8(pasta));
        return Resultado<void>::falha(e.what());
    }
    if (const auto anotacao = Coleta::anotar(arquivo, nota.situacao, nota.competencia, nota.eventos); !anotacao)
        return Resultado<void>::falha("não foi possível anotar " + texto_utf8(arquivo.filename()) + " (" +
                                      anotacao.motivo() + ")");
    return {};
}

// As notas são gravadas em blocos; dentro de um bloco, algumas threads dividem o trabalho (quase todo espera de
// disco). O log e o progresso saem da thread da execução, na ordem das notas.
void FonteApi::gravar_notas(Coleta& coleta, const std::vector<NotaCarregada>& notas) {
    constexpr std::size_t BLOCO = 64;
    const unsigned extras = std::clamp(std::thread::hardware_concurrency() * 2, 2u, 8u) - 1;
    xmlInitParser();
    Progresso p;
    p.fase = Fase::nota;
    p.total = static_cast<int>(notas.size());
    coleta.registro.progresso(p);
    for (std::size_t inicio = 0; inicio < notas.size() && !coleta.cancelado(); inicio += BLOCO) {
        const std::size_t fim = std::min(notas.size(), inicio + BLOCO);
        std::vector<Resultado<void>> resultados(fim - inicio);
        em_paralelo(
            fim - inicio, [&](std::size_t i) { resultados[i] = gravar_nota(coleta.pasta_xml, notas[inicio + i]); },
            extras, 2);
        relatar_bloco(coleta, notas, inicio, resultados, p);
    }
    if (coleta.cancelado()) return;
    for (const std::string& linha : texto::fim_gravados(coleta.relatorio.arquivos_baixados, coleta.pasta_xml))
        coleta.registro.linha(linha);
}

void FonteApi::relatar_bloco(Coleta& coleta, const std::vector<NotaCarregada>& notas, std::size_t inicio,
                             const std::vector<Resultado<void>>& resultados, Progresso& p) {
    for (std::size_t i = inicio; i < inicio + resultados.size(); ++i) {
        const NotaSelecionada& nota = notas[i].nota;
        const std::string prefixo = "[Nota " + std::to_string(i + 1) + "] ";
        const Resultado<void>& resultado = resultados[i - inicio];
        ++p.processadas;
        p.nota = static_cast<int>(i + 1);
        if (resultado) {
            ++coleta.relatorio.arquivos_baixados;
            coleta.registro.console(texto::nota_gravada(prefixo, nota.chave + ".xml", nota.situacao, nota.competencia));
        } else {
            coleta.falha_da_nota(texto::erro_ao_gravar(prefixo, resultado.motivo()));
            ++p.falhas;
        }
    }
    coleta.registro.progresso(p);
}

}  // namespace

AcervoCompartilhado::AcervoCompartilhado(const fs::path& arquivo, const std::string& url_api) {
    OpcoesAcervo opcoes;
    opcoes.ambiente = ambiente_da_api(url_api).url;
    opcoes.espera_trava = std::chrono::minutes(2);
    opcoes.wal = true;
    acervo_ = std::make_unique<Acervo>(arquivo, opcoes);
}

AcervoCompartilhado::~AcervoCompartilhado() = default;

EstadoAcervo AcervoCompartilhado::estado(const std::string& inscricao) {
    return {acervo_->ultimo_nsu(inscricao), acervo_->quantidade(inscricao),
            static_cast<int>(acervo_->pendencias(inscricao).size())};
}

bool AcervoCompartilhado::consulta_adiada(const std::string& inscricao, const OpcoesSincronizacao& opcoes) {
    return consulta_adiada_ate(*acervo_, inscricao, opcoes).has_value();
}

std::string carimbo_de_arquivo(std::chrono::system_clock::time_point quando) {
    return carimbo_local(quando);
}

RelatorioExecucao executar_fonte_api(const OpcoesApi& opcoes, const PedidoExecucao& pedido, Registro& registro,
                                     const Cancelamento& cancelamento) {
    if (!opcoes.certificado) throw ErroQuorvex("Certificado digital não carregado.");
    FonteApi fonte(opcoes);
    return executar_execucao(fonte, pedido, registro, &cancelamento);
}

}  // namespace quorvex::api
