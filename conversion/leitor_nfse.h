// A leitura de um documento NFS-e (leiaute nacional 1.00 ou 1.01): uma passada em fluxo dá a NotaNfse, de onde
// saem a linha da planilha (DadosNfse) e o DANFSe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/dados_nfse.h"
#include "conversion/nota_nfse.h"
#include "workfolder/registro.h"

namespace quorvex {

// Namespace do leiaute nacional da NFS-e: os elementos são procurados por ele, qualquer que seja o prefixo.
inline constexpr const char* NAMESPACE_NFSE = "http://www.sped.fazenda.gov.br/nfse";

// O que a leitura de um documento deu: a nota, ou o motivo de não haver nota. eh_nfse diz se o documento trouxe um
// infNFSe do leiaute nacional (um XML qualquer bem formado também dá nota, com os campos vazios); nfse_na_raiz, se
// a raiz é a NFSe com o infNFSe como filho, o documento que o DANFSe desenha.
struct LeituraNfse {
    std::optional<NotaNfse> nota;
    std::string arquivo;  // o nome que vai para a coluna arquivo
    std::string motivo;
    bool eh_nfse = false;
    bool nfse_na_raiz = false;

    // A linha da planilha desta nota (nada quando não houve nota).
    std::optional<DadosNfse> dados() const;
};

// A linha da planilha de uma nota: os códigos que a planilha mostra por extenso vão pelas tabelas oficiais, na
// versão do leiaute da nota; os valores viram números.
DadosNfse linha_da_nota(const NotaNfse& nota, std::string arquivo);

// Leituras já feitas numa execução, pelo nome do arquivo na pasta: a etapa seguinte (a planilha depois do DANFSe)
// não relê o documento.
using LeiturasDaPasta = std::map<std::filesystem::path, LeituraNfse>;

// Lê os bytes de um documento; nome vai para o campo arquivo. Nunca lança.
LeituraNfse ler_nfse(std::string_view xml, std::string nome);

// Quantos documentos o processo já leu com ler_nfse: os testes conferem por ele que a planilha e o DANFSe de uma
// execução saem de uma leitura só de cada nota.
std::uint64_t notas_lidas_no_processo();

// Lê o arquivo (comum, até 50 MB) e o documento dele. Nunca lança.
LeituraNfse ler_nfse_de_arquivo(const std::filesystem::path& arquivo_xml);

// Lê da memória (a fonte API monta a planilha sem gravar arquivos). situacao e competencia valem quando não vazias;
// vazias, vale o que o próprio documento anotado trouxer. Na falha, "Erro ao processar {nome}: {motivo}" vai para
// registro.console e nada é devolvido.
std::optional<DadosNfse> ler_nfse_de_memoria(std::string_view xml, const std::string& nome, std::string situacao,
                                             std::string competencia, Registro& registro);

}  // namespace quorvex
