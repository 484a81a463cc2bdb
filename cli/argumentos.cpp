#include "cli/argumentos.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli/uso.h"
#include "workfolder/path_helper.h"

namespace quorvex::cli {

namespace {

template <typename Lista>
auto achar(const Lista& lista, const std::string& opcao) {
    return std::find_if(lista.begin(), lista.end(), [&](const auto& o) { return o.first == opcao; });
}

bool e_opcao(const std::string& a) {
    return a.size() > 2 && a.compare(0, 2, "--") == 0;
}

}  // namespace

void ler_opcoes(const std::vector<std::string>& args, const TabelaOpcoes& tabela) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& opcao = args[i];
        const bool tem_valor = i + 1 < args.size();
        if (const auto d = achar(tabela.com_valor, opcao); d != tabela.com_valor.end()) {
            if (!tem_valor) throw ErroUso("A opção " + opcao + " precisa de um valor.");
            *d->second = args[++i];
        } else if (const auto r = achar(tabela.repetidas, opcao); r != tabela.repetidas.end()) {
            if (!tem_valor) throw ErroUso("A opção " + opcao + " precisa de um valor.");
            r->second->push_back(args[++i]);
        } else if (const auto l = achar(tabela.com_lista, opcao); l != tabela.com_lista.end()) {
            const std::size_t antes = l->second->size();
            while (i + 1 < args.size() && !e_opcao(args[i + 1])) l->second->push_back(args[++i]);
            if (l->second->size() == antes) throw ErroUso("A opção " + opcao + " precisa de um valor.");
        } else if (const auto s = achar(tabela.sinais, opcao); s != tabela.sinais.end()) {
            *s->second = true;
        } else {
            throw ErroUso("Opção desconhecida: " + opcao);
        }
    }
}

void registrar_escolhas(TabelaOpcoes& tabela, EscolhasExecucao& e, bool com_criterio) {
    tabela.com_valor.insert(tabela.com_valor.end(), {{"--tipo", &e.tipo}, {"--inicio", &e.inicio}, {"--fim", &e.fim}});
    if (com_criterio) tabela.com_valor.push_back({"--periodo-por", &e.periodo_por});
    tabela.sinais.insert(tabela.sinais.end(), {{"--apenas-xml", &e.apenas_xml}, {"--danfse", &e.danfse}});
}

PedidoExecucao montar_pedido(const EscolhasExecucao& e) {
    const auto tipo = ler_tipo_nota(e.tipo);
    if (!tipo) throw ErroUso("Tipo de nota inválido: '" + e.tipo + "' (use emitidas ou recebidas).");
    const auto criterio = ler_criterio_periodo(e.periodo_por);
    if (!criterio) throw ErroUso("--periodo-por inválido: '" + e.periodo_por + "' (use emissao ou competencia).");
    const auto periodo = Periodo::interpretar(e.inicio, e.fim, *criterio);
    if (!periodo) throw ErroUso(periodo.motivo());
    return PedidoExecucao{*periodo, *tipo, e.apenas_xml, get_base_dir(), e.danfse};
}

double ler_escala(const std::string& texto, const std::string& opcao) {
    double escala = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), escala);
    if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size() || !std::isfinite(escala) ||
        escala < 0)
        throw ErroUso("Valor inválido para " + opcao + ": '" + texto + "' (use um número maior ou igual a 0).");
    return escala;
}

}  // namespace quorvex::cli
