// O que o acervo guarda de cada documento e as regras de seleção e de situação das notas.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/eventos_da_nota.h"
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
    // infEvento/dhProc (registro do evento); sem ele, infPedReg/dhEvento. Como escrito, com o fuso.
    std::string data_evento;
    std::string motivo_codigo, motivo_texto;  // infRej/cMotivo e infRej/xMotivo (rejeições)
    std::string evento_bloqueado;             // e305102/codEvento: o evento que o bloqueio por ofício atinge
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
    std::string data_evento;    // dhProc do evento (ou dhEvento), com o fuso
    std::string motivo_codigo, motivo_texto, evento_bloqueado;
};

// O efeito de cada evento distribuído. nenhum: código que a tabela não conhece; sem_efeito: evento conhecido que
// não muda nada na nota (fica no acervo e é citado no log).
enum class EfeitoEvento {
    nenhum,
    sem_efeito,
    cancelamento,
    substituicao,
    analise_solicitada,
    analise_deferida,
    analise_indeferida,
    confirmacao,
    confirmacao_tacita,
    rejeicao,
    anulacao_rejeicao,
    bloqueio,
    desbloqueio,
};
enum class AutorEvento { nenhum, prestador, tomador, intermediario };

// Uma linha da tabela de eventos: o grupo do XML (infPedReg/eXXXXXX) e o TipoEvento da API que lhe corresponde.
struct RegraEvento {
    std::string_view codigo;       // vazio: o evento só existe no TipoEvento da API
    std::string_view tipo_evento;  // vazio: o evento só existe no XML
    std::string_view descricao;    // xs:documentation do grupo
    EfeitoEvento efeito;
    AutorEvento autor = AutorEvento::nenhum;
};
// A regra do evento: pelo grupo do XML; só sem ele, pelo TipoEvento. nullptr quando nenhum dos dois é conhecido.
const RegraEvento* regra_do_evento(const EventoArquivado& evento);
EfeitoEvento efeito_do_evento(const EventoArquivado& evento);
// Como o evento é citado no log quando não tem efeito: o código do grupo, ou o TipoEvento.
std::string nome_do_evento(const EventoArquivado& evento);

inline constexpr const char* SITUACAO_GERADA = "NFS-e Gerada";
inline constexpr const char* SITUACAO_CANCELADA = "NFS-e Cancelada";
inline constexpr const char* SITUACAO_SUBSTITUIDA = "NFS-e Substituída";

// Situação da nota pelos eventos que a citam; a substituição prevalece sobre o cancelamento simples.
std::string situacao_da_nota(const std::string& chave, const std::vector<EventoArquivado>& eventos);

// O que os outros eventos dizem da nota: em cada espécie (manifestação, análise fiscal, bloqueio) vale o último
// evento pela data (dhProc; empate ou data ilegível: o NSU maior). sem_efeito recebe o nome de cada evento da nota
// que não muda nada (conhecido sem efeito ou desconhecido), quando dado.
EventosDaNota eventos_da_nota(const std::string& chave, const std::vector<EventoArquivado>& eventos,
                              std::vector<std::string>* sem_efeito = nullptr);

struct NotaSelecionada {
    std::uint64_t nsu = 0;
    std::string chave;
    std::string situacao;
    std::string competencia;  // "MM/AAAA" (ou o texto de competência não identificada)
    EventosDaNota eventos;
};

struct Selecao {
    std::vector<NotaSelecionada> notas;
    // Notas do período em que a empresa aparece só como intermediária: contadas, fora das duas listas.
    int so_intermediario = 0;
    // Notas do acervo em que a empresa não aparece (nem prestadora, nem tomadora, nem intermediária).
    int de_outros = 0;
    int total_no_acervo = 0;
    // Eventos das notas selecionadas que não mudam nada, por nome (código ou TipoEvento), com quantos são.
    std::map<std::string, int> eventos_sem_efeito;
};

// Emitidas: a empresa é a prestadora (infDPS/prest), quem quer que tenha emitido a nota; recebidas: a tomadora
// (infDPS/toma). A data que o período filtra vem do critério: emissão (dhProc) ou competência (dCompet). Em ordem
// dessa data e do NSU; a mesma chave distribuída duas vezes vira uma nota só.
Selecao selecionar_notas(const std::vector<NotaArquivada>& notas, const std::vector<EventoArquivado>& eventos,
                         const Inscricao& cnpj, TipoNota tipo, const Periodo& periodo);

// A linha do log quando uma consulta de filial só trouxe notas de outros CNPJs; vazia quando não é o caso.
std::string aviso_so_de_outros(const Inscricao& cnpj, const Selecao& selecao);

}  // namespace quorvex::api
