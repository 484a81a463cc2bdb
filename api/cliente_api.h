// Cliente da API de distribuição de documentos (ADN Contribuintes): GET /DFe/{NSU} com TLS mútuo.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/certificado.h"
#include "workfolder/erros.h"
#include "workfolder/registro.h"

namespace quorvex::api {

// Endereços públicos da API (produção e produção restrita).
inline constexpr const char* URL_API_PRODUCAO = "https://adn.nfse.gov.br/contribuintes";
inline constexpr const char* URL_API_PRODUCAO_RESTRITA = "https://adn.producaorestrita.nfse.gov.br/contribuintes";

// A API recusou a consulta ou não respondeu depois das tentativas; what() é a linha para o usuário.
class ErroApi : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

struct OpcoesCliente {
    std::string url_base = URL_API_PRODUCAO;  // sem barra no fim
    // Só para testes: AC em que confiar no lugar das do sistema. A verificação do servidor fica sempre ligada.
    std::optional<std::filesystem::path> arquivo_ca;
    std::chrono::milliseconds limite_conexao{30000};
    std::chrono::milliseconds limite_resposta{120000};
    // Espera entre tentativas: começa em espera_inicial e dobra até espera_maxima, no máximo `tentativas` pedidos.
    std::chrono::milliseconds espera_inicial{2000};
    std::chrono::milliseconds espera_maxima{60000};
    int tentativas = 6;
    // Multiplica todas as esperas (inclusive Retry-After); testes e medições a encurtam.
    double escala_esperas = 1.0;
};

struct DocumentoDFe {
    std::uint64_t nsu = 0;
    std::string chave;        // ChaveAcesso
    std::string tipo;         // TipoDocumento: NFSE, EVENTO, DPS, ...
    std::string tipo_evento;  // TipoEvento; vazio quando nulo
    std::string xml_gz;       // ArquivoXml já fora do base64: o gzip como recebido
    std::string data_hora_geracao;
};

struct RespostaDFe {
    std::string status;  // StatusProcessamento
    std::vector<DocumentoDFe> documentos;
    std::vector<std::string> alertas;
};

class ClienteApi {
  public:
    ClienteApi(const Certificado& certificado, OpcoesCliente opcoes, Registro& registro,
               const Cancelamento& cancelamento);
    ~ClienteApi();
    ClienteApi(const ClienteApi&) = delete;
    ClienteApi& operator=(const ClienteApi&) = delete;

    // Um lote a partir do NSU dado. Fim da sequência (404 / NENHUM_DOCUMENTO_LOCALIZADO): lista vazia.
    // 429, 5xx e falhas de rede: novas tentativas com espera; 401/403, REJEICAO e o resto: ErroApi.
    RespostaDFe consultar_dfe(std::uint64_t nsu, const std::string& cnpj_consulta);

    int requisicoes() const { return requisicoes_; }

  private:
    struct Curl;
    std::unique_ptr<Curl> curl_;
    const Certificado& certificado_;
    OpcoesCliente opcoes_;
    Registro& registro_;
    const Cancelamento& cancelamento_;
    int requisicoes_ = 0;
};

}  // namespace quorvex::api
