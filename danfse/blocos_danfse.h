// As linhas de cada bloco do DANFSe (ordem, rótulos e valores formatados), separadas do desenho.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/codigos_nfse.h"
#include "conversion/nota_nfse.h"
#include "danfse/desenho_danfse.h"

namespace quorvex::danfse::interno {

// Papel da pessoa no documento: muda as células da primeira linha e a última linha do prestador.
enum class Papel { prestador, tomador, destinatario, intermediario };

// A descrição oficial do código na versão da nota; código desconhecido sai como veio, ausente como "-".
std::string descrever(const NotaNfse& d, CodigoNfse tabela, const std::string& codigo);
// A situação na página: cancelamento/substituição da anotação ou dos eventos; senão, a do cStat; sem anotação,
// "Situação não conferida".
std::string situacao_exibida(const NotaNfse& d, std::string_view situacao);

std::vector<Linha> linhas_identificacao(const NotaNfse& d, const std::string& situacao);
std::vector<Linha> linhas_pessoa(const NotaNfse& d, Papel papel);
// A nota com o prestador completado: quando ele é o emitente (tpEmit 1 ou ausente), o que falta no grupo prest da
// DPS vem do emit da NFS-e.
NotaNfse com_prestador_completo(const NotaNfse& d);
std::vector<Linha> linhas_servico(const NotaNfse& d);
std::string descricao_tributacao(const NotaNfse& d);
std::vector<Linha> linhas_issqn(const NotaNfse& d);
std::vector<Linha> linhas_federal(const NotaNfse& d);
std::vector<Linha> linhas_ibscbs(const NotaNfse& d);
std::vector<Linha> linhas_totais(const NotaNfse& d);
std::string informacoes_complementares(const NotaNfse& d);

}  // namespace quorvex::danfse::interno
