// Grupo "Fonte" da janela: portal (login no navegador) ou API Nacional com o certificado A1 da empresa.
#pragma once

#include <QFrame>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/quorvex_gui.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvex {

// O que a janela recebe ao carregar um certificado: o texto para mostrar e a execução pela API com ele.
struct CertificadoCarregado {
    std::string resumo;  // "Certificado: EMPRESA LTDA · CNPJ 12.345.678/0001-95 · válido até 31/08/2027"
    // Execução pela API com este certificado para o CNPJ dado (vazio = o do certificado).
    std::function<FuncaoExecucao(const std::string& cnpj)> execucao;
};
// Lê o certificado; apaga a senha; lança std::exception com a mensagem para o usuário.
// O arquivo pode ser também o endereço pkcs11:… de um certificado em token ou cartão (A3); a senha, então, é o PIN, e
// o módulo é o arquivo PKCS#11 escolhido na janela (vazio = o padrão do sistema, quando há).
using FuncaoCarregarCertificado = std::function<CertificadoCarregado(const std::filesystem::path& arquivo,
                                                                     std::string& senha, const std::string& modulo)>;
// Um certificado num token ou cartão conectado: o texto da lista e o endereço pkcs11:… que vai para o campo.
struct CertificadoConectado {
    std::string resumo;
    std::string endereco;
};
// Os certificados dos tokens e cartões conectados, pelo módulo PKCS#11 dado; lança std::exception com a linha para
// a pessoa (módulo que não carrega, por exemplo).
using FuncaoListarTokens = std::function<std::vector<CertificadoConectado>(const std::string& modulo)>;
// Um módulo PKCS#11 achado nesta máquina: o caminho (UTF-8) e o produto que o instalou.
struct ModuloPkcs11 {
    std::string caminho;
    std::string produto;
};
// Os módulos usuais desta máquina (o padrão do sistema primeiro, quando há).
using FuncaoModulosPkcs11 = std::function<std::vector<ModuloPkcs11>()>;

class GrupoFonte : public QFrame {
  public:
    explicit GrupoFonte(std::function<void(const std::string&)> log, QWidget* parent = nullptr);

    void definir_carregador(FuncaoCarregarCertificado carregador) { carregador_ = std::move(carregador); }
    void definir_lista_de_tokens(FuncaoListarTokens lista) { lista_tokens_ = std::move(lista); }
    const FuncaoListarTokens& lista_de_tokens() const { return lista_tokens_; }
    // Os módulos da lista ao lado do botão do token; o escolhido fica lembrado nas preferências.
    void definir_modulos(FuncaoModulosPkcs11 modulos);
    // Costura dos testes: o "Procurar…" do módulo (padrão: o diálogo de arquivo); vazio = a pessoa desistiu.
    void definir_escolha_modulo(std::function<QString()> escolher) { escolher_modulo_ = std::move(escolher); }
    // Arquivo INI onde o caminho do certificado é lembrado (nunca a senha); lê o caminho guardado.
    void definir_arquivo_preferencias(const std::filesystem::path& arquivo);

    bool api_selecionada() const;
    // A execução pela API, ou nullopt (com uma linha no log) quando falta o certificado ou o CNPJ é inválido.
    std::optional<FuncaoExecucao> execucao_api();
    void carregar_certificado();
    void escolher_certificado();
    // A lista do que está conectado; o escolhido vai para o campo do certificado e a senha passa a ser o PIN.
    void escolher_token();
    // O arquivo do módulo escolhido (UTF-8), ou vazio quando nenhum foi achado nem indicado.
    std::string modulo_escolhido() const;

    QRadioButton* radio_portal = nullptr;
    QRadioButton* radio_api = nullptr;
    QWidget* painel_api = nullptr;
    QLineEdit* campo_certificado = nullptr;
    QPushButton* btn_escolher_certificado = nullptr;
    QPushButton* btn_token = nullptr;
    QComboBox* combo_modulo = nullptr;
    QLineEdit* campo_senha = nullptr;
    QPushButton* btn_carregar_certificado = nullptr;
    QLabel* rotulo_certificado = nullptr;
    QLineEdit* campo_cnpj = nullptr;

  private:
    QWidget* montar_painel_api();
    // Refaz a lista de módulos: os achados, o lembrado (quando não está entre eles) e "Procurar…" por último.
    void preencher_modulos();
    void ao_escolher_modulo(int indice);

    std::function<void(const std::string&)> log_;
    FuncaoCarregarCertificado carregador_;
    FuncaoListarTokens lista_tokens_;
    FuncaoModulosPkcs11 modulos_;
    std::function<QString()> escolher_modulo_;
    QString modulo_lembrado_;
    int indice_modulo_ = -1;
    std::optional<std::filesystem::path> preferencias_;
    std::optional<CertificadoCarregado> certificado_;
};

}  // namespace quorvex
