// Ambiente do Qt para desenhar sem tela (linha de comando, testes, CI) e as fontes do DANFSe.
#pragma once

#include <QString>

namespace quorvex::danfse::interno {

struct Fontes {
    QString rotulos;   // Liberation Sans (métricas da Arial), dos recursos do programa
    QString conteudo;  // a mesma
};

// Cria, uma vez, uma QGuiApplication (plataforma "offscreen" fora do Windows) quando o processo não tem uma, e
// carrega as fontes. Quem já tem a aplicação (a janela) a cria na thread principal antes; sem ela, a primeira
// chamada deve vir da thread principal. Lança ErroDanfse quando uma fonte falta.
const Fontes& preparar_qt();

}  // namespace quorvex::danfse::interno
