// Leitura de um documento NFS-e (leiaute nacional 1.00 ou 1.01) para o registro DadosNfse.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/dados_nfse.h"
#include "workfolder/registro.h"

namespace quorvex {

// Namespace do leiaute nacional da NFS-e: os elementos são procurados por ele, qualquer que seja o prefixo.
inline constexpr const char* NAMESPACE_NFSE = "http://www.sped.fazenda.gov.br/nfse";

// O que a leitura de um documento deu: o registro, ou o motivo de não haver registro. eh_nfse diz se o documento
// trouxe um infNFSe do leiaute nacional (um XML qualquer bem formado também dá registro, com os campos vazios).
struct LeituraNfse {
    std::optional<DadosNfse> dados;
    std::string motivo;
    bool eh_nfse = false;
};

// Lê os bytes de um documento; nome vai para o campo arquivo. Nunca lança.
LeituraNfse ler_nfse(std::string_view xml, std::string nome);

// Lê o arquivo (comum, até 50 MB) e o documento dele. Nunca lança.
LeituraNfse ler_nfse_de_arquivo(const std::filesystem::path& arquivo_xml);

// Lê da memória (a fonte API monta a planilha sem gravar arquivos). situacao e competencia valem quando não vazias;
// vazias, vale o que o próprio documento anotado trouxer. Na falha, "Erro ao processar {nome}: {motivo}" vai para
// registro.console e nada é devolvido.
std::optional<DadosNfse> ler_nfse_de_memoria(std::string_view xml, const std::string& nome, std::string situacao,
                                             std::string competencia, Registro& registro);

}  // namespace quorvex
