// Uma execução pela API Nacional: sincroniza o acervo local, seleciona as notas do período e produz o mesmo
// resultado da execução pelo portal (XMLs anotados na pasta de trabalho e a planilha).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/acervo.h"
#include "api/certificado.h"
#include "api/cliente_api.h"
#include "api/sincronizacao.h"
#include "execucao/pedido.h"
#include "workfolder/registro.h"

namespace quorvex::api {

struct OpcoesApi {
    std::shared_ptr<const Certificado> certificado;  // já carregado (a senha não passa por aqui)
    std::string cnpj;                                // CNPJ consultado; vazio = o do certificado
    OpcoesCliente cliente;                           // endereço da API, AC de teste, esperas
    OpcoesSincronizacao sincronizacao;               // regra da uma hora (relógio nos testes)
    OpcoesAcervo acervo;
    // Onde fica o acervo; vazio = o do ambiente da API na pasta base (acervo_do_ambiente; o lote do escritório usa o
    // da pasta do programa, com a pasta de trabalho de cada empresa em outro lugar).
    std::filesystem::path arquivo_acervo;
};

// Nome do acervo de produção na pasta base (os outros ambientes: acervo_do_ambiente).
inline constexpr const char* NOME_ACERVO = "quorvex.db";

// O acervo de um ambiente visto por quem roda várias execuções seguidas sobre ele (o lote do escritório): aberto, em
// modo WAL, e conferido uma vez; diz o estado de uma inscrição e se a regra da uma hora a dispensa de consultar a API.
// ErroAcervo quando não abre.
struct EstadoAcervo {
    std::uint64_t ultimo_nsu = 0;
    int documentos = 0, pendentes = 0;
    bool operator==(const EstadoAcervo&) const = default;
};
class AcervoCompartilhado {
  public:
    AcervoCompartilhado(const std::filesystem::path& arquivo, const std::string& url_api);
    ~AcervoCompartilhado();
    AcervoCompartilhado(const AcervoCompartilhado&) = delete;
    AcervoCompartilhado& operator=(const AcervoCompartilhado&) = delete;
    EstadoAcervo estado(const std::string& inscricao);
    // Dentro da hora seguinte à última resposta de fim da fila da inscrição: a execução não fará requisição.
    bool consulta_adiada(const std::string& inscricao, const OpcoesSincronizacao& opcoes);

  private:
    std::unique_ptr<Acervo> acervo_;
};

// "AAAAMMDD-HHMMSS" na hora local (nomes de arquivo de log).
std::string carimbo_de_arquivo(std::chrono::system_clock::time_point quando);

// A execução completa pelo núcleo da execução. Erros da API, do acervo e o cancelamento terminam a execução com uma
// linha e ficam no relatório; o acervo danificado também (relatorio.acervo_danificado, sem
// pedido.reconstruir_acervo). Chegam ao chamador: certificado ausente, falha ao criar a pasta de trabalho, outra
// execução na mesma pasta (ErroPastaEmUso) e acervo que não abre por outro motivo (ErroAcervo). O acervo é o do
// ambiente da API, na pasta base.
RelatorioExecucao executar_fonte_api(const OpcoesApi& opcoes, const PedidoExecucao& pedido, Registro& registro,
                                     const Cancelamento& cancelamento);

}  // namespace quorvex::api
