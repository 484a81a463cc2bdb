// A janela principal do Quorvex: formulário, terminal de execução, botões de resultado e o disparo da execução.
// O corpo da classe está dividido por seção: quorvex_gui.cpp (janela e terminal), formulario.cpp (montagem do
// formulário), lancador.cpp (disparo e trabalhador) e botoes_resultado.cpp (botões que abrem os resultados).
#pragma once

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador_execucao.h"
#include "app/progresso_execucao.h"
#include "execucao/execucao.h"
#include "workfolder/periodo.h"
#include "workfolder/registro.h"
#include "workfolder/tipo_nota.h"

class QApplication;
class QCloseEvent;
class QCheckBox;
class QComboBox;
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
// Converte os XMLs de uma pasta em <pasta>/notas_fiscais.xlsx, na thread de trabalho, sem tocar nos arquivos da
// pessoa; o tipo de nota escolhido decide a contraparte do resumo. O relatório traz a planilha.
using FuncaoConverterPasta = std::function<RelatorioExecucao(const std::filesystem::path& pasta, TipoNota tipo,
                                                             Registro& registro, const Cancelamento&)>;
// Pergunta uma pasta à pessoa; nullopt quando ela desiste.
using FuncaoEscolherPasta = std::function<std::optional<std::filesystem::path>()>;

// Tamanho e posição iniciais da janela para uma tela sw × sh.
struct GeometriaJanela {
    int largura;
    int altura;
    int esquerda;
    int topo;
    bool operator==(const GeometriaJanela&) const = default;
};
GeometriaJanela calcular_geometria_janela(int largura_tela, int altura_tela);

// Antes de criar a janela (com o QApplication já criado): locale de hora pt_BR, as traduções do próprio Qt (diálogos
// em português) e o tema escuro Fusion com azul.
void preparar_aplicacao(QApplication& app);
// Carrega a tradução pt_BR dos textos do Qt (qtbase_pt_BR.qm): primeiro de translations/ ao lado do programa (o
// pacote do Windows), depois da pasta de traduções do Qt instalado. false quando não achou nenhuma.
bool carregar_traducoes_qt(QApplication& app);

class QuorvexApp;

// Quanto a janela fechada durante uma execução espera, depois do cancelamento, que ela termine.
inline constexpr std::chrono::milliseconds LIMITE_ESPERA_SAIDA{10000};

// O programa inteiro: prepara a aplicação, mostra a janela e roda o laço de eventos. Fechar a janela durante uma
// execução pergunta e, com o sim, cancela como o botão Cancelar: a janela fica aberta até a execução terminar (no
// máximo "limite"). Só depois ao_sair é chamado (encerrar à força o navegador que tenha sobrado); uma execução que
// ainda assim não termina não segura o programa. Devolve o código de saída do laço. "ajustar" recebe a janela antes
// de ela aparecer.
int executar_programa(int argc, char* argv[], FuncaoExecucao executar, std::function<void()> ao_sair,
                      const std::function<void(QuorvexApp&)>& ajustar = {},
                      std::chrono::milliseconds limite = LIMITE_ESPERA_SAIDA);

class QuorvexApp : public QMainWindow {
    Q_OBJECT

  public:
    explicit QuorvexApp(FuncaoExecucao executar, QWidget* parent = nullptr);
    // Cancela a execução em andamento, se houver, e espera a thread de trabalho terminar.
    ~QuorvexApp() override;

    void adicionar_log(const std::string& mensagem);
    bool validar_inputs();
    void atualizar_botoes_visiveis();
    void abrir_excel();
    void abrir_pasta_xml();
    void abrir_pasta_danfse();
    void center_window(int width, int height);

    // Disparo da execução (botão "Iniciar Download"), da conversão de uma pasta e o pedido de cancelamento.
    void iniciar_download();
    void converter_pasta();
    void cancelar_execucao();
    // Corpo do trabalho, na thread de trabalho: não toca na janela, só no registro.
    // pela_api só muda a primeira linha (a fonte API não roda "script").
    static void _executar_download(const FuncaoExecucao& executar, const PedidoExecucao& pedido,
                                   RegistroTrabalho& registro, const Cancelamento& cancelamento, bool pela_api = false);
    // Na saída do programa: encerra a thread de trabalho (pedindo o cancelamento) e espera até o limite; true quando
    // ela terminou.
    bool encerrar_trabalhador(std::chrono::milliseconds limite);

    // true do clique válido até o botão ser devolvido.
    bool em_execucao() const { return em_execucao_; }

    // Costuras para os testes e para main: como abrir arquivos/pastas, onde fica a pasta do programa, a conversão de
    // uma pasta (vazia = botão oculto) e como a pasta é escolhida.
    void definir_abridor(FuncaoAbrir abrir) { abrir_ = std::move(abrir); }
    void definir_pasta_base(std::filesystem::path pasta);
    void definir_conversao_pasta(FuncaoConverterPasta converter);
    void definir_escolha_pasta(FuncaoEscolherPasta escolher) { escolher_pasta_ = std::move(escolher); }
    // Pergunta sim/não à pessoa (padrão: QMessageBox); os testes respondem sem diálogo.
    void definir_pergunta(std::function<bool(const QString&)> perguntar) { perguntar_ = std::move(perguntar); }
    // Quanto o fechamento durante uma execução espera por ela depois do cancelamento.
    void definir_limite_fechamento(std::chrono::milliseconds limite) { limite_fechamento_ = limite; }
    // Pasta em que a escolha de pasta da conversão abre (a última usada).
    const std::optional<std::filesystem::path>& ultima_pasta_convertida() const { return ultima_pasta_; }

    // Fonte das notas: portal (a execução recebida no construtor) ou API Nacional (grupo_fonte).
    GrupoFonte* grupo_fonte = nullptr;

    // Estado da janela; pertence à thread da interface.
    TipoNota tipo_nota_var = TipoNota::emitidas;
    bool apenas_xml_var = false;
    bool danfse_var = false;
    CriterioPeriodo criterio_var = CriterioPeriodo::emissao;
    std::optional<std::filesystem::path> caminho_excel;
    std::optional<std::filesystem::path> caminho_danfse;  // pasta dos PDFs relatada pela última execução

  protected:
    // Durante uma execução: pergunta e, com o sim, cancela e fecha quando ela terminar (ou no limite).
    void closeEvent(QCloseEvent* evento) override;

  private:
    // Widgets do formulário; de fora (testes, ferramentas) são achados pelo nome de objeto, que é o mesmo do membro.
    QDateEdit* data_inicio = nullptr;
    QDateEdit* data_fim = nullptr;
    QComboBox* combo_criterio = nullptr;
    QRadioButton* radio_emitidas = nullptr;
    QRadioButton* radio_recebidas = nullptr;
    QCheckBox* checkbox_apenas_xml = nullptr;
    QCheckBox* checkbox_danfse = nullptr;
    QPlainTextEdit* log_terminal = nullptr;
    QPushButton* btn_download = nullptr;
    QPushButton* btn_converter_pasta = nullptr;
    QFrame* botoes_condicionais_frame = nullptr;
    QPushButton* btn_abrir_pasta = nullptr;
    QPushButton* btn_abrir_excel = nullptr;
    QPushButton* btn_abrir_danfse = nullptr;
    QWidget* quadro_progresso = nullptr;
    QProgressBar* barra_progresso = nullptr;
    QLabel* rotulo_progresso = nullptr;
    QPushButton* btn_cancelar = nullptr;

    // O formulário, um grupo por função, de cima para baixo (formulario.cpp).
    void montar_formulario();
    QWidget* montar_cabecalho();
    QWidget* montar_fonte();
    QWidget* montar_periodo();
    QWidget* montar_criterio();
    QWidget* montar_tipo_nota();
    QWidget* montar_opcoes();
    QWidget* montar_terminal();
    QWidget* montar_progresso();
    QWidget* montar_botoes();
    QWidget* montar_botoes_resultado();
    QWidget* montar_rodape();
    void carregar_icone();
    void localizar_pasta_base();
    void lembrar_certificado();
    void atualizar_criterio();

    // Disparo e volta do trabalhador (lancador.cpp).
    void ligar_trabalhador();
    std::optional<PedidoExecucao> montar_pedido(const std::string& inicio, const std::string& fim);
    void comecar_trabalho(Trabalho trabalho);
    void receber_relatorio(const RelatorioExecucao& relatorio);
    bool perguntar(const QString& titulo, const QString& pergunta);
    void restaurar_botao_download();
    void mostrar_progresso(const Progresso& progresso);

    // Botões de resultado (botoes_resultado.cpp).
    void atualizar_botao_danfse();

    FuncaoExecucao executar_;
    FuncaoAbrir abrir_;
    FuncaoConverterPasta converter_pasta_;
    FuncaoEscolherPasta escolher_pasta_;
    std::function<bool(const QString&)> perguntar_;
    // A última execução disparada, para repeti-la com a reconstrução do acervo quando a pessoa aceitar.
    struct Disparo {
        FuncaoExecucao execucao;
        PedidoExecucao pedido;
        bool pela_api = false;
    };
    std::optional<Disparo> ultima_execucao_;
    bool oferecer_reconstrucao_ = false;
    void oferecer_reconstrucao_do_acervo();
    void abrir_se_existir(const std::optional<std::filesystem::path>& alvo, bool pasta, const std::string& abrindo,
                          const std::string& ausente);
    void disparar_execucao(const Disparo& disparo);
    std::optional<std::filesystem::path> escolher_pasta_com_dialogo();
    std::optional<std::filesystem::path> pasta_base_;
    std::optional<std::filesystem::path> ultima_pasta_;
    bool em_execucao_ = false;
    // Algum trabalho já rodou nesta janela (a planilha de antes dele não é a dele).
    bool houve_trabalho_ = false;
    // A pessoa fechou a janela durante uma execução: ela fecha quando a execução terminar ou no limite.
    bool fechar_ao_terminar_ = false;
    bool fechamento_liberado_ = false;
    std::chrono::milliseconds limite_fechamento_ = LIMITE_ESPERA_SAIDA;
    AcompanhamentoProgresso acompanhamento_;
    // A thread de trabalho e o controlador que vive nela; criada com a janela, encerrada no destrutor.
    std::unique_ptr<ThreadExecucao> trabalhador_;
};

}  // namespace quorvex
