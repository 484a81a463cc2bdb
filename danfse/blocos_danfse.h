// As linhas de cada bloco do DANFSe (ordem, rótulos e valores formatados), separadas do desenho.
#pragma once

#include <string>
#include <vector>

#include "danfse/dados_danfse.h"
#include "danfse/desenho_danfse.h"

namespace quorvex::danfse::interno {

// Papel da pessoa no documento: muda as células da primeira linha e a última linha do prestador.
enum class Papel { prestador, tomador, destinatario, intermediario };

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
