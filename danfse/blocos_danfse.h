// As linhas de cada bloco do DANFSe (ordem, rótulos e valores formatados), separadas do desenho.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/codigos_nfse.h"
#include "danfse/dados_danfse.h"
#include "danfse/desenho_danfse.h"

namespace quorvex::danfse::interno {

// Papel da pessoa no documento: muda as células da primeira linha e a última linha do prestador.
enum class Papel { prestador, tomador, destinatario, intermediario };

// A descrição oficial do código na versão da nota; código desconhecido sai como veio, ausente como "-".
std::string descrever(const DadosDanfse& d, CodigoNfse tabela, const std::string& codigo);
// A situação na página: cancelamento/substituição da anotação ou dos eventos; senão, a do cStat; sem anotação,
// "Situação não conferida".
std::string situacao_exibida(const DadosDanfse& d, std::string_view situacao);

std::vector<Linha> linhas_identificacao(const DadosDanfse& d, const std::string& situacao);
std::vector<Linha> linhas_pessoa(const DadosDanfse& d, Papel papel);
std::vector<Linha> linhas_servico(const DadosDanfse& d);
std::string descricao_tributacao(const DadosDanfse& d);
std::vector<Linha> linhas_issqn(const DadosDanfse& d);
std::vector<Linha> linhas_federal(const DadosDanfse& d);
std::vector<Linha> linhas_ibscbs(const DadosDanfse& d);
std::vector<Linha> linhas_totais(const DadosDanfse& d);
std::string informacoes_complementares(const DadosDanfse& d);

}  // namespace quorvex::danfse::interno
