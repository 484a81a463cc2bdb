// O que o acervo guarda de cada documento e as regras de seleção e de situação das notas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workfolder/cnpj.h"
#include "workfolder/periodo.h"
#include "workfolder/tipo_nota.h"

namespace quorvex::api {

// Campos lidos do XML de um documento (os que não se aplicam ficam vazios). CNPJ ou CPF, como vier.
struct MetadadosDocumento {
    // NFS-e
    std::string cnpj_emitente;       // infNFSe/emit/CNPJ (quem emitiu, conforme tpEmit)
    std::string cnpj_prestador;      // infDPS/prest/CNPJ
    std::string cnpj_tomador;        // infDPS/toma/CNPJ
    std::string cnpj_intermediario;  // infDPS/interm/CNPJ
    std::string tipo_emitente;       // infDPS/tpEmit: 1 prestador, 2 tomador, 3 intermediário
    std::string data_emissao;        // data de infNFSe/dhProc como escrita ("AAAA-MM-DD"), sem conversão de fuso
    std::string competencia;         // infDPS/dCompet ("AAAA-MM-DD")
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
    std::string cnpj_prestador, cnpj_tomador, cnpj_intermediario;
    std::string data_emissao, competencia;  // "AAAA-MM-DD"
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
    std::string competencia;  // "MM/AAAA" (ou o texto de competência não identificada)
};

struct Selecao {
    std::vector<NotaSelecionada> notas;
    // Notas do período em que a empresa aparece só como intermediária: contadas, fora das duas listas.
    int so_intermediario = 0;
    // Notas do acervo em que a empresa não aparece (nem prestadora, nem tomadora, nem intermediária).
    int de_outros = 0;
    int total_no_acervo = 0;
};

// Emitidas: a empresa é a prestadora (infDPS/prest), quem quer que tenha emitido a nota; recebidas: a tomadora
// (infDPS/toma). A data que o período filtra vem do critério: emissão (dhProc) ou competência (dCompet). Em ordem
// dessa data e do NSU; a mesma chave distribuída duas vezes vira uma nota só.
Selecao selecionar_notas(const std::vector<NotaArquivada>& notas, const std::vector<EventoArquivado>& eventos,
                         const Inscricao& cnpj, TipoNota tipo, const Periodo& periodo);

// A linha do log quando uma consulta de filial só trouxe notas de outros CNPJs; vazia quando não é o caso.
std::string aviso_so_de_outros(const Inscricao& cnpj, const Selecao& selecao);

}  // namespace quorvex::api
