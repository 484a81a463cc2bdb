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
#include "workfolder/cnpj.h"
#include "workfolder/erros.h"
#include "workfolder/nao_copiavel.h"
#include "workfolder/registro.h"

namespace quorvex::api {

// Endereços públicos da API (produção e produção restrita).
inline constexpr const char* URL_API_PRODUCAO = "https://adn.nfse.gov.br/contribuintes";
inline constexpr const char* URL_API_PRODUCAO_RESTRITA = "https://adn.producaorestrita.nfse.gov.br/contribuintes";

// A API recusou a consulta ou não respondeu depois das tentativas; what() é a linha para o usuário. codigo(): o código
// do primeiro erro que a API mandou ("E2245"), vazio quando não veio nenhum.
class ErroApi : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
    ErroApi(const std::string& texto, std::string codigo) : ErroQuorvex(texto), codigo_(std::move(codigo)) {}
    const std::string& codigo() const { return codigo_; }

  private:
    std::string codigo_;
};

struct OpcoesCliente {
    std::string url_base = URL_API_PRODUCAO;  // sem barra no fim
    // Só para testes: AC em que confiar no lugar das do sistema. A verificação do servidor fica sempre ligada.
    std::optional<std::filesystem::path> arquivo_ca;
    // Limites de cada requisição (conexão e total): com as esperas padrão, uma API que não responde encerra a
    // execução em cerca de 3 minutos (6 x 20 s + 62 s de esperas).
    std::chrono::milliseconds limite_conexao{10000};
    std::chrono::milliseconds limite_resposta{20000};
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
    std::string problema;  // não vazio quando o ArquivoXml não pôde ser lido (o documento fica ilegível)
};

// Como a API enquadrou a consulta (TipoConsulta da resposta, manual do ADN v1.1): a inscrição do próprio certificado,
// outro estabelecimento da mesma raiz de CNPJ, ou outro contribuinte mediante procuração.
enum class TipoConsulta : int { nao_informado, inscricao_certificado, cnpj_base, procuracao, outro };

struct RespostaDFe {
    std::string status;  // StatusProcessamento, em maiúsculas
    TipoConsulta tipo_consulta = TipoConsulta::nao_informado;
    std::string tipo_consulta_texto;  // o valor como veio (para o log quando é um valor novo)
    std::vector<DocumentoDFe> documentos;
    std::vector<std::string> alertas;
    std::string codigo;  // o código do primeiro erro ou alerta (a resposta de fim da fila traz E2220)
};

class ClienteApi : private NaoCopiavel {
  public:
    ClienteApi(const Certificado& certificado, OpcoesCliente opcoes, Registro& registro,
               const Cancelamento& cancelamento);
    ~ClienteApi();

    // GET /DFe/{NSU}: o lote depois do NSU (lote = true) ou só o documento daquele NSU (lote = false).
    // A inscrição consultada vai sempre na consulta (cnpjConsulta, ou cpfConsulta para um CPF; nunca os dois), a do
    // próprio certificado inclusive: desde novembro de 2026 a produção recusa a consulta sem ela (REJEICAO sem erros).
    // Nada a entregar (404 com NENHUM_DOCUMENTO_LOCALIZADO): lista vazia. 429, 5xx, falhas de rede e corpo
    // ilegível: novas tentativas com espera; 401/403, REJEICAO, certificado recusado, endereço que não responde
    // como a API e o resto: ErroApi (com o código do erro da API, quando veio), sempre com o NSU pedido.
    RespostaDFe consultar_dfe(std::uint64_t nsu, const Inscricao& consultada, bool lote = true);

    int requisicoes() const { return requisicoes_; }

  private:
    struct Curl;
    struct Tentativa;
    Tentativa tentar(std::uint64_t nsu, const Inscricao& consultada, const std::string& url, bool primeira);
    std::string falha_de_conexao(int codigo_curl, const std::string& url) const;
    std::unique_ptr<Curl> curl_;
    const Certificado& certificado_;
    OpcoesCliente opcoes_;
    Registro& registro_;
    const Cancelamento& cancelamento_;
    int requisicoes_ = 0;
};

}  // namespace quorvex::api
