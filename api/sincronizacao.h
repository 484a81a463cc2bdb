// Sincronização do acervo local com a API: os NSUs novos de um CNPJ, página a página, a regra da uma hora e a
// recuperação, um NSU por vez, do que faltou ou veio ilegível.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/acervo.h"
#include "api/cliente_api.h"
#include "workfolder/cnpj.h"
#include "workfolder/registro.h"

namespace quorvex::api {

struct OpcoesSincronizacao {
    // Depois de a API dizer que não há mais documentos, o manual pede uma hora antes de consultar de novo.
    std::chrono::minutes intervalo_minimo{60};
    std::function<std::chrono::system_clock::time_point()> relogio = [] { return std::chrono::system_clock::now(); };
    // NSUs pendentes pedidos um a um por execução (o resto fica para a próxima).
    int maximo_consultas_avulsas = 50;
};

struct ResultadoSincronizacao {
    int paginas = 0;      // requisições de lote que trouxeram resposta
    int novos = 0;        // documentos gravados agora
    int recuperados = 0;  // pendências resolvidas agora pela consulta de um NSU
    // Pendências que ficam no acervo ao fim: NSUs que faltam na sequência e documentos ilegíveis.
    int faltantes = 0;
    int ilegiveis = 0;
    int conflitos = 0;  // NSUs que chegaram com um segundo documento diferente (fica o primeiro)
    std::uint64_t ultimo_nsu = 0;
    // Regra da uma hora: nenhuma requisição foi feita; a última resposta de fim da fila e quando a próxima pode.
    bool consulta_adiada = false;
    // Como a API enquadrou a consulta (a primeira resposta que o disse).
    TipoConsulta tipo_consulta = TipoConsulta::nao_informado;
    std::optional<std::chrono::system_clock::time_point> fim_da_fila, proxima_consulta;
    bool limpa() const { return faltantes == 0 && ilegiveis == 0 && conflitos == 0; }
};

// O XML, já descompactado, das NFS-e que esta execução acabou de gravar no acervo: carregar_notas o usa em vez de ler
// e descompactar de novo o que acabou de ser gravado. O acervo continua a fonte: só entra aqui o documento que a
// página gravou agora (um NSU já guardado, mesmo em conflito, é lido do acervo), e o que passa do limite de memória
// também fica para o acervo.
class XmlsDaExecucao {
  public:
    static constexpr std::size_t LIMITE_PADRAO = 64 * 1024 * 1024;
    explicit XmlsDaExecucao(std::size_t limite_bytes = LIMITE_PADRAO) : limite_(limite_bytes) {}
    void guardar(std::uint64_t nsu, std::string xml);
    // O XML do NSU, que sai daqui; nullopt quando não foi guardado.
    std::optional<std::string> retirar(std::uint64_t nsu);
    std::size_t quantidade() const { return xmls_.size(); }

  private:
    std::unordered_map<std::uint64_t, std::string> xmls_;
    std::size_t bytes_ = 0, limite_;
};

// A regra da uma hora, num lugar só: dentro da hora seguinte à última resposta de fim da fila da inscrição, a hora em
// que a próxima consulta fica permitida; fora dela (ou com o relógio antes da resposta), nullopt.
std::optional<std::chrono::system_clock::time_point> consulta_adiada_ate(Acervo& acervo, const std::string& inscricao,
                                                                         const OpcoesSincronizacao& opcoes);

// Busca os NSUs novos do CNPJ e grava cada página numa transação. Pede a partir do maior NSU guardado e ignora o
// que já está guardado, de modo que as duas leituras possíveis do NSU no endereço (primeiro devolvido ou último
// visto) trazem cada documento uma só vez. Termina na resposta de fim da fila (guardando a hora dela) ou quando a
// resposta não passa do NSU pedido. Lacunas e documentos ilegíveis ficam registrados e são pedidos um a um. Dentro
// da hora seguinte ao fim da fila, não faz requisição nenhuma. Resposta só com NSUs abaixo do pedido: ErroApi.
// Lança ErroApi, ErroAcervo e Cancelada; as linhas de log saem por registro. Com xmls, guarda nele o XML das NFS-e
// gravadas agora, para carregar_notas.
ResultadoSincronizacao sincronizar_acervo(ClienteApi& cliente, Acervo& acervo, const Inscricao& inscricao,
                                          Registro& registro, const Cancelamento& cancelamento,
                                          const OpcoesSincronizacao& opcoes = {}, XmlsDaExecucao* xmls = nullptr);

struct NotaCarregada {
    NotaSelecionada nota;
    std::string xml;  // o XML como a API entregou, já descompactado
};
struct NotasCarregadas {
    std::vector<NotaCarregada> notas;
    std::vector<NotaSelecionada> danificadas;  // continuam pendentes no acervo
};

// O XML de cada nota selecionada, do acervo. Uma nota cujo XML guardado não se lê mais é nomeada (NSU e chave),
// vira pendência e, com cliente (fora da regra da uma hora), é pedida de novo pelo NSU; as demais seguem. Com xmls, a
// nota gravada nesta execução sai dele, sem nova leitura do acervo.
NotasCarregadas carregar_notas(Acervo& acervo, const Inscricao& cnpj, const std::vector<NotaSelecionada>& selecionadas,
                               ClienteApi* cliente, Registro& registro, XmlsDaExecucao* xmls = nullptr);

}  // namespace quorvex::api
