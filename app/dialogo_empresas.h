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

#include "escritorio/cofre_senhas.h"
#include "escritorio/inventario.h"
#include "escritorio/lote.h"
#include "workfolder/registro.h"

class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

namespace quorvex {

class QuorvexApp;

class DialogoEmpresas : public QDialog {
    Q_OBJECT

  public:
    // pasta_base: a pasta do programa (empresas.json, empresas/, quorvex.db). opcoes_api: endereço da API e AC.
    DialogoEmpresas(std::filesystem::path pasta_base, escritorio::OpcoesLote modelo, QWidget* parent = nullptr);
    // Cancela o lote em andamento e espera ele parar.
    ~DialogoEmpresas() override;

    // Costuras para os testes: a escolha dos arquivos e a pergunta da senha (nullopt = a pessoa desistiu).
    void definir_escolha_arquivos(std::function<QStringList()> escolher) { escolher_arquivos_ = std::move(escolher); }
    void definir_pergunta_senha(std::function<std::optional<std::string>(const QString&)> perguntar) {
        perguntar_senha_ = std::move(perguntar);
    }
    void definir_cofre(std::unique_ptr<escritorio::CofreSenhas> cofre) { cofre_ = std::move(cofre); }

    void adicionar_certificados();
    void remover_selecionada();
    void editar_filiais();
    void alternar_lote();
    void executar_lote();
    void cancelar_lote();
    void agendar();
    void remover_agendamento();
    bool lote_em_andamento() const { return trabalhador_.joinable() && !terminou_; }

  private:
    void atualizar_tabela();
    void mostrar(const QString& linha);
    std::string cnpj_selecionado() const;
    void ao_terminar_lote(const escritorio::ResultadoLote& resultado);

    std::filesystem::path pasta_base_;
    escritorio::OpcoesLote modelo_;
    escritorio::Inventario inventario_;
    std::unique_ptr<escritorio::CofreSenhas> cofre_;
    std::function<QStringList()> escolher_arquivos_;
    std::function<std::optional<std::string>(const QString&)> perguntar_senha_;

    QLabel* aviso_cofre = nullptr;
    QTableWidget* tabela_empresas = nullptr;
    QDateEdit* data_inicio = nullptr;
    QDateEdit* data_fim = nullptr;
    QSpinBox* paralelas = nullptr;
    QPushButton* btn_executar_lote = nullptr;
    QPushButton* btn_cancelar_lote = nullptr;
    QTableWidget* tabela_lote = nullptr;
    QProgressBar* barra_lote = nullptr;
    QLabel* rotulo_lote = nullptr;
    QPlainTextEdit* log_lote = nullptr;
    QSpinBox* dia_agendamento = nullptr;
    QTimeEdit* hora_agendamento = nullptr;

    std::unique_ptr<Cancelamento> cancelamento_ = std::make_unique<Cancelamento>();
    std::thread trabalhador_;
    std::atomic<bool> terminou_{true};
};

// Põe o botão "🏢 Empresas" na janela (ao lado da conversão de uma pasta) e nomeia, no terminal da janela, os
// certificados do inventário que vencem em até 30 dias ou já venceram.
void instalar_escritorio(QuorvexApp& janela, const std::filesystem::path& pasta_base, escritorio::OpcoesLote modelo);

}  // namespace quorvex
