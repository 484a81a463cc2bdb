#include "escritorio/lote.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/ambiente_api.h"
#include "api/certificado.h"
#include "api/execucao_api.h"
#include "api/repositorio_windows.h"
#include "api/textos_api.h"
#include "api/trava_pasta.h"
#include "conversion/gravacao_com_troca.h"
#include "danfse/danfse.h"
#include "escritorio/cofre_senhas.h"
#include "escritorio/resumo_lote.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/em_paralelo.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;
using std::chrono::sys_seconds;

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

// O registro de uma empresa: cada linha com o prefixo "[Nome]". O motivo de cada linha do lote vem do relatório da
// execução, nunca do texto destas linhas.
class RegistroDaEmpresa : public Registro {
  public:
    RegistroDaEmpresa(DiarioDoLote& diario, std::string nome)
        : diario_(diario), prefixo_("[" + std::move(nome) + "] ") {}
    void linha(const std::string& texto) override {
        std::string t = texto;
        while (!t.empty() && t.front() == '\n') t.erase(0, 1);
        if (t.empty()) return;
        diario_.linha(prefixo_ + t);
    }
    void console(const std::string& texto) override { diario_.console(prefixo_ + texto); }

  private:
    DiarioDoLote& diario_;
    std::string prefixo_;
};

// Por que a execução não chegou ao fim, do tipo da falha no relatório. Sem procuração, o cliente por procuração ouve o
// que fazer; o cliente com certificado próprio, a linha da API.
std::string motivo_da_falha(const FalhaExecucao& falha, bool por_procuracao) {
    if (falha.tipo == TipoFalha::sem_procuracao && por_procuracao) return texto_escritorio::sem_procuracao();
    return falha.motivo;
}

// Por que uma execução que chegou ao fim não terminou limpa (vazio: terminou).
std::string motivo_da_pendencia(const RelatorioExecucao& r) {
    if (r.pendentes > 0) return texto_escritorio::nsus_pendentes(r.pendentes);
    if (r.notas_danificadas > 0) return texto_escritorio::notas_danificadas(r.notas_danificadas);
    if (r.conflitos > 0) return texto_escritorio::nsus_em_conflito(r.conflitos);
    if (r.linhas_com_falha > 0) return texto_escritorio::notas_com_falha(r.linhas_com_falha);
    return {};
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
    api::AcervoCompartilhado& acervo;  // o estado de cada CNPJ e a regra da uma hora, pelo api
    fs::path arquivo_acervo;
    fs::path pasta_empresas;
    sys_seconds agora;
    const std::map<std::string, fs::path>& pastas_existentes;  // pastas_existentes(pasta_empresas), no começo
};

// O estado do acervo de um CNPJ que decide o resultado de um tipo: igual ao do último lote, dentro da hora em que a
// API não é consultada, o resultado também é igual, e a pasta fica como está.
using EstadoDoAcervo = api::EstadoAcervo;

EstadoDoAcervo estado_do_acervo(api::AcervoCompartilhado& acervo, const std::string& cnpj) {
    return acervo.estado(cnpj);
}

bool dentro_da_hora(const Contexto& ctx, const std::string& cnpj) {
    return ctx.acervo.consulta_adiada(cnpj, ctx.opcoes.sincronizacao);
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
            {"rejeitadas", l.rejeitadas},
            {"em_analise_fiscal", l.em_analise_fiscal},
            {"substituidas", l.substituidas},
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
        l.retencoes = j.at("retencoes"), l.ibs = j.at("ibs"), l.cbs = j.at("cbs");
        // Marca de um lote anterior a estas contas: sem elas, zero.
        l.rejeitadas = j.value("rejeitadas", 0), l.em_analise_fiscal = j.value("em_analise_fiscal", 0);
        l.resultado = static_cast<Resultado>(j.at("resultado").get<int>());
        l.motivo = j.at("motivo");
        l.pendentes = agora.pendentes;
        l.pasta = destino;
        return l.resultado != Resultado::falhou;
    } catch (const std::exception&) {
        return false;
    }
}

// O que um tipo de uma empresa precisa além da linha: onde, com que certificado e o nome que as notas deram.
struct TipoDaEmpresa {
    const api::OpcoesApi& opcoes_api;
    fs::path pasta_periodo;
    bool por_procuracao = false;
    std::string* nome_lido = nullptr;  // o nome da inscrição na primeira nota que o traz, quando ainda não havia
};

// A execução chegou ao fim: as contas vêm do relatório (a planilha da empresa já foi feita em memória, com os XMLs
// gravados uma vez na pasta nova); a pasta nova entra no lugar da anterior.
void concluir_tipo(const Contexto& ctx, const RelatorioExecucao& relatorio, const fs::path& nova,
                   const fs::path& destino, const fs::path& marca, RegistroDaEmpresa& registro, LinhaLote& linha) {
    const TotaisNotas& t = relatorio.totais;
    linha.notas = t.notas, linha.geradas = relatorio.situacoes.geradas;
    linha.canceladas = relatorio.situacoes.canceladas, linha.substituidas = relatorio.situacoes.substituidas;
    linha.valor_valido = t.valor_valido, linha.iss = t.iss, linha.retencoes = t.retencoes, linha.ibs = t.ibs;
    linha.cbs = t.cbs, linha.rejeitadas = t.rejeitadas, linha.em_analise_fiscal = t.em_analise_fiscal;
    std::error_code ec;
    fs::remove(marca, ec);
    trocar_pasta(nova, destino);
    linha.pasta = destino;
    const bool limpa = relatorio.limpa() && linha.pendentes == 0;
    linha.resultado = limpa ? Resultado::concluida : Resultado::pendente;
    if (!limpa) linha.motivo = motivo_da_pendencia(relatorio);
    gravar_com_troca(marca, marca_do_tipo(ctx, estado_do_acervo(ctx.acervo, linha.cnpj), linha).dump());
    registro.linha(texto_escritorio::tipo_concluido(nome_tipo_nota(linha.tipo), t.notas, texto_utf8(destino)));
}

// Um CNPJ e um tipo: a execução da API numa pasta nova; o resultado só substitui a pasta anterior se a execução
// chegou ao fim.
// Dentro da hora, com o acervo do CNPJ igual ao do último lote: o resultado anterior do tipo vale e a pasta fica como
// está (uma pasta nova esquecida por uma interrupção é desfeita antes).
bool reaproveitar_tipo(const Contexto& ctx, const fs::path& pasta_periodo, RegistroDaEmpresa& registro,
                       LinhaLote& linha) {
    const std::string nome_tipo = nome_tipo_nota(linha.tipo);
    const fs::path destino = pasta_periodo / nome_tipo;
    recuperar_pasta(pasta_periodo / ("." + nome_tipo + ".nova"), destino);
    if (!reaproveitar(ctx, pasta_periodo / ("." + nome_tipo + ".lote.json"), destino, linha)) return false;
    registro.linha(texto_escritorio::nada_novo_no_acervo(nome_tipo, linha.notas));
    return true;
}

void rodar_tipo(const Contexto& ctx, const TipoDaEmpresa& tipo, RegistroDaEmpresa& registro, LinhaLote& linha) {
    const std::string nome_tipo = nome_tipo_nota(linha.tipo);
    const fs::path destino = tipo.pasta_periodo / nome_tipo;
    const fs::path nova = tipo.pasta_periodo / ("." + nome_tipo + ".nova");
    const fs::path marca = tipo.pasta_periodo / ("." + nome_tipo + ".lote.json");
    if (reaproveitar_tipo(ctx, tipo.pasta_periodo, registro, linha)) return;
    fs::create_directories(nova);
    // Do acervo para a planilha da empresa em memória; os XMLs, anotados, gravados uma vez na pasta nova.
    PedidoExecucao pedido{ctx.opcoes.periodo, linha.tipo, false, nova, ctx.opcoes.danfse};
    pedido.manter_xml = true;
    pedido.conversao_so_no_console = true;
    RelatorioExecucao relatorio;
    std::optional<std::string> erro;
    try {
        relatorio = api::executar_fonte_api(tipo.opcoes_api, pedido, registro, ctx.cancelamento);
    } catch (const std::exception& e) {
        registro.linha(texto_escritorio::erro(e.what()));
        erro = e.what();
    }
    std::error_code ec;
    fs::remove(nova / api::NOME_TRAVA, ec);
    linha.pendentes = relatorio.pendentes;
    if (tipo.nome_lido != nullptr && tipo.nome_lido->empty()) *tipo.nome_lido = relatorio.nome_da_inscricao;
    if (relatorio.cancelada || ctx.cancelamento.pedido()) {
        // Interrompida pelo cancelamento: "Cancelada", com a pasta anterior de volta no lugar.
        fs::remove_all(nova, ec);
        recuperar_pasta(nova, destino);
        linha.resultado = Resultado::cancelada;
        return;
    }
    if (erro)
        linha.motivo = *erro;
    else if (relatorio.falha)
        linha.motivo = motivo_da_falha(*relatorio.falha, tipo.por_procuracao);
    else
        return concluir_tipo(ctx, relatorio, nova, destino, marca, registro, linha);
    fs::remove_all(nova, ec);
    recuperar_pasta(nova, destino);
    linha.resultado = Resultado::falhou;
}

// As pastas que já existem na pasta das empresas, pelo CNPJ do começo do nome ("<CNPJ>" ou "<CNPJ> <nome>"; a
// primeira de cada um na ordem do diretório). Lidas uma vez por lote, não uma vez por empresa: cada CNPJ entra uma
// vez no lote, e só a empresa dele mexe na sua pasta.
std::map<std::string, fs::path> pastas_existentes(const fs::path& pasta_empresas) {
    std::map<std::string, fs::path> r;
    std::error_code ec;
    for (const auto& entrada : fs::directory_iterator(pasta_empresas, ec)) {
        if (!entrada.is_directory(ec)) continue;
        const std::string nome = texto_utf8(entrada.path().filename());
        r.emplace(nome.substr(0, nome.find(' ')), entrada.path());
    }
    return r;
}

// A pasta de um CNPJ: a que já existe para ele (o nome da empresa pode ter mudado, ou ter sido lido só depois da
// primeira vez), ou "<CNPJ> <nome curto>".
fs::path pasta_da_empresa(const Contexto& ctx, const std::string& cnpj, const std::string& titular) {
    if (const auto existente = ctx.pastas_existentes.find(cnpj); existente != ctx.pastas_existentes.end())
        return existente->second;
    return ctx.pasta_empresas / nome_da_pasta(cnpj, titular);
}

// Um cliente por procuração que entrou sem nome ganha o da primeira nota: as linhas o levam, e a pasta que só tinha o
// CNPJ passa a ter também o nome (quando nada ocupa o nome novo).
void dar_nome_as_pastas(const fs::path& pasta_empresas, const std::string& nome, std::vector<LinhaLote>& linhas) {
    for (LinhaLote& l : linhas) {
        l.nome = nome;
        const fs::path so_cnpj = pasta_empresas / l.cnpj, com_nome = pasta_empresas / nome_da_pasta(l.cnpj, nome);
        std::error_code ec;
        if (so_cnpj != com_nome && fs::is_directory(so_cnpj, ec) && !fs::exists(com_nome, ec))
            fs::rename(so_cnpj, com_nome, ec);
        // A pasta da linha, quando estava dentro da que mudou de nome.
        const fs::path dentro = l.pasta.lexically_relative(so_cnpj);
        const bool estava_dentro = !l.pasta.empty() && !dentro.empty() && *dentro.begin() != "..";
        if (estava_dentro && !fs::exists(so_cnpj, ec) && fs::is_directory(com_nome, ec)) l.pasta = com_nome / dentro;
    }
}

// O certificado do escritório, aberto uma vez por lote para os clientes por procuração; sem ele, o motivo.
struct CertificadoDoEscritorio {
    std::shared_ptr<const api::Certificado> certificado;
    std::string falha;
    std::string validade;
};

// O certificado com que uma empresa consulta: o próprio (aberto agora, com a senha) ou o do escritório. Sem ele, o
// motivo; a validade das linhas é a do arquivo que valeu.
struct CertificadoDaEmpresa {
    std::shared_ptr<const api::Certificado> certificado;
    std::string falha;
    std::optional<sys_seconds> valido_ate;
};

CertificadoDaEmpresa certificado_proprio(const Contexto& ctx, const Empresa& empresa,
                                         std::optional<std::string>& senha) {
    // Com a senha, a validade que vale é a do arquivo aberto logo abaixo (um certificado renovado no mesmo arquivo
    // roda; um vencido é recusado ali, antes de qualquer pedido); sem ela, a do inventário explica a falha.
    if (!senha && vencido(empresa.valido_ate, ctx.agora))
        return {nullptr,
                texto_escritorio::certificado_vencido_nao_enviado(texto_validade(empresa.valido_ate, ctx.agora)),
                {}};
    const api::FonteCertificado fonte = empresa.fonte();
    const bool token = fonte.tipo == api::FonteCertificado::Tipo::token;
    // Um PIN vazio num token com teclado próprio esperaria alguém digitar: o lote não espera, falha a linha.
    if (!senha || (token && senha->empty()))
        return {nullptr, token ? texto_escritorio::pin_nao_encontrado() : texto_escritorio::senha_nao_encontrada(), {}};
    try {
        auto c = std::make_shared<const api::Certificado>(api::abrir_certificado(fonte, *senha));
        // O lote não espera ninguém: uma chave do repositório do Windows que pediria o PIN numa janela é uma falha.
        api::conferir_sem_janela(*c);
        const sys_seconds ate = c->valido_ate();
        return {std::move(c), {}, ate};
    } catch (const api::ErroCertificado& e) {
        apagar_senha(*senha);
        return {nullptr, e.what(), e.valido_ate()};
    } catch (const std::exception& e) {
        apagar_senha(*senha);
        return {nullptr, e.what(), {}};
    }
}

struct ResultadoEmpresa {
    std::vector<LinhaLote> linhas;
    std::string nome_lido;  // de um cliente por procuração que ainda não tinha nome
};

// As linhas de uma empresa: para cada CNPJ (matriz e filiais), as emitidas e as recebidas.
std::vector<LinhaLote> linhas_da_empresa(const Empresa& empresa, const std::string& validade) {
    std::vector<std::string> cnpjs{empresa.cnpj};
    cnpjs.insert(cnpjs.end(), empresa.filiais.begin(), empresa.filiais.end());
    std::vector<LinhaLote> linhas;
    for (const std::string& cnpj : cnpjs)
        for (const TipoNota tipo : {TipoNota::emitidas, TipoNota::recebidas}) {
            LinhaLote l;
            l.cnpj = cnpj, l.nome = empresa.titular, l.tipo = tipo, l.validade = validade;
            linhas.push_back(std::move(l));
        }
    return linhas;
}

// O estado final de uma empresa para a tabela da janela: o da pior linha.
void estado_final(const std::vector<LinhaLote>& linhas, const std::function<void(const std::string&)>& estado) {
    Resultado pior = Resultado::concluida;
    std::string motivo;
    for (const LinhaLote& l : linhas)
        if (static_cast<int>(l.resultado) > static_cast<int>(pior)) pior = l.resultado, motivo = l.motivo;
    estado(pior == Resultado::concluida   ? "concluída"
           : pior == Resultado::pendente  ? "pendente"
           : pior == Resultado::cancelada ? "cancelada"
                                          : "falhou: " + motivo);
}

api::OpcoesApi opcoes_da_api(const Contexto& ctx, std::shared_ptr<const api::Certificado> certificado) {
    api::OpcoesApi o;
    o.certificado = std::move(certificado);
    o.cliente = ctx.opcoes.cliente;
    o.sincronizacao = ctx.opcoes.sincronizacao;
    o.acervo.espera_trava = std::chrono::minutes(2);
    o.acervo.wal = true;
    o.acervo.conferir = false;  // conferido uma vez no começo do lote
    o.arquivo_acervo = ctx.arquivo_acervo;
    return o;
}

// As linhas que ainda não terminaram, com o certificado aberto: para cada CNPJ, as emitidas e, da mesma sincronização,
// as recebidas.
void rodar_linhas(const Contexto& ctx, const Empresa& empresa, const api::OpcoesApi& base,
                  const std::vector<fs::path>& pastas, const std::vector<bool>& feitas, RegistroDaEmpresa& registro,
                  ResultadoEmpresa& r, const std::function<void(const std::string&)>& estado) {
    api::OpcoesApi opcoes_api = base;
    int notas = 0;
    for (std::size_t i = 0; i < r.linhas.size(); ++i) {
        LinhaLote& l = r.linhas[i];
        if (feitas[i]) {
            notas += l.notas;
            continue;
        }
        // Falhou a primeira consulta do CNPJ: a segunda daria a mesma falha (e as mesmas esperas).
        if (l.tipo == TipoNota::recebidas && r.linhas[i - 1].resultado == Resultado::falhou) {
            const LinhaLote& antes = r.linhas[i - 1];
            l.resultado = Resultado::falhou, l.motivo = antes.motivo, l.pendentes = antes.pendentes;
            continue;
        }
        // Cancelado antes deste tipo começar: nada é pedido nem criado.
        if (ctx.cancelamento.pedido()) {
            l.resultado = Resultado::cancelada;
            continue;
        }
        opcoes_api.cnpj = l.cnpj;
        const TipoDaEmpresa tipo{opcoes_api, pastas[i], empresa.por_procuracao(),
                                 empresa.titular.empty() ? &r.nome_lido : nullptr};
        try {
            fs::create_directories(tipo.pasta_periodo);
            rodar_tipo(ctx, tipo, registro, l);
        } catch (const std::exception& e) {
            registro.linha(texto_escritorio::erro(e.what()));
            l.resultado = Resultado::falhou, l.motivo = e.what();
        }
        // Uma falha não deixa pastas vazias (a do período e a da empresa); remove só apaga pasta vazia.
        std::error_code ec;
        fs::remove(tipo.pasta_periodo, ec);
        fs::remove(tipo.pasta_periodo.parent_path(), ec);
        notas += l.notas;
        estado(std::to_string(notas) + " notas");
    }
}

// Uma empresa inteira: o que não mudou desde o último lote fica como estava, sem abrir o certificado; o resto, com o
// certificado aberto uma vez (o próprio, ou o do escritório para o cliente por procuração).
ResultadoEmpresa rodar_empresa(const Contexto& ctx, const Empresa& empresa, std::optional<std::string> senha,
                               const CertificadoDoEscritorio& escritorio, DiarioDoLote& diario,
                               const std::function<void(const std::string&)>& estado) {
    // A senha é apagada em qualquer saída (vencido, cancelado), não só depois de abrir o certificado.
    struct ApagaSenha {
        std::optional<std::string>& senha;
        ~ApagaSenha() {
            if (senha) apagar_senha(*senha);
        }
    } apaga{senha};
    const std::string nome = nome_curto(empresa.titular);
    RegistroDaEmpresa registro(diario, nome.empty() ? api::formatar_inscricao(empresa.cnpj) : nome);
    ResultadoEmpresa r;
    r.linhas = linhas_da_empresa(
        empresa, empresa.por_procuracao() ? escritorio.validade : texto_validade(empresa.valido_ate, ctx.agora));
    if (ctx.cancelamento.pedido()) {
        for (LinhaLote& l : r.linhas) l.resultado = Resultado::cancelada;
        estado("cancelada");
        return r;
    }
    estado("consultando");
    std::vector<fs::path> pastas;
    for (const LinhaLote& l : r.linhas)
        pastas.push_back(pasta_da_empresa(ctx, l.cnpj, empresa.titular) / nome_do_periodo(ctx.opcoes.periodo));
    // Dentro da hora, com o acervo igual ao do último lote, nada é pedido à API e o certificado nem é aberto (o de um
    // vencido é, para a linha dizer por quê).
    std::vector<bool> feitas(r.linhas.size(), false);
    if (empresa.por_procuracao() || !vencido(empresa.valido_ate, ctx.agora))
        for (std::size_t i = 0; i < r.linhas.size(); ++i)
            feitas[i] = reaproveitar_tipo(ctx, pastas[i], registro, r.linhas[i]);
    if (std::find(feitas.begin(), feitas.end(), false) == feitas.end()) {
        estado_final(r.linhas, estado);
        return r;
    }

    CertificadoDaEmpresa cert{escritorio.certificado, escritorio.falha, {}};
    if (!empresa.por_procuracao()) cert = certificado_proprio(ctx, empresa, senha);
    // A validade das linhas é a do arquivo aberto agora: ele pode ter sido trocado depois de a empresa entrar no
    // inventário.
    if (cert.valido_ate)
        for (LinhaLote& l : r.linhas) l.validade = texto_validade(*cert.valido_ate, ctx.agora);
    if (!cert.certificado) {
        registro.linha(texto_escritorio::erro(cert.falha));
        for (std::size_t i = 0; i < r.linhas.size(); ++i)
            if (!feitas[i]) r.linhas[i].resultado = Resultado::falhou, r.linhas[i].motivo = cert.falha;
        estado_final(r.linhas, estado);
        return r;
    }
    rodar_linhas(ctx, empresa, opcoes_da_api(ctx, cert.certificado), pastas, feitas, registro, r, estado);
    if (!r.nome_lido.empty()) dar_nome_as_pastas(ctx.pasta_empresas, r.nome_lido, r.linhas);
    estado_final(r.linhas, estado);
    return r;
}

// O certificado do escritório, com a senha do cofre (na thread que chama), para os clientes por procuração.
CertificadoDoEscritorio abrir_certificado_do_escritorio(
    const Inventario& inventario, const std::function<std::optional<std::string>(const std::string&)>& senha_de,
    sys_seconds agora) {
    CertificadoDoEscritorio r;
    const auto& registro = inventario.escritorio();
    if (!registro) {
        r.falha = texto_escritorio::sem_certificado_do_escritorio();
        return r;
    }
    r.validade = texto_validade(registro->valido_ate, agora);
    const api::FonteCertificado fonte = registro->fonte();
    const bool token = fonte.tipo == api::FonteCertificado::Tipo::token;
    std::optional<std::string> senha;
    try {
        // O repositório do Windows não pede segredo: o Windows cuida da chave.
        senha = fonte.pede_segredo() ? senha_de(CHAVE_COFRE_ESCRITORIO) : std::string();
    } catch (const std::exception& e) {
        r.falha = texto_escritorio::certificado_do_escritorio_recusado(e.what());
        return r;
    }
    if (!senha || (token && senha->empty())) {
        r.falha = token ? texto_escritorio::pin_do_escritorio_nao_encontrado()
                        : texto_escritorio::senha_do_escritorio_nao_encontrada();
        return r;
    }
    try {
        r.certificado = std::make_shared<const api::Certificado>(api::abrir_certificado(fonte, *senha));
        api::conferir_sem_janela(*r.certificado);
        r.validade = texto_validade(r.certificado->valido_ate(), agora);
    } catch (const api::ErroCertificado& e) {
        if (e.valido_ate()) r.validade = texto_validade(*e.valido_ate(), agora);
        r.falha = texto_escritorio::certificado_do_escritorio_recusado(e.what());
    } catch (const std::exception& e) {
        r.falha = texto_escritorio::certificado_do_escritorio_recusado(e.what());
    }
    apagar_senha(*senha);
    return r;
}

}  // namespace

namespace {

// O arquivo do log deste lote (um por lote, mesmo com dois lotes no mesmo segundo).
fs::path arquivo_do_log(const fs::path& pasta_empresas, sys_seconds agora) {
    const std::string carimbo = "lote-" + api::carimbo_de_arquivo(agora);
    fs::path log = pasta_empresas / "logs" / (carimbo + ".txt");
    for (int n = 2; fs::exists(log); ++n) log = pasta_empresas / "logs" / (carimbo + "-" + std::to_string(n) + ".txt");
    return log;
}

// Os certificados que vencem em até 30 dias (ou já venceram), o do escritório primeiro.
void avisar_vencimentos(DiarioDoLote& diario, const Inventario& inventario, const std::vector<Empresa>& empresas,
                        sys_seconds agora) {
    if (const auto& c = inventario.escritorio(); c && vence_em_breve(c->valido_ate, agora))
        diario.linha(texto_escritorio::certificado_vence_em_breve(c->titular, api::formatar_inscricao(c->inscricao),
                                                                  texto_validade(c->valido_ate, agora)));
    for (const Empresa& e : empresas)
        if (!e.por_procuracao() && vence_em_breve(e.valido_ate, agora))
            diario.linha(texto_escritorio::certificado_vence_em_breve(e.titular, api::formatar_cnpj(e.cnpj),
                                                                      texto_validade(e.valido_ate, agora)));
}

// O último lote de cada empresa no inventário, como dado (o texto sai na hora de mostrar), e o nome que as notas
// deram a um cliente por procuração sem nome.
void registrar_no_inventario(Inventario& inventario, const std::vector<Empresa>& empresas,
                             const std::vector<ResultadoEmpresa>& por_empresa, const Periodo& p, sys_seconds agora,
                             ResultadoLote& resultado) {
    for (std::size_t i = 0; i < empresas.size(); ++i) {
        UltimoLote u;
        u.resultado = Resultado::concluida, u.quando = agora, u.inicio = p.inicio.br(), u.fim = p.fim.br();
        for (const LinhaLote& l : por_empresa[i].linhas) {
            if (static_cast<int>(l.resultado) > static_cast<int>(*u.resultado))
                u.resultado = l.resultado, u.motivo = l.motivo;
            resultado.linhas.push_back(l);
        }
        if (Empresa* e = inventario.procurar(empresas[i].cnpj)) {
            e->ultimo_lote = u;
            if (e->titular.empty()) e->titular = por_empresa[i].nome_lido;
        }
    }
}

// O fim do lote: a planilha, a linha de cada CNPJ que não concluiu e os totais.
void fechar_lote(DiarioDoLote& diario, const fs::path& pasta_empresas, const Periodo& p, ResultadoLote& resultado) {
    const fs::path planilha = pasta_empresas / ("resumo_lote_" + nome_do_periodo(p) + ".xlsx");
    try {
        gravar_resumo_lote(planilha, resultado.linhas);
        resultado.planilha = planilha;
    } catch (const std::exception& e) {
        diario.linha(texto_escritorio::planilha_nao_gravada(texto_utf8(planilha), e.what()));
    }
    for (const LinhaLote& l : resultado.linhas)
        if (l.resultado != Resultado::concluida)
            diario.linha(texto_escritorio::linha_nao_concluida(api::formatar_inscricao(l.cnpj), nome_curto(l.nome),
                                                               nome_tipo_nota(l.tipo), nome_resultado(l.resultado),
                                                               l.motivo));
    for (const std::string& linha : totais_do_lote(resultado.linhas)) diario.linha(linha);
    if (resultado.planilha) diario.linha(texto_escritorio::planilha_do_lote(texto_utf8(*resultado.planilha)));
    if (resultado.cancelado) diario.linha(texto_escritorio::lote_cancelado());
    diario.linha(texto_escritorio::log_do_lote(texto_utf8(resultado.log)));
}

}  // namespace

ResultadoLote executar_lote(Inventario& inventario, const OpcoesLote& opcoes,
                            const std::function<std::optional<std::string>(const std::string&)>& senha_de,
                            Registro& registro, const Cancelamento& cancelamento,
                            const AcompanhamentoLote& acompanhamento) {
    const std::vector<Empresa> empresas = empresas_do_lote(inventario, opcoes.empresas);
    // O TLS do processo pelo inventário, antes de qualquer conexão (as empresas rodam em paralelo).
    std::vector<api::FonteCertificado> fontes;
    for (const Empresa& e : empresas)
        if (!e.por_procuracao()) fontes.push_back(e.fonte());
    if (inventario.escritorio()) fontes.push_back(inventario.escritorio()->fonte());
    api::preparar_tls_para(fontes);
    // O DANFSe desenha com o Qt: a aplicação nasce aqui, na thread que chama, e não numa das empresas.
    if (opcoes.danfse) danfse::garantir_aplicacao_sem_tela();
    const fs::path pasta_empresas = opcoes.pasta_base / PASTA_EMPRESAS;
    fs::create_directories(pasta_empresas / "logs");
    // Um lote por vez na pasta do programa.
    api::TravaDaPasta trava(pasta_empresas);
    const sys_seconds agora = opcoes.agora();
    const int por_vez = std::clamp(opcoes.paralelas, 1, 8);
    ResultadoLote resultado;
    resultado.log = arquivo_do_log(pasta_empresas, agora);
    DiarioDoLote diario(registro, resultado.log);
    const Periodo& p = opcoes.periodo;
    diario.linha(texto_escritorio::inicio_do_lote(p.inicio.br(), p.fim.br(), empresas.size(), por_vez));
    avisar_vencimentos(diario, inventario, empresas, agora);

    // As senhas, na thread que chama (o cofre do sistema responde só nela); cada uma é apagada depois de usada. Os
    // clientes por procuração usam o certificado do escritório, aberto uma vez.
    std::vector<std::optional<std::string>> senhas;
    for (const Empresa& e : empresas) {
        try {
            senhas.push_back(e.por_procuracao()          ? std::nullopt
                             : !e.fonte().pede_segredo() ? std::optional<std::string>(std::string())
                                                         : senha_de(e.cnpj));
        } catch (const std::exception& erro) {
            diario.linha(texto_escritorio::aviso_da_empresa(nome_curto(e.titular), erro.what()));
            senhas.emplace_back();
        }
    }
    CertificadoDoEscritorio escritorio;
    if (std::any_of(empresas.begin(), empresas.end(), [](const Empresa& e) { return e.por_procuracao(); }))
        escritorio = abrir_certificado_do_escritorio(inventario, senha_de, agora);

    const api::AmbienteApi ambiente = api::ambiente_da_api(opcoes.cliente.url_base);
    const fs::path arquivo_acervo = opcoes.pasta_base / ambiente.arquivo;
    diario.linha(api::texto::ambiente_da_api(ambiente.nome, arquivo_acervo));
    api::AcervoCompartilhado acervo(arquivo_acervo, opcoes.cliente.url_base);
    const auto pastas = pastas_existentes(pasta_empresas);
    const Contexto ctx{opcoes, cancelamento, acervo, arquivo_acervo, pasta_empresas, agora, pastas};

    std::vector<ResultadoEmpresa> por_empresa(empresas.size());
    std::mutex mutex_progresso;
    int concluidas = 0;
    const auto inicio = std::chrono::steady_clock::now();
    auto rodar = [&](std::size_t i) {
        auto estado = [&](const std::string& texto) {
            if (acompanhamento.estado) acompanhamento.estado({i, texto});
        };
        try {
            por_empresa[i] = rodar_empresa(ctx, empresas[i], std::move(senhas[i]), escritorio, diario, estado);
        } catch (const std::exception& e) {
            diario.linha(texto_escritorio::erro_da_empresa(nome_curto(empresas[i].titular), e.what()));
        }
        if (senhas[i]) apagar_senha(*senhas[i]);
        std::lock_guard trava_progresso(mutex_progresso);
        ProgressoLote pl;
        pl.concluidas = ++concluidas;
        pl.total = static_cast<int>(empresas.size());
        const auto decorrido = std::chrono::steady_clock::now() - inicio;
        pl.restante =
            std::chrono::duration_cast<std::chrono::seconds>(decorrido * (pl.total - pl.concluidas) / pl.concluidas);
        if (acompanhamento.progresso) acompanhamento.progresso(pl);
    };
    // Uma empresa já paga as threads (quase todo o tempo dela é espera da API).
    em_paralelo(empresas.size(), rodar, static_cast<unsigned>(por_vez - 1), 1);
    for (auto& s : senhas)
        if (s) apagar_senha(*s);

    resultado.cancelado = cancelamento.pedido();
    registrar_no_inventario(inventario, empresas, por_empresa, p, agora, resultado);
    fechar_lote(diario, pasta_empresas, p, resultado);
    return resultado;
}

}  // namespace quorvex::escritorio
