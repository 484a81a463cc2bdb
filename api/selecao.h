// O que o acervo guarda de cada documento e as regras de seleção e de situação das notas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::api {

// Campos lidos do XML de um documento (os que não se aplicam ficam vazios).
struct MetadadosDocumento {
    // NFS-e
    std::string cnpj_emitente;  // infNFSe/emit/CNPJ
    std::string cnpj_tomador;   // infDPS/toma/CNPJ
    std::string data_emissao;   // data de infDPS/dhEmi como escrita ("AAAA-MM-DD"), sem conversão de fuso
    std::string competencia;    // infDPS/dCompet como "MM/AAAA"
    // Evento (evento/infEvento/pedRegEvento/infPedReg)
    std::string chave_nota;        // chNFSe
    std::string codigo_evento;     // nome do grupo: "e101101", "e105102", ...
    std::string chave_substituta;  // chSubstituta (cancelamento por substituição)
};

// Lê os campos com o leitor seguro (sem rede, DTD ou entidades). XML malformado: ErroXml.
MetadadosDocumento ler_metadados(std::string_view xml);

struct NotaArquivada {
    std::uint64_t nsu = 0;
    std::string chave;
    std::string cnpj_emitente, cnpj_tomador, data_emissao, competencia;
};

struct EventoArquivado {
    std::uint64_t nsu = 0;
    std::string chave_nota;
    std::string codigo_evento;  // do XML
    std::string tipo_evento;    // TipoEvento da API (usado quando o XML não trouxe o grupo)
};

enum class EfeitoEvento { nenhum, cancelamento, substituicao };
EfeitoEvento efeito_do_evento(const EventoArquivado& evento);

inline constexpr const char* SITUACAO_GERADA = "NFS-e Gerada";
inline constexpr const char* SITUACAO_CANCELADA = "NFS-e Cancelada";
inline constexpr const char* SITUACAO_SUBSTITUIDA = "NFS-e Substituída";

// Situação da nota pelos eventos que a citam; a substituição prevalece sobre o cancelamento simples.
std::string situacao_da_nota(const std::string& chave, const std::vector<EventoArquivado>& eventos);

struct NotaSelecionada {
    std::uint64_t nsu = 0;
    std::string chave;
    std::string situacao;
    std::string competencia;
};

// "dd/mm/aaaa" -> "aaaa-mm-dd" (dia existente no calendário); nullopt quando inválida.
std::optional<std::string> data_iso(const std::string& data_brasileira);

// Notas em que o CNPJ é o emitente ("emitidas") ou o tomador ("recebidas") com data de emissão no período
// (inicio_iso e fim_iso inclusivos, "aaaa-mm-dd"), em ordem de emissão e NSU. tipo_nota desconhecido:
// std::invalid_argument.
std::vector<NotaSelecionada> selecionar_notas(const std::vector<NotaArquivada>& notas,
                                              const std::vector<EventoArquivado>& eventos, const std::string& cnpj,
                                              const std::string& tipo_nota, const std::string& inicio_iso,
                                              const std::string& fim_iso);

}  // namespace quorvex::api
