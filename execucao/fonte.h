// A interface que cada fonte de notas (portal, API Nacional) implementa, e o que o núcleo lhe oferece durante a
// coleta. O núcleo prepara a pasta de trabalho, trata os fins da coleta e conclui; a fonte só coleta.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversao_em_memoria.h"
#include "execucao/pedido.h"
#include "workfolder/registro.h"
#include "workfolder/resultado.h"

namespace quorvex {

// O que muda de uma fonte para outra e o núcleo precisa saber. O núcleo pergunta isto à fonte; nunca decide pelo
// nome dela.
struct DescricaoFonte {
    // Um erro que encerra a coleta também dispensa a conclusão: sem conversão, os arquivos ficam como estão (na API
    // nada foi selecionado com segurança; no portal, o que já foi baixado ainda é convertido).
    bool erro_dispensa_conclusao = false;
    // A conversão é anunciada mesmo sem arquivos (o portal anuncia e depois diz que não há o que processar).
    bool anuncia_conversao_sem_arquivos = false;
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

    // Grava situação e competência (e o que os eventos dizem da nota, quando a fonte sabe) no XML. Pode rodar em
    // várias threads: não registra nada.
    static Resultado<void> anotar(const std::filesystem::path& arquivo, const std::string& situacao,
                                  const std::string& competencia, const EventosDaNota& eventos = {});
    // Uma nota que falhou (download, gravação, anotação): a linha e a contagem, a mesma regra nas duas fontes.
    void falha_da_nota(const std::string& linha);
};

class Fonte {
  public:
    virtual ~Fonte() = default;
    virtual DescricaoFonte descricao() const = 0;
    // As linhas da fonte que o núcleo escreve: o erro que encerrou a coleta e o fim do modo "apenas XML".
    virtual std::string linha_de_erro(const std::string& erro) const = 0;
    virtual std::string arquivos_sem_conversao(int arquivos) const = 0;
    // O erro que encerrou a coleta como dado do relatório: a fonte conhece os tipos dos seus erros.
    virtual FalhaExecucao falha_da_coleta(const std::exception& erro) const {
        return {TipoFalha::outra, {}, erro.what()};
    }
    // Antes de mexer na pasta de trabalho: as linhas próprias da fonte e o que precisa ser conferido antes. Um
    // armazenamento local danificado (sem pedido.reconstruir_acervo) sai como ErroAcervoDanificado.
    virtual void abrir(Coleta& /*coleta*/) {}
    // Com a pasta de trabalho pronta, o que precisa existir antes da coleta (o navegador); uma falha aqui chega a
    // quem disparou a execução.
    virtual void iniciar(Coleta& /*coleta*/) {}
    // Traz as notas do período para coleta.pasta_xml, anotadas. Termina por um fim de execução (Cancelada,
    // NavegadorPerdido, FimAntecipado) ou por um erro da família ErroQuorvex.
    virtual void coletar(Coleta& coleta) = 0;
    // Sempre depois de coletar(), qualquer que tenha sido o fim; uma falha aqui chega a quem disparou a execução.
    virtual void fechar(Coleta& /*coleta*/, bool /*navegador_perdido*/) {}
};

}  // namespace quorvex
