#include "escritorio/lote.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/acervo.h"
#include "api/ambiente_api.h"
#include "api/certificado.h"
#include "api/execucao_api.h"
#include "api/hora_local.h"
#include "api/textos_api.h"
#include "api/trava_pasta.h"
#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/gravacao_com_troca.h"
#include "conversion/resumo_nfse.h"
#include "danfse/danfse.h"
#include "escritorio/cofre_senhas.h"
#include "escritorio/resumo_lote.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;
using std::chrono::sys_seconds;

const char* nome_resultado(Resultado r) {
    switch (r) {
        case Resultado::concluida:
            return "Concluída";
        case Resultado::pendente:
            return "Pendente";
        case Resultado::cancelada:
            return "Cancelada";
        case Resultado::falhou:
            break;
    }
    return "Falhou";
}

bool ResultadoLote::limpo() const {
    if (cancelado) return false;
    return std::all_of(linhas.begin(), linhas.end(),
                       [](const LinhaLote& l) { return l.resultado == Resultado::concluida; });
}

std::string texto_progresso(const ProgressoLote& p) {
    std::string r = "Empresa " + std::to_string(std::min(p.concluidas + 1, p.total)) + " de " + std::to_string(p.total);
    if (!p.restante || p.concluidas >= p.total) return r;
    const auto minutos = (p.restante->count() + 59) / 60;
    if (minutos <= 1) return r + " · menos de 1 min restante";
    return r + " · cerca de " + std::to_string(minutos) + " min restantes";
}

std::string nome_da_pasta(const std::string& cnpj, const std::string& titular) {
    std::string nome;
    for (const char c : nome_curto(titular)) {
        const auto u = static_cast<unsigned char>(c);
        // O que o Windows não aceita num nome de pasta vira espaço.
        const bool proibido = u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        nome += proibido ? ' ' : c;
    }
    // Até 40 bytes, sem cortar um caractere UTF-8 ao meio; sem ponto nem espaço no fim.
    if (nome.size() > 40) {
        std::size_t fim = 40;
        while (fim > 0 && (static_cast<unsigned char>(nome[fim]) & 0xC0) == 0x80) --fim;
        nome.resize(fim);
    }
    while (!nome.empty() && (nome.back() == ' ' || nome.back() == '.')) nome.pop_back();
    return nome.empty() ? cnpj : cnpj + " " + nome;
}

std::string nome_do_periodo(const Periodo& periodo) {
    return periodo.inicio.iso() + "_" + periodo.fim.iso();
}

std::vector<Empresa> empresas_do_lote(const Inventario& inventario, const std::vector<std::string>& escolhidas) {
    std::vector<Empresa> r;
    if (escolhidas.empty()) {
        for (const Empresa& e : inventario.empresas())
            if (e.no_lote) r.push_back(e);
        return r;
    }
    for (const std::string& cnpj : escolhidas) {
        const Empresa* e = inventario.procurar(cnpj);
        if (e == nullptr) throw ErroInventario("Empresa não encontrada no inventário: " + cnpj + ".");
        if (std::none_of(r.begin(), r.end(), [&](const Empresa& x) { return x.cnpj == e->cnpj; })) r.push_back(*e);
    }
    return r;
}

namespace {

// As linhas de todas as empresas passam por aqui, uma de cada vez: o registro de quem chamou e o arquivo do lote.
class DiarioDoLote {
  public:
    DiarioDoLote(Registro& saida, const fs::path& arquivo) : saida_(saida), arquivo_(arquivo, std::ios::binary) {}
    void linha(const std::string& texto) {
        std::lock_guard trava(mutex_);
        saida_.linha(texto);
        if (arquivo_) arquivo_ << texto << '\n' << std::flush;
    }
    void console(const std::string& texto) {
        std::lock_guard trava(mutex_);
        if (arquivo_) arquivo_ << texto << '\n';
    }

  private:
    std::mutex mutex_;
    Registro& saida_;
    std::ofstream arquivo_;
};

// O registro de uma empresa: cada linha com o prefixo "[Nome]"; guarda o último erro e o último aviso, que viram o
// motivo na planilha do lote.
class RegistroDaEmpresa : public Registro {
  public:
    RegistroDaEmpresa(DiarioDoLote& diario, std::string nome)
        : diario_(diario), prefixo_("[" + std::move(nome) + "] ") {}
    void linha(const std::string& texto) override {
        std::string t = texto;
        while (!t.empty() && t.front() == '\n') t.erase(0, 1);
        if (t.empty()) return;
        if (t.rfind(texto_escritorio::PREFIXO_ERRO, 0) == 0) erro_ = limpar(t);
        if (t.rfind(texto_escritorio::PREFIXO_AVISO, 0) == 0) aviso_ = limpar(t);
        diario_.linha(prefixo_ + t);
    }
    void console(const std::string& texto) override { diario_.console(prefixo_ + texto); }
    void recomecar() { erro_.clear(), aviso_.clear(); }
    const std::string& erro() const { return erro_; }
    const std::string& aviso() const { return aviso_; }

  private:
    static std::string limpar(const std::string& t) {
        std::size_t i = t.find(' ');
        while (i != std::string::npos && i < t.size() && t[i] == ' ') ++i;
        return i == std::string::npos ? t : t.substr(i);
    }
    DiarioDoLote& diario_;
    std::string prefixo_;
    std::string erro_, aviso_;
};

// As linhas da console (conversão da pasta) vão só para o arquivo do lote.
class SoConsole : public Registro {
  public:
    explicit SoConsole(Registro& r) : r_(r) {}
    void linha(const std::string& t) override { r_.console(t); }
    void console(const std::string& t) override { r_.console(t); }

  private:
    Registro& r_;
};

struct Contagem {
    int notas = 0, geradas = 0, canceladas = 0, substituidas = 0, rejeitadas = 0, em_analise_fiscal = 0;
    double valor_valido = 0, iss = 0, retencoes = 0, ibs = 0, cbs = 0;
};

// As contas da planilha do lote: as da aba Resumo da planilha da empresa (vazio: nenhuma nota).
Contagem contar(const ResumoNotas& r) {
    Contagem c;
    c.notas = static_cast<int>(r.todas.notas);
    for (const LinhaSituacao& s : r.situacoes) {
        if (s.situacao == "NFS-e Gerada") c.geradas = static_cast<int>(s.notas);
        if (s.situacao == "NFS-e Cancelada") c.canceladas = static_cast<int>(s.notas);
        if (s.situacao == "NFS-e Substituída") c.substituidas = static_cast<int>(s.notas);
    }
    c.rejeitadas = static_cast<int>(r.rejeitadas);
    c.em_analise_fiscal = static_cast<int>(r.em_analise_fiscal);
    c.valor_valido = r.valido.valor_servico;
    c.iss = r.valido.valor_issqn;
    for (const LinhaCompetencia& m : r.competencias) {
        c.retencoes += m.retencoes;
        c.ibs += m.ibs;
        c.cbs += m.cbs;
    }
    return c;
}

// Troca a pasta do resultado pela nova, já completa. Uma interrupção entre as duas renomeações deixa a antiga ao
// lado, e a próxima execução a devolve (recuperar_pasta).
void trocar_pasta(const fs::path& nova, const fs::path& destino) {
    const fs::path antiga = destino.parent_path() / ("." + texto_utf8(destino.filename()) + ".antiga");
    fs::remove_all(antiga);
    if (fs::exists(destino)) fs::rename(destino, antiga);
    fs::rename(nova, destino);
    fs::remove_all(antiga);
}

void recuperar_pasta(const fs::path& nova, const fs::path& destino) {
    std::error_code ec;
    fs::remove_all(nova, ec);
    const fs::path antiga = destino.parent_path() / ("." + texto_utf8(destino.filename()) + ".antiga");
    if (fs::exists(antiga, ec) && !fs::exists(destino, ec)) fs::rename(antiga, destino, ec);
    fs::remove_all(antiga, ec);
}

struct Contexto {
    const OpcoesLote& opcoes;
    const Cancelamento& cancelamento;
    api::Acervo& acervo;  // só para contar as pendências de cada CNPJ
    fs::path arquivo_acervo;
    fs::path pasta_empresas;
    sys_seconds agora;
};

// O estado do acervo de um CNPJ que decide o resultado de um tipo: igual ao do último lote, dentro da hora em que a
// API não é consultada, o resultado também é igual, e a pasta fica como está.
struct EstadoDoAcervo {
    std::uint64_t ultimo_nsu = 0;
    int documentos = 0, pendentes = 0;
    bool operator==(const EstadoDoAcervo&) const = default;
};

EstadoDoAcervo estado_do_acervo(api::Acervo& acervo, const std::string& cnpj) {
    return {acervo.ultimo_nsu(cnpj), acervo.quantidade(cnpj), static_cast<int>(acervo.pendencias(cnpj).size())};
}

bool dentro_da_hora(const Contexto& ctx, const std::string& cnpj) {
    const auto fim = ctx.acervo.fim_da_fila(cnpj);
    const auto& s = ctx.opcoes.sincronizacao;
    return fim && s.relogio() < *fim + s.intervalo_minimo;
}

nlohmann::json marca_do_tipo(const Contexto& ctx, const EstadoDoAcervo& e, const LinhaLote& l) {
    return {{"ultimo_nsu", e.ultimo_nsu},
            {"documentos", e.documentos},
            {"pendentes", e.pendentes},
            {"criterio", ctx.opcoes.periodo.criterio == CriterioPeriodo::emissao ? "emissao" : "competencia"},
            {"danfse", ctx.opcoes.danfse},
            {"notas", l.notas},
            {"geradas", l.geradas},
            {"canceladas", l.canceladas},
            {"substituidas", l.substituidas},
            {"rejeitadas", l.rejeitadas},
            {"em_analise_fiscal", l.em_analise_fiscal},
            {"valor_valido", l.valor_valido},
            {"iss", l.iss},
            {"retencoes", l.retencoes},
            {"ibs", l.ibs},
            {"cbs", l.cbs},
            {"resultado", static_cast<int>(l.resultado)},
            {"motivo", l.motivo}};
}

// O resultado do último lote, quando nada mudou desde ele; false quando é preciso rodar de novo.
bool reaproveitar(const Contexto& ctx, const fs::path& marca, const fs::path& destino, LinhaLote& l) {
    std::error_code ec;
    if (!fs::is_directory(destino, ec) || !fs::exists(marca, ec) || !dentro_da_hora(ctx, l.cnpj)) return false;
    try {
        std::ifstream f(marca, std::ios::binary);
        const nlohmann::json j = nlohmann::json::parse(f);
        const EstadoDoAcervo agora = estado_do_acervo(ctx.acervo, l.cnpj);
        nlohmann::json esperado = marca_do_tipo(ctx, agora, l);
        for (const char* chave : {"ultimo_nsu", "documentos", "pendentes", "criterio", "danfse"})
            if (j.at(chave) != esperado.at(chave)) return false;
        l.notas = j.at("notas"), l.geradas = j.at("geradas"), l.canceladas = j.at("canceladas");
        l.substituidas = j.at("substituidas"), l.valor_valido = j.at("valor_valido"), l.iss = j.at("iss");
        // Marca de um lote anterior a estas contas: sem elas, zero.
        l.rejeitadas = j.value("rejeitadas", 0), l.em_analise_fiscal = j.value("em_analise_fiscal", 0);
        l.retencoes = j.at("retencoes"), l.ibs = j.at("ibs"), l.cbs = j.at("cbs");
        l.resultado = static_cast<Resultado>(j.at("resultado").get<int>());
        l.motivo = j.at("motivo");
        l.pendentes = agora.pendentes;
        l.pasta = destino;
        return l.resultado != Resultado::falhou;
    } catch (const std::exception&) {
        return false;
    }
}

// Um CNPJ e um tipo: a execução da API numa pasta nova; o resultado só substitui a pasta anterior se a execução
// chegou ao fim.
void rodar_tipo(const Contexto& ctx, const api::OpcoesApi& opcoes_api, const fs::path& pasta_periodo,
                RegistroDaEmpresa& registro, LinhaLote& linha) {
    const std::string nome_tipo = nome_tipo_nota(linha.tipo);
    const fs::path destino = pasta_periodo / nome_tipo;
    const fs::path nova = pasta_periodo / ("." + nome_tipo + ".nova");
    const fs::path marca = pasta_periodo / ("." + nome_tipo + ".lote.json");
    recuperar_pasta(nova, destino);
    if (reaproveitar(ctx, marca, destino, linha)) {
        registro.linha(texto_escritorio::nada_novo_no_acervo(nome_tipo, linha.notas));
        return;
    }
    fs::create_directories(nova);
    PedidoExecucao pedido{ctx.opcoes.periodo, linha.tipo, true, nova, ctx.opcoes.danfse};
    pedido.planilha_pelo_chamador = true;  // a planilha da empresa sai dos XMLs gravados, logo abaixo
    registro.recomecar();
    RelatorioExecucao relatorio;
    try {
        relatorio = api::executar_fonte_api(opcoes_api, pedido, registro, ctx.cancelamento);
    } catch (const std::exception& e) {
        registro.linha(texto_escritorio::erro(e.what()));
    }
    std::error_code ec;
    fs::remove(nova / api::NOME_TRAVA, ec);
    linha.pendentes = static_cast<int>(ctx.acervo.pendencias(linha.cnpj).size());
    if (relatorio.cancelada || ctx.cancelamento.pedido()) {
        fs::remove_all(nova, ec);
        recuperar_pasta(nova, destino);
        linha.resultado = Resultado::cancelada;
        return;
    } else if (!registro.erro().empty()) {
        linha.motivo = registro.erro();
    } else {
        // Uma leitura dos XMLs gravados dá a planilha da empresa e as contas do lote.
        ResumoNotas resumo;
        SoConsole so_console(registro);
        if (const auto planilha = converter_pasta_do_usuario(nova / "xml", so_console, linha.tipo, &resumo))
            fs::rename(*planilha, nova / planilha->filename());
        const Contagem c = contar(resumo);
        linha.notas = c.notas, linha.geradas = c.geradas, linha.canceladas = c.canceladas;
        linha.substituidas = c.substituidas, linha.valor_valido = c.valor_valido, linha.iss = c.iss;
        linha.rejeitadas = c.rejeitadas, linha.em_analise_fiscal = c.em_analise_fiscal;
        linha.retencoes = c.retencoes, linha.ibs = c.ibs, linha.cbs = c.cbs;
        fs::remove(marca, ec);
        trocar_pasta(nova, destino);
        linha.pasta = destino;
        const bool limpa = relatorio.limpa() && linha.pendentes == 0;
        linha.resultado = limpa ? Resultado::concluida : Resultado::pendente;
        if (!limpa)
            linha.motivo = linha.pendentes > 0 ? std::to_string(linha.pendentes) +
                                                     " NSU(s) pendente(s) no acervo; serão pedidos de novo à API"
                                               : registro.aviso();
        gravar_com_troca(marca, marca_do_tipo(ctx, estado_do_acervo(ctx.acervo, linha.cnpj), linha).dump());
        registro.linha(texto_escritorio::tipo_concluido(nome_tipo, c.notas, texto_utf8(destino)));
        return;
    }
    fs::remove_all(nova, ec);
    recuperar_pasta(nova, destino);
    linha.resultado = Resultado::falhou;
}

// Uma empresa inteira: o certificado aberto uma vez; para cada CNPJ (matriz e filiais), as emitidas e, da mesma
// sincronização, as recebidas.
std::vector<LinhaLote> rodar_empresa(const Contexto& ctx, const Empresa& empresa, std::optional<std::string> senha,
                                     DiarioDoLote& diario, const std::function<void(const std::string&)>& estado) {
    // A senha é apagada em qualquer saída (vencido, cancelado), não só depois de abrir o certificado.
    struct ApagaSenha {
        std::optional<std::string>& senha;
        ~ApagaSenha() {
            if (senha) apagar_senha(*senha);
        }
    } apaga{senha};
    const std::string nome = nome_curto(empresa.titular);
    RegistroDaEmpresa registro(diario, nome.empty() ? api::formatar_cnpj(empresa.cnpj) : nome);
    std::vector<std::string> cnpjs{empresa.cnpj};
    cnpjs.insert(cnpjs.end(), empresa.filiais.begin(), empresa.filiais.end());
    std::vector<LinhaLote> linhas;
    for (const std::string& cnpj : cnpjs)
        for (const TipoNota tipo : {TipoNota::emitidas, TipoNota::recebidas}) {
            LinhaLote l;
            l.cnpj = cnpj, l.nome = empresa.titular, l.tipo = tipo;
            l.validade = texto_validade(empresa.valido_ate, ctx.agora);
            linhas.push_back(std::move(l));
        }
    auto falhar_todas = [&](const std::string& motivo) {
        registro.linha(texto_escritorio::erro(motivo));
        for (LinhaLote& l : linhas) l.resultado = Resultado::falhou, l.motivo = motivo;
        estado("falhou: " + motivo);
        return linhas;
    };
    if (ctx.cancelamento.pedido()) {
        for (LinhaLote& l : linhas) l.resultado = Resultado::cancelada;
        estado("cancelada");
        return linhas;
    }
    estado("consultando");
    // Com a senha, a validade que vale é a do arquivo aberto logo abaixo (um certificado renovado no mesmo arquivo
    // roda; um vencido é recusado ali, antes de qualquer pedido); sem ela, a do inventário explica a falha.
    if (!senha && vencido(empresa.valido_ate, ctx.agora))
        return falhar_todas("Certificado " + texto_validade(empresa.valido_ate, ctx.agora) +
                            ": não enviado à API. Renove o certificado e adicione a empresa de novo.");
    if (!senha)
        return falhar_todas(
            "Senha do certificado não encontrada no cofre de credenciais (adicione a empresa de novo "
            "ou use --senhas-arquivo).");
    // A validade das linhas é a do arquivo aberto agora: ele pode ter sido trocado depois de a empresa entrar no
    // inventário.
    auto validade_do_arquivo = [&](std::chrono::sys_seconds ate) {
        for (LinhaLote& l : linhas) l.validade = texto_validade(ate, ctx.agora);
    };
    api::OpcoesApi opcoes_api;
    try {
        opcoes_api.certificado =
            std::make_shared<const api::Certificado>(api::carregar_certificado(empresa.arquivo, *senha));
        validade_do_arquivo(opcoes_api.certificado->valido_ate());
    } catch (const api::ErroCertificado& e) {
        apagar_senha(*senha);
        if (e.valido_ate()) validade_do_arquivo(*e.valido_ate());
        return falhar_todas(e.what());
    } catch (const std::exception& e) {
        apagar_senha(*senha);
        return falhar_todas(e.what());
    }
    opcoes_api.cliente = ctx.opcoes.cliente;
    opcoes_api.sincronizacao = ctx.opcoes.sincronizacao;
    opcoes_api.acervo.espera_trava = std::chrono::minutes(2);
    opcoes_api.acervo.wal = true;
    opcoes_api.acervo.conferir = false;  // conferido uma vez no começo do lote
    opcoes_api.arquivo_acervo = ctx.arquivo_acervo;
    int notas = 0;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        LinhaLote& l = linhas[i];
        // Falhou a primeira consulta do CNPJ: a segunda daria a mesma falha (e as mesmas esperas).
        if (l.tipo == TipoNota::recebidas && linhas[i - 1].resultado == Resultado::falhou) {
            l.resultado = Resultado::falhou, l.motivo = linhas[i - 1].motivo, l.pendentes = linhas[i - 1].pendentes;
            continue;
        }
        // Cancelado antes deste tipo começar: nada é pedido nem criado.
        if (ctx.cancelamento.pedido()) {
            l.resultado = Resultado::cancelada;
            continue;
        }
        opcoes_api.cnpj = l.cnpj;
        const fs::path pasta_periodo =
            ctx.pasta_empresas / nome_da_pasta(l.cnpj, empresa.titular) / nome_do_periodo(ctx.opcoes.periodo);
        try {
            fs::create_directories(pasta_periodo);
            rodar_tipo(ctx, opcoes_api, pasta_periodo, registro, l);
        } catch (const std::exception& e) {
            registro.linha(texto_escritorio::erro(e.what()));
            l.resultado = Resultado::falhou, l.motivo = e.what();
        }
        // Uma falha não deixa pastas vazias (a do período e a da empresa); remove só apaga pasta vazia.
        std::error_code ec;
        fs::remove(pasta_periodo, ec);
        fs::remove(pasta_periodo.parent_path(), ec);
        notas += l.notas;
        estado(std::to_string(notas) + " notas");
    }
    Resultado pior = Resultado::concluida;
    std::string motivo;
    for (const LinhaLote& l : linhas)
        if (static_cast<int>(l.resultado) > static_cast<int>(pior)) pior = l.resultado, motivo = l.motivo;
    estado(pior == Resultado::concluida   ? "concluída"
           : pior == Resultado::pendente  ? "pendente"
           : pior == Resultado::cancelada ? "cancelada"
                                          : "falhou: " + motivo);
    return linhas;
}

std::string data_hora_br(sys_seconds t) {
    const std::string c = api::carimbo_local(t);  // AAAAMMDD-HHMMSS
    return c.substr(6, 2) + "/" + c.substr(4, 2) + "/" + c.substr(0, 4) + " " + c.substr(9, 2) + ":" + c.substr(11, 2);
}

}  // namespace

ResultadoLote executar_lote(Inventario& inventario, const OpcoesLote& opcoes,
                            const std::function<std::optional<std::string>(const std::string&)>& senha_de,
                            Registro& registro, const Cancelamento& cancelamento,
                            const AcompanhamentoLote& acompanhamento) {
    const std::vector<Empresa> empresas = empresas_do_lote(inventario, opcoes.empresas);
    // O DANFSe desenha com o Qt: a aplicação nasce aqui, na thread que chama, e não numa das empresas.
    if (opcoes.danfse) danfse::garantir_aplicacao_sem_tela();
    const fs::path pasta_empresas = opcoes.pasta_base / PASTA_EMPRESAS;
    fs::create_directories(pasta_empresas / "logs");
    // Um lote por vez na pasta do programa.
    api::TravaDaPasta trava(pasta_empresas);
    const sys_seconds agora = opcoes.agora();
    ResultadoLote resultado;
    // Um arquivo por lote, mesmo com dois lotes no mesmo segundo.
    const std::string carimbo = "lote-" + api::carimbo_local(agora);
    resultado.log = pasta_empresas / "logs" / (carimbo + ".txt");
    for (int n = 2; fs::exists(resultado.log); ++n)
        resultado.log = pasta_empresas / "logs" / (carimbo + "-" + std::to_string(n) + ".txt");
    DiarioDoLote diario(registro, resultado.log);
    const Periodo& p = opcoes.periodo;
    diario.linha(texto_escritorio::inicio_do_lote(p.inicio.br(), p.fim.br(), empresas.size(),
                                                  std::clamp(opcoes.paralelas, 1, 8)));
    for (const Empresa& e : empresas)
        if (vence_em_breve(e.valido_ate, agora))
            diario.linha(texto_escritorio::certificado_vence_em_breve(e.titular, api::formatar_cnpj(e.cnpj),
                                                                      texto_validade(e.valido_ate, agora)));

    // As senhas, na thread que chama (o cofre do sistema responde só nela); cada uma é apagada depois de usada.
    std::vector<std::optional<std::string>> senhas;
    for (const Empresa& e : empresas) {
        try {
            senhas.push_back(senha_de(e.cnpj));
        } catch (const std::exception& erro) {
            diario.linha(texto_escritorio::aviso_da_empresa(nome_curto(e.titular), erro.what()));
            senhas.emplace_back();
        }
    }

    const api::AmbienteApi ambiente = api::ambiente_da_api(opcoes.cliente.url_base);
    const fs::path arquivo_acervo = opcoes.pasta_base / ambiente.arquivo;
    diario.linha(api::texto::ambiente_da_api(ambiente.nome, arquivo_acervo));
    api::OpcoesAcervo opcoes_acervo;
    opcoes_acervo.ambiente = ambiente.url;
    opcoes_acervo.espera_trava = std::chrono::minutes(2);
    opcoes_acervo.wal = true;
    api::Acervo acervo(arquivo_acervo, opcoes_acervo);
    const Contexto ctx{opcoes, cancelamento, acervo, arquivo_acervo, pasta_empresas, agora};

    std::vector<std::vector<LinhaLote>> por_empresa(empresas.size());
    std::atomic<std::size_t> proxima{0};
    std::mutex mutex_progresso;
    int concluidas = 0;
    const auto inicio = std::chrono::steady_clock::now();
    auto trabalhar = [&] {
        for (std::size_t i; (i = proxima++) < empresas.size();) {
            auto estado = [&](const std::string& texto) {
                if (acompanhamento.estado) acompanhamento.estado({i, texto});
            };
            try {
                por_empresa[i] = rodar_empresa(ctx, empresas[i], std::move(senhas[i]), diario, estado);
            } catch (const std::exception& e) {
                diario.linha(texto_escritorio::erro_da_empresa(nome_curto(empresas[i].titular), e.what()));
            }
            if (senhas[i]) apagar_senha(*senhas[i]);
            std::lock_guard trava_progresso(mutex_progresso);
            ProgressoLote pl;
            pl.concluidas = ++concluidas;
            pl.total = static_cast<int>(empresas.size());
            const auto decorrido = std::chrono::steady_clock::now() - inicio;
            pl.restante = std::chrono::duration_cast<std::chrono::seconds>(decorrido * (pl.total - pl.concluidas) /
                                                                           pl.concluidas);
            if (acompanhamento.progresso) acompanhamento.progresso(pl);
        }
    };
    const unsigned extras = static_cast<unsigned>(std::clamp(opcoes.paralelas, 1, 8)) - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < extras && t + 1 < empresas.size(); ++t) threads.emplace_back(trabalhar);
    trabalhar();
    for (auto& t : threads) t.join();
    for (auto& s : senhas)
        if (s) apagar_senha(*s);

    resultado.cancelado = cancelamento.pedido();
    for (std::size_t i = 0; i < empresas.size(); ++i) {
        Resultado pior = Resultado::concluida;
        std::string motivo;
        for (const LinhaLote& l : por_empresa[i]) {
            if (static_cast<int>(l.resultado) > static_cast<int>(pior)) pior = l.resultado, motivo = l.motivo;
            resultado.linhas.push_back(l);
        }
        if (Empresa* e = inventario.procurar(empresas[i].cnpj))
            e->ultimo_lote = std::string(nome_resultado(pior)) + " em " + data_hora_br(agora) + " (" + p.inicio.br() +
                             " a " + p.fim.br() + ")" + (motivo.empty() ? "" : ": " + motivo);
    }
    const fs::path planilha = pasta_empresas / ("resumo_lote_" + nome_do_periodo(p) + ".xlsx");
    try {
        gravar_resumo_lote(planilha, resultado.linhas);
        resultado.planilha = planilha;
    } catch (const std::exception& e) {
        diario.linha(texto_escritorio::planilha_nao_gravada(texto_utf8(planilha), e.what()));
    }
    for (const LinhaLote& l : resultado.linhas)
        if (l.resultado != Resultado::concluida)
            diario.linha("• " + api::formatar_cnpj(l.cnpj) + " " + nome_curto(l.nome) + " (" + nome_tipo_nota(l.tipo) +
                         "): " + nome_resultado(l.resultado) + (l.motivo.empty() ? "" : " — " + l.motivo));
    for (const std::string& linha : totais_do_lote(resultado.linhas)) diario.linha(linha);
    if (resultado.planilha) diario.linha(texto_escritorio::planilha_do_lote(texto_utf8(*resultado.planilha)));
    if (resultado.cancelado) diario.linha(texto_escritorio::lote_cancelado());
    diario.linha(texto_escritorio::log_do_lote(texto_utf8(resultado.log)));
    return resultado;
}

}  // namespace quorvex::escritorio
