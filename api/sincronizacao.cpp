#include "api/sincronizacao.h"

#include <algorithm>
#include <string>
#include <vector>

#include "api/compactacao.h"
#include "api/selecao.h"

namespace quorvex::api {

namespace {

std::string intervalo(std::uint64_t de, std::uint64_t ate) {
    return de == ate ? "NSU " + std::to_string(de) : "NSU " + std::to_string(de) + " a " + std::to_string(ate);
}

}  // namespace

ResultadoSincronizacao sincronizar_acervo(ClienteApi& cliente, Acervo& acervo, const std::string& cnpj,
                                          Registro& registro, const Cancelamento& cancelamento) {
    ResultadoSincronizacao r;
    r.ultimo_nsu = acervo.ultimo_nsu(cnpj);
    registro.linha("\n🔄 Buscando documentos novos na API (último NSU guardado: " + std::to_string(r.ultimo_nsu) +
                   ")...");
    Progresso progresso;
    progresso.fase = Fase::pagina;
    for (;;) {
        if (cancelamento.pedido()) throw Cancelada();
        ++progresso.pagina;
        registro.progresso(progresso);
        const RespostaDFe resposta = cliente.consultar_dfe(r.ultimo_nsu, cnpj);
        ++r.paginas;
        for (const auto& alerta : resposta.alertas) registro.linha("⚠️  Alerta da API: " + alerta);

        std::vector<DocumentoArquivado> pagina;
        std::uint64_t esperado = r.ultimo_nsu + 1;
        for (const auto& d : resposta.documentos) {
            if (d.nsu > r.ultimo_nsu) {
                if (d.nsu > esperado)
                    registro.linha("⚠️  Lacuna na sequência de documentos: " + intervalo(esperado, d.nsu - 1) +
                                   " não veio da API");
                esperado = d.nsu + 1;
            }
            DocumentoArquivado a;
            a.nsu = d.nsu;
            a.chave = d.chave;
            a.tipo = d.tipo;
            a.tipo_evento = d.tipo_evento;
            a.xml_gz = d.xml_gz;
            try {
                a.metadados = ler_metadados(descompactar_gzip(d.xml_gz));
            } catch (const std::exception& e) {
                // Guardado mesmo assim: o documento não se perde e o aviso explica a ausência na planilha.
                registro.linha("⚠️  Documento NSU " + std::to_string(d.nsu) + " (" + d.tipo +
                               ") ilegível: " + e.what());
                ++r.ilegiveis;
            }
            pagina.push_back(std::move(a));
        }
        const int novos = pagina.empty() ? 0 : acervo.gravar_pagina(cnpj, pagina);
        r.novos += novos;
        if (!resposta.documentos.empty()) r.ultimo_nsu = std::max(r.ultimo_nsu, resposta.documentos.back().nsu);
        if (novos == 0) {
            registro.linha("✓ Acervo atualizado: " + std::to_string(r.novos) + " documento(s) novo(s), último NSU " +
                           std::to_string(r.ultimo_nsu));
            return r;
        }
        registro.linha("📥 Página " + std::to_string(progresso.pagina) + ": " + std::to_string(novos) +
                       " documento(s) novo(s) (" +
                       intervalo(resposta.documentos.front().nsu, resposta.documentos.back().nsu) + ")");
    }
}

}  // namespace quorvex::api
