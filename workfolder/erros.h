// A família de exceções das bibliotecas. Erros com contexto (o comando, o status HTTP, o NSU, o arquivo) derivam de
// ErroQuorvex. Cancelamento, navegador perdido e fim antecipado são fins de execução, não erros: ficam fora de
// std::exception, para que nenhum catch de erro (nem um catch de std::exception) os engula; só o núcleo da execução
// os trata.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace quorvex {

class ErroQuorvex : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// O armazenamento local da fonte (o acervo da API) está danificado e nada foi tocado. Quem disparou a execução pode
// repeti-la com PedidoExecucao::reconstruir_acervo, que move o arquivo para o lado e o reconstrói pela fonte.
class ErroAcervoDanificado : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

// Base dos fins de execução; what() descreve o fim para os detalhes de diagnóstico.
class FimDeExecucao {
  public:
    virtual ~FimDeExecucao() = default;
    virtual const char* what() const noexcept = 0;
};

// Pedido de cancelamento atendido num ponto seguro (todas as fontes usam este tipo).
class Cancelada : public FimDeExecucao {
  public:
    const char* what() const noexcept override { return "execução cancelada"; }
};

// O navegador da execução foi fechado ou o chromedriver deixou de responder; lançado pela própria camada WebDriver,
// com o comando que o revelou.
class NavegadorPerdido : public FimDeExecucao {
  public:
    NavegadorPerdido() = default;
    explicit NavegadorPerdido(std::string detalhe) : detalhe_(std::move(detalhe)) {}
    const char* what() const noexcept override { return detalhe_.c_str(); }

  private:
    std::string detalhe_ = "navegador perdido";
};

// A fonte não pode seguir (login não concluído, sessão do portal encerrada). A linha vem da fonte e o núcleo a
// escreve; pular_conversao diz que a coleta ficou pela metade (converter apagaria os arquivos pela divergência).
class FimAntecipado : public FimDeExecucao {
  public:
    FimAntecipado(std::string linha, bool pular_conversao)
        : linha_(std::move(linha)), pular_conversao_(pular_conversao) {}
    const char* what() const noexcept override { return linha_.c_str(); }
    const std::string& linha() const noexcept { return linha_; }
    bool pular_conversao() const noexcept { return pular_conversao_; }

  private:
    std::string linha_;
    bool pular_conversao_;
};

}  // namespace quorvex
