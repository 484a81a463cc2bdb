// Portal NFS-e simulado: servidor HTTP local (127.0.0.1) com as páginas, seletores e textos do Emissor Nacional em que
// a automação se apoia, para testes ponta a ponta, benchmark e demo sem rede.
//
// Ordem das linhas na lista: dhEmi decrescente (a nota mais recente primeiro), isto é, o inverso exato da ordem
// devolvida por gerar_notas. Índices de cenário (indice_sem_situacao, indice_download_lento, indice_download_falha)
// contam nessa ordem dentro da lista filtrada; para os downloads vale o último período pedido à lista daquele tipo
// (sem pedido anterior, a lista inteira).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/portal/gerador_nfse.h"

namespace quorvex::teste {

struct CenarioPortal {
    int notas_emitidas = 0;
    int notas_recebidas = 0;
    unsigned semente = 42;
    bool login_concluido = true;                // false: nenhuma página mostra os links do menu
    int linhas_por_pagina = 15;                 // > 15 para o caso "mais de 15 ícones numa página"
    int indice_sem_situacao = -1;               // linha (na ordem da lista filtrada) sem a imagem de situação
    bool sem_contagem = false;                  // sem o elemento div.col-md-12.descricao
    std::optional<std::string> texto_contagem;  // substitui o texto "Total de N registros"
    int ajuste_contagem = 0;                    // total exibido = total real + ajuste (contagem errada)
    int indice_download_lento = -1;             // download dessa linha: cabeçalhos na hora, corpo ao longo do atraso
    int atraso_download_ms = 2500;
    int indice_download_falha =
        -1;  // download dessa linha cai no meio (nenhum arquivo chega; o navegador fica na lista)
    // Download dessa linha responde uma página de erro HTML (HTTP 500, sem anexo): o navegador sai da lista.
    int indice_download_pagina_erro = -1;
    // Download dessa linha redireciona uma vez para o login ("Object moved"); a sessão continua válida.
    int indice_download_login = -1;
    // Download dessa linha chega com um nome sem a chave da nota ("nfse.xml").
    int indice_download_sem_chave = -1;
    // Download dessa linha chega inteiro, com o nome da chave, mas o conteúdo é um XML cortado (não bem formado).
    int indice_download_xml_cortado = -1;
    // A partir do download dessa linha a sessão acaba: tudo redireciona para o login, que não segue mais sozinho.
    int indice_sessao_encerrada = -1;
    // O clique no link "Próxima" da página 1 lança um erro de JavaScript: uma falha que não é a falta do link.
    bool proxima_com_erro = false;
    // Tempo até o login "feito pela pessoa" seguir para o início (só na primeira entrada).
    int atraso_login_ms = 300;
    // Os XMLs baixados na forma do pacote de esquemas de 24/11/2026 (na_forma_2026_11_24).
    bool leiaute_2026_11_24 = false;
};

class PortalSimulado {
  public:
    // porta 0 = uma porta livre. Falha ao abrir a porta: std::runtime_error.
    explicit PortalSimulado(CenarioPortal cenario = {}, int porta = 0);
    ~PortalSimulado();  // para o servidor e espera a thread
    PortalSimulado(const PortalSimulado&) = delete;
    PortalSimulado& operator=(const PortalSimulado&) = delete;

    std::string url_base() const;  // "http://127.0.0.1:<porta>", sem barra no fim
    int porta() const;

    // Notas que a lista mostra para o período ("dd/mm/yyyy"; vazio = sem limite), na ordem da lista (página 1
    // primeiro). Data inválida: std::invalid_argument.
    std::vector<NotaGerada> notas_filtradas(const std::string& tipo_nota, const std::string& data_inicio,
                                            const std::string& data_fim) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::teste
