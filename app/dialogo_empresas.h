// O escritório na janela: o diálogo "🏢 Empresas" (inventário, lote, agendamento mensal) e o botão que o abre.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/grupo_fonte.h"
#include "app/quorvex_gui.h"
#include "escritorio/cofre_senhas.h"
#include "escritorio/inventario.h"
#include "escritorio/lote.h"
#include "workfolder/registro.h"

class QCloseEvent;
class QDateEdit;
class QEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

namespace quorvex {

class QuorvexApp;

// A resposta a um pedido de senha: a senha, nada (a pessoa pulou este arquivo) ou "Cancelar todos" (a série inteira
// para). Converte de std::optional<std::string> para as costuras dos testes continuarem simples.
struct RespostaSenha {
    RespostaSenha(std::optional<std::string> s = std::nullopt)
        : senha(std::move(s)) {}  // NOLINT: implícito de propósito
    std::optional<std::string> senha;
    bool cancelar_todos = false;
};

// O que a pessoa digitou no pedido de clientes por procuração.
struct PedidoClientes {
    QString inscricoes;  // um ou mais CNPJs/CPFs, por linha, vírgula ou espaço
    QString nome;        // opcional
};

class DialogoEmpresas : public QDialog {
    Q_OBJECT

  public:
    // pasta_base: a pasta do programa (empresas.json, empresas/, quorvex.db). opcoes_api: endereço da API e AC.
    DialogoEmpresas(std::filesystem::path pasta_base, escritorio::OpcoesLote modelo, QWidget* parent = nullptr);
    // Cancela o lote em andamento e espera ele parar.
    ~DialogoEmpresas() override;

    // Costuras para os testes: a escolha dos arquivos e a pergunta da senha (nullopt = a pessoa desistiu).
    void definir_escolha_arquivos(std::function<QStringList()> escolher) { escolher_arquivos_ = std::move(escolher); }
    void definir_pergunta_senha(std::function<RespostaSenha(const QString&)> perguntar) {
        perguntar_senha_ = std::move(perguntar);
    }
    void definir_escolha_escritorio(std::function<QString()> escolher) { escolher_escritorio_ = std::move(escolher); }
    void definir_pergunta_clientes(std::function<std::optional<PedidoClientes>()> perguntar) {
        perguntar_clientes_ = std::move(perguntar);
    }
    void definir_cofre(std::unique_ptr<escritorio::CofreSenhas> cofre);
    // Os tokens e cartões conectados: a lista da janela principal e o módulo escolhido nela (vazio = nenhum).
    void definir_tokens(FuncaoListarTokens lista, std::function<std::string()> modulo) {
        lista_tokens_ = std::move(lista);
        modulo_token_ = std::move(modulo);
    }
    // Costura dos testes: qual certificado da lista a pessoa escolhe (nullopt = desistiu).
    void definir_escolha_token(std::function<std::optional<std::size_t>(const std::vector<CertificadoConectado>&)> e) {
        escolher_token_ = std::move(e);
    }
    void definir_abridor(FuncaoAbrir abrir) { abrir_ = std::move(abrir); }
    // Pergunta sim/não ao fechar durante um lote (padrão: QMessageBox); os testes respondem sem diálogo.
    void definir_pergunta(std::function<bool(const QString&)> perguntar) { perguntar_ = std::move(perguntar); }
    // Fechar (este diálogo ou a janela) durante um lote: pergunta e, com o sim, cancela como o botão Cancelar; true
    // quando quem fecha pode seguir agora (nenhum lote rodando). "ao_terminar" é chamado quando o lote cancelado
    // terminar.
    bool pode_fechar(std::function<void()> ao_terminar);
    // O inventário é lido de novo do arquivo (a linha de comando pode ter rodado um lote ou mudado empresas).
    void reler_inventario();

    void adicionar_certificados();
    void escolher_certificado_escritorio();
    // O certificado num token: a lista do que está conectado, a escolha, o PIN conferido uma vez no token e guardado
    // no cofre; o inventário guarda o endereço e o módulo. Da empresa ou, com do_escritorio, do escritório.
    void adicionar_de_token(bool do_escritorio);
    // Com a senha (ou o PIN) já conferida: no cofre, e o certificado no inventário, com a linha no log.
    void guardar_escritorio(escritorio::CertificadoEscritorio certificado, const std::string& senha);
    void guardar_empresa(escritorio::Empresa empresa, const std::string& senha);
    void adicionar_clientes();
    void remover_selecionada();
    void editar_filiais();
    void alternar_lote();
    void executar_lote();
    void cancelar_lote();
    void agendar();
    void remover_agendamento();
    void abrir_planilha_lote();
    bool lote_em_andamento() const { return trabalhador_.joinable() && !terminou_; }

  protected:
    void closeEvent(QCloseEvent* evento) override;
    void changeEvent(QEvent* evento) override;
    void reject() override;

  private:
    void montar();
    QWidget* montar_inventario();
    QWidget* montar_lote();
    QWidget* montar_agendamento();
    void usar_cofre_na_memoria(const std::string& linha);
    RespostaSenha perguntar_senha_com_dialogo(const QString& pergunta);
    std::optional<PedidoClientes> perguntar_clientes_com_dialogo();
    std::optional<std::size_t> escolher_token_com_dialogo(const std::vector<CertificadoConectado>& lista);
    // Guarda a senha no cofre; o cofre do sistema que recusa passa a memória desta sessão, com a linha que diz isso.
    void guardar_senha(const std::string& chave, const std::string& senha);
    void atualizar_escritorio();
    void atualizar_tabela();
    void mostrar(const QString& linha);
    std::string cnpj_selecionado() const;
    void ao_terminar_lote(const escritorio::ResultadoLote& resultado);

    std::filesystem::path pasta_base_;
    escritorio::OpcoesLote modelo_;
    escritorio::Inventario inventario_;
    std::unique_ptr<escritorio::CofreSenhas> cofre_;
    std::function<QStringList()> escolher_arquivos_;
    std::function<QString()> escolher_escritorio_;
    std::function<std::optional<PedidoClientes>()> perguntar_clientes_;
    std::function<RespostaSenha(const QString&)> perguntar_senha_;
    std::function<bool(const QString&)> perguntar_;
    FuncaoAbrir abrir_;
    FuncaoListarTokens lista_tokens_;
    std::function<std::string()> modulo_token_;
    std::function<std::optional<std::size_t>(const std::vector<CertificadoConectado>&)> escolher_token_;
    // O pedido é do PIN de um token, não da senha de um arquivo (muda o título).
    bool pedindo_pin_ = false;
    // Mais de um arquivo na série de senhas: o pedido mostra "Cancelar todos".
    bool serie_de_senhas_ = false;
    // Um pedido ao cofre (ou uma pergunta) em andamento, num laço de eventos aninhado: o diálogo não fecha nem relê o
    // inventário até ele voltar.
    int ocupado_ = 0;
    std::function<void()> ao_terminar_cancelado_;
    bool fechar_ao_terminar_ = false;
    std::optional<std::filesystem::path> planilha_lote_;

    QLabel* aviso_cofre = nullptr;
    QLabel* rotulo_escritorio = nullptr;
    QTableWidget* tabela_empresas = nullptr;
    QDateEdit* data_inicio = nullptr;
    QDateEdit* data_fim = nullptr;
    QSpinBox* paralelas = nullptr;
    QPushButton* btn_executar_lote = nullptr;
    QPushButton* btn_cancelar_lote = nullptr;
    QTableWidget* tabela_lote = nullptr;
    QProgressBar* barra_lote = nullptr;
    QLabel* rotulo_lote = nullptr;
    QLabel* rotulo_api = nullptr;
    QPushButton* btn_abrir_planilha_lote = nullptr;
    QPlainTextEdit* log_lote = nullptr;
    QSpinBox* dia_agendamento = nullptr;
    QTimeEdit* hora_agendamento = nullptr;

    std::unique_ptr<Cancelamento> cancelamento_ = std::make_unique<Cancelamento>();
    std::thread trabalhador_;
    std::atomic<bool> terminou_{true};
};

// Põe o botão "🏢 Empresas" na janela (ao lado da conversão de uma pasta) e nomeia, no terminal da janela, os
// certificados do inventário que vencem em até 30 dias ou já venceram. Fechar a janela durante um lote pergunta antes,
// como numa execução só.
// "cofre": de onde vêm as senhas (vazio = o cofre do sistema, ou a memória sem ele).
using FuncaoCofre = std::function<std::unique_ptr<escritorio::CofreSenhas>()>;
void instalar_escritorio(QuorvexApp& janela, const std::filesystem::path& pasta_base, escritorio::OpcoesLote modelo,
                         FuncaoCofre cofre = {});

}  // namespace quorvex
