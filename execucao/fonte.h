// A interface que cada fonte de notas (portal, API Nacional) implementa, e o que o núcleo lhe oferece durante a
// coleta. O núcleo prepara a pasta de trabalho, trata os fins da coleta e conclui; a fonte só coleta.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversao_em_memoria.h"
#include "execucao/pedido.h"
#include "workfolder/registro.h"

namespace quorvex {

enum class TipoFonte { portal, api };

// Fim antecipado cuja linha a fonte já registrou (login não concluído, sessão do portal encerrada). Não é
// ErroQuorvex: o núcleo não acrescenta outra linha.
struct FimAntecipado {
    bool pular_conversao;  // a coleta ficou pela metade: converter apagaria os arquivos pela divergência
};

// Resultado da anotação de um XML: vazio quando deu certo, senão o motivo.
struct ResultadoAnotacao {
    std::string motivo;
    explicit operator bool() const { return motivo.empty(); }
};

// A execução vista pela fonte: pedido, pasta de trabalho, registro, cancelamento e contadores.
class Coleta {
  public:
    Coleta(const PedidoExecucao& pedido, Registro& registro, const Cancelamento* cancelamento,
           RelatorioExecucao& relatorio)
        : pedido(pedido), registro(registro), cancelamento(cancelamento), relatorio(relatorio) {}

    const PedidoExecucao& pedido;
    Registro& registro;
    const Cancelamento* cancelamento;
    RelatorioExecucao& relatorio;
    std::filesystem::path pasta_xml;  // preenchida pelo núcleo antes de coletar()
    // A fonte que já tem os documentos em memória (a API, do acervo) os entrega aqui quando há planilha a fazer: o
    // núcleo converte e desenha o DANFSe sem gravar XML. Vazio: os documentos são os arquivos de pasta_xml.
    std::vector<DocumentoNfse> documentos;

    bool cancelado() const { return cancelamento != nullptr && cancelamento->pedido(); }
    void verificar_cancelamento() const;  // lança Cancelada

    // Grava situação e competência no XML. Pode rodar em várias threads: não registra nada.
    static ResultadoAnotacao anotar(const std::filesystem::path& arquivo, const std::string& situacao,
                                    const std::string& competencia);
    // Uma nota que falhou (download, gravação, anotação): a linha e a contagem, a mesma regra nas duas fontes.
    void falha_da_nota(const std::string& linha);
};

class Fonte {
  public:
    virtual ~Fonte() = default;
    virtual TipoFonte tipo() const = 0;
    // Antes de mexer na pasta de trabalho: as linhas próprias da fonte e o que precisa ser conferido antes.
    virtual void abrir(Coleta& /*coleta*/) {}
    // Com a pasta de trabalho pronta, o que precisa existir antes da coleta (o navegador); uma falha aqui chega a
    // quem disparou a execução.
    virtual void iniciar(Coleta& /*coleta*/) {}
    // Traz as notas do período para coleta.pasta_xml, anotadas. Lança Cancelada, NavegadorPerdido, FimAntecipado
    // ou um erro (ErroQuorvex ou outra std::exception).
    virtual void coletar(Coleta& coleta) = 0;
    // Sempre depois de coletar(), qualquer que tenha sido o fim; uma falha aqui chega a quem disparou a execução.
    virtual void fechar(Coleta& /*coleta*/, bool /*navegador_perdido*/) {}
};

}  // namespace quorvex
