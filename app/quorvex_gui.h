// A janela principal do Quorvex: formulário, terminal de execução, botões de resultado e o disparo da execução.
#pragma once

#include <QMainWindow>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/progresso_execucao.h"
#include "execucao/execucao.h"
#include "workfolder/registro.h"
#include "workfolder/tipo_nota.h"

class QApplication;
class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace quorvex {

class GrupoFonte;

// A execução que a janela dispara (FuncaoExecucao, do núcleo da execução: a real é montada em main; os testes passam
// uma falsa) roda na thread de trabalho, relata pelo registro, atende ao cancelamento e devolve o relatório.
// Abre um arquivo ou pasta no aplicativo padrão do sistema; false quando nada pôde ser acionado.
using FuncaoAbrir = std::function<bool(const std::filesystem::path&)>;

// Tamanho e posição iniciais da janela para uma tela sw × sh.
struct GeometriaJanela {
    int largura;
    int altura;
    int esquerda;
    int topo;
    bool operator==(const GeometriaJanela&) const = default;
};
GeometriaJanela calcular_geometria_janela(int largura_tela, int altura_tela);

// Antes de criar a janela (com o QApplication já criado): locale de hora pt_BR e o tema escuro Fusion com azul.
void preparar_aplicacao(QApplication& app);

// Sai do processo sem esperar a thread da execução nem rodar destrutores estáticos que ela ainda possa usar.
[[noreturn]] void sair_sem_esperar(int codigo);

class QuorvexApp;

// O programa inteiro: prepara a aplicação, mostra a janela e roda o laço de eventos. Ao fechar a janela chama
// ao_sair (encerrar o navegador de uma execução em andamento) e sai sem esperar a thread da execução.
// "ajustar" recebe a janela antes de ela aparecer.
[[noreturn]] void executar_programa(int argc, char* argv[], FuncaoExecucao executar, std::function<void()> ao_sair,
                                    const std::function<void(QuorvexApp&)>& ajustar = {});

class QuorvexApp : public QMainWindow {
    Q_OBJECT

  public:
    explicit QuorvexApp(FuncaoExecucao executar, QWidget* parent = nullptr);
    // Espera a thread da execução, se houver. O programa sai por sair_sem_esperar e nunca chega aqui com uma
    // execução em andamento; nos testes a espera é o que mantém a janela viva até o último aviso.
    ~QuorvexApp() override;

    void adicionar_log(const std::string& mensagem);
    bool validar_inputs();
    void atualizar_botoes_visiveis();
    void abrir_excel();
    void abrir_pasta_xml();
    void center_window(int width, int height);

    // Disparo da execução (botão "Iniciar Download") e o pedido de cancelamento (botão "Cancelar").
    void iniciar_download();
    void _executar_download(const PedidoExecucao& pedido);
    void cancelar_execucao();

    // true do clique válido até o botão ser devolvido.
    bool em_execucao() const { return em_execucao_; }

    // Costuras para os testes: como abrir arquivos/pastas e onde fica a pasta de trabalho.
    void definir_abridor(FuncaoAbrir abrir) { abrir_ = std::move(abrir); }
    void definir_pasta_base(std::filesystem::path pasta) { pasta_base_ = std::move(pasta); }

    // Fonte das notas: portal (a execução recebida no construtor) ou API Nacional (grupo_fonte).
    GrupoFonte* grupo_fonte = nullptr;

    // Estado da janela; pertence à thread da interface.
    TipoNota tipo_nota_var = TipoNota::emitidas;
    bool apenas_xml_var = false;
    std::optional<std::filesystem::path> caminho_excel;

  private:
    // Widgets do formulário; de fora (testes, ferramentas) são achados pelo nome de objeto, que é o mesmo do membro.
    QDateEdit* data_inicio = nullptr;
    QDateEdit* data_fim = nullptr;
    QRadioButton* radio_emitidas = nullptr;
    QRadioButton* radio_recebidas = nullptr;
    QCheckBox* checkbox_apenas_xml = nullptr;
    QPlainTextEdit* log_terminal = nullptr;
    QPushButton* btn_download = nullptr;
    QFrame* botoes_condicionais_frame = nullptr;
    QPushButton* btn_abrir_pasta = nullptr;
    QPushButton* btn_abrir_excel = nullptr;
    QWidget* quadro_progresso = nullptr;
    QProgressBar* barra_progresso = nullptr;
    QLabel* rotulo_progresso = nullptr;
    QPushButton* btn_cancelar = nullptr;

    // O formulário, um grupo por função, de cima para baixo.
    void montar_formulario();
    QWidget* montar_cabecalho();
    QWidget* montar_fonte();
    QWidget* montar_periodo();
    QWidget* montar_tipo_nota();
    QWidget* montar_opcoes();
    QWidget* montar_terminal();
    QWidget* montar_progresso();
    QWidget* montar_botoes();
    QWidget* montar_rodape();
    void carregar_icone();
    // Ponte da thread de trabalho para a da interface: enfileira e acorda a interface, que aplica em ordem.
    void postar(std::function<void()> acao);
    Q_INVOKABLE void aplicar_pendentes();
    void restaurar_botao_download();
    void mostrar_progresso(const Progresso& progresso);
    void atualizar_rotulo_progresso();

    FuncaoExecucao executar_;
    FuncaoExecucao execucao_atual_;  // a da fonte escolhida no clique
    FuncaoAbrir abrir_;
    std::optional<std::filesystem::path> pasta_base_;
    bool em_execucao_ = false;
    std::thread trabalhador_;
    std::mutex mutex_pendentes_;
    std::deque<std::function<void()>> pendentes_;
    // Da execução em andamento: o pedido de cancelamento (lido pela thread de trabalho) e o andamento mostrado.
    std::shared_ptr<Cancelamento> cancelamento_;
    AcompanhamentoProgresso acompanhamento_;
};

}  // namespace quorvex
