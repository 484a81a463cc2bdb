// API de distribuição de documentos simulada: servidor HTTPS local (127.0.0.1) com TLS mútuo, que verifica o
// certificado do cliente contra a AC de teste e responde GET /contribuintes/DFe/{NSU} como a API Nacional.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/api/certificados_teste.h"
#include "tests/portal/gerador_nfse.h"

namespace quorvex::teste {

struct DocumentoSimulado {
    std::uint64_t nsu = 0;
    std::string chave;
    std::string tipo;         // NFSE | EVENTO
    std::string tipo_evento;  // vazio = null
    std::string xml;
};

struct CenarioApi {
    std::vector<DocumentoSimulado> documentos;  // em ordem de NSU; lacunas permitidas
    int por_pagina = 50;
    bool nsu_inclusivo = false;  // /DFe/{n} devolve a partir de n (true) ou depois de n (false)
    int latencia_ms = 0;         // acrescentada a toda resposta
    // Interruptores pelo número da requisição (1, 2, ...; 0 = desligado).
    int requisicao_429 = 0;
    std::string retry_after = "1";  // vazio = sem o cabeçalho
    int requisicao_500 = 0;
    int quantas_500 = 1;  // respostas 500 seguidas a partir de requisicao_500
    int requisicao_lenta = 0;
    int atraso_lento_ms = 2000;
    bool rejeicao = false;            // toda consulta: REJEICAO (E1235)
    bool rejeicao_sem_erros = false;  // toda consulta: REJEICAO com a lista de erros vazia

    // Faltas, cada uma um interruptor (os testes ponta a ponta têm um caso para cada).
    std::set<std::uint64_t> base64_invalido;  // ArquivoXml destes NSUs não é base64
    std::set<std::uint64_t> gzip_invalido;    // ArquivoXml é base64 de bytes que não são gzip
    bool defeito_tambem_avulso = false;       // os dois defeitos acima também na consulta de um NSU (lote=false)
    std::set<std::uint64_t> fora_do_lote;     // somem do lote (lacuna); a consulta do NSU os entrega
    std::set<std::uint64_t> inexistentes;     // somem do lote e também da consulta do NSU (404)
    int requisicao_json_malformado = 0;       // essa requisição: HTTP 200 com JSON cortado
    int requisicao_404_html = 0;              // essa requisição: HTTP 404 com uma página HTML (endereço errado)
    bool so_nsus_abaixo = false;              // todo lote a partir do NSU 1, qualquer que seja o pedido
    bool nomes_em_minusculas = false;         // StatusProcessamento, TipoDocumento e TipoEvento em minúsculas

    // Várias empresas: os documentos de cada CNPJ consultado (vazio: `documentos` vale para qualquer CNPJ).
    std::map<std::string, std::vector<DocumentoSimulado>> por_cnpj;
    std::set<std::string> cnpjs_sem_resposta;  // toda consulta destes CNPJs: HTTP 503, como servidor fora do ar

    // Procurações: a inscrição do titular do certificado -> as inscrições que lhe outorgaram procuração.
    std::map<std::string, std::set<std::string>> procuracoes;
    // Como a API antes de novembro de 2026: sem cnpjConsulta, a consulta é do CNPJ do certificado. Desligado, a
    // consulta sem inscrição é recusada (HTTP 400, REJEICAO sem erros), como a produção faz hoje.
    bool aceita_sem_inscricao = false;
    // As NFS-e servidas na forma do pacote de esquemas de 24/11/2026 (na_forma_2026_11_24); os eventos não mudam.
    bool leiaute_2026_11_24 = false;
};

class ApiSimulada {
  public:
    // porta 0 = uma porta livre. O servidor confia só na AC de material.
    ApiSimulada(CenarioApi cenario, const MaterialTls& material, int porta = 0);
    ~ApiSimulada();
    ApiSimulada(const ApiSimulada&) = delete;
    ApiSimulada& operator=(const ApiSimulada&) = delete;

    std::string url_base() const;  // "https://127.0.0.1:<porta>/contribuintes"
    int porta() const;
    // Endereços pedidos (caminho e consulta), em ordem.
    std::vector<std::string> pedidos() const;
    // CNPJs dos certificados que chegaram a fazer um pedido.
    std::set<std::string> clientes() const;
    // Cabeçalho Accept de cada pedido, em ordem.
    std::vector<std::string> aceites() const;
    // Novos documentos no fim da sequência (para a execução seguinte).
    void acrescentar(const std::vector<DocumentoSimulado>& documentos);
    // Chamado no início de cada requisição, com o seu número (1, 2, ...), antes da resposta.
    void ao_receber(std::function<void(int)> observador);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Movimento de uma empresa: notas emitidas e recebidas (gerar_notas) em ordem de emissão com NSU 1, 2, ...; um
// evento de cancelamento (e101101) ou de substituição (e105102) para cada nota que o gerador marcou como cancelada ou
// substituída, até maximo_eventos: metade logo depois da nota, metade no fim (chegam numa página posterior).
struct MovimentoSimulado {
    std::vector<DocumentoSimulado> documentos;
    std::vector<NotaGerada> emitidas, recebidas;
    std::map<std::string, std::string> situacao;  // chave -> situação que a execução deve gravar
    int eventos = 0;
};
MovimentoSimulado gerar_movimento(int emitidas, int recebidas, int maximo_eventos = 1000000, unsigned semente = 42);

// NSUs dos documentos do movimento, na ordem.
std::vector<std::uint64_t> nsus_do_movimento(const MovimentoSimulado& movimento);
// NSUs guardados no acervo, em ordem, lidos direto do banco (sem passar pela classe Acervo).
std::vector<std::uint64_t> nsus_no_acervo(const std::filesystem::path& banco);

// O movimento de outra empresa: o mesmo gerador, com o CNPJ da nossa empresa trocado pelo dado em todo lugar (XMLs,
// chaves e situações).
MovimentoSimulado movimento_da_empresa(const std::string& cnpj, int emitidas, int recebidas, int maximo_eventos,
                                       unsigned semente);
// O texto com cada ocorrência de `de` trocada por `para`.
std::string trocar_todos(std::string texto, const std::string& de, const std::string& para);
// Um CNPJ válido (dígitos verificadores certos) a partir de um número de ordem.
std::string cnpj_de_teste(int ordem);
// Um CNPJ alfanumérico válido (letras na raiz e na ordem, dígitos verificadores pela conta do ASCII menos 48).
std::string cnpj_alfanumerico_de_teste(int ordem);

// XML de um evento no leiaute nacional.
std::string xml_evento(const std::string& chave_nota, const std::string& codigo, const std::string& chave_substituta);

// Os eventos da reforma (tiposEventos_v1.01.xsd): confirmações, rejeições, confirmação tácita, anulação da
// rejeição, análise fiscal do cancelamento, bloqueio e desbloqueio por ofício, e os TipoEvento sem grupo no esquema.
// dh_proc vai em infEvento/dhProc (a data que decide o último de cada espécie); conteudo é o que vai dentro do grupo
// depois do xDesc (vazio: o mínimo que o esquema pede). codigo vazio: evento sem grupo (INCLUSAO_NFSE_DAN).
struct EventoDaReforma {
    std::string codigo;
    std::string dh_proc;
    std::string conteudo;
    std::string tipo_evento;  // vazio: o do código na tabela do simulador
};
std::string xml_evento_da_reforma(const std::string& chave_nota, const EventoDaReforma& evento);
// O documento do evento, com o TipoEvento que a API mandaria.
DocumentoSimulado documento_de_evento(std::uint64_t nsu, const std::string& chave_nota, const EventoDaReforma& evento);
// infRej de uma rejeição: o código do motivo e, quando dado, o texto.
std::string infrej(const std::string& codigo, const std::string& texto = "");
// Acrescenta ao fim do movimento, nas nove primeiras notas emitidas (nessa ordem): rejeição pelo tomador → anulação;
// rejeição pelo tomador (motivo 3); pedido de análise fiscal → deferimento (a nota gerada fica cancelada, também
// em movimento.situacao); pedido → indeferimento; pedido sem resposta; bloqueio → desbloqueio; bloqueio (do evento
// e101101); confirmação tácita; e, na nona, um INCLUSAO_NFSE_DAN e um código que o programa não conhece. Devolve
// quantos eventos acrescentou (0 quando há menos de nove emitidas).
int acrescentar_eventos_da_reforma(MovimentoSimulado& movimento);

}  // namespace quorvex::teste
