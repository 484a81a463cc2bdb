// Grupo "Fonte" da janela: portal (login no navegador) ou API Nacional com o certificado A1 da empresa.
#pragma once

#include <QFrame>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/quorvex_gui.h"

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
// O arquivo pode ser também o endereço pkcs11:… de um certificado em token ou cartão (A3); a senha, então, é o PIN.
using FuncaoCarregarCertificado =
    std::function<CertificadoCarregado(const std::filesystem::path& arquivo, std::string& senha)>;
// Um certificado num token ou cartão conectado: o texto da lista e o endereço pkcs11:… que vai para o campo.
struct CertificadoConectado {
    std::string resumo;
    std::string endereco;
};
// Os certificados dos tokens e cartões conectados; lança std::exception com a linha para a pessoa.
using FuncaoListarTokens = std::function<std::vector<CertificadoConectado>()>;

class GrupoFonte : public QFrame {
  public:
    explicit GrupoFonte(std::function<void(const std::string&)> log, QWidget* parent = nullptr);

    void definir_carregador(FuncaoCarregarCertificado carregador) { carregador_ = std::move(carregador); }
    void definir_lista_de_tokens(FuncaoListarTokens lista) { lista_tokens_ = std::move(lista); }
    // Arquivo INI onde o caminho do certificado é lembrado (nunca a senha); lê o caminho guardado.
    void definir_arquivo_preferencias(const std::filesystem::path& arquivo);

    bool api_selecionada() const;
    // A execução pela API, ou nullopt (com uma linha no log) quando falta o certificado ou o CNPJ é inválido.
    std::optional<FuncaoExecucao> execucao_api();
    void carregar_certificado();
    void escolher_certificado();
    // A lista do que está conectado; o escolhido vai para o campo do certificado e a senha passa a ser o PIN.
    void escolher_token();

    QRadioButton* radio_portal = nullptr;
    QRadioButton* radio_api = nullptr;
    QWidget* painel_api = nullptr;
    QLineEdit* campo_certificado = nullptr;
    QPushButton* btn_escolher_certificado = nullptr;
    QPushButton* btn_token = nullptr;
    QLineEdit* campo_senha = nullptr;
    QPushButton* btn_carregar_certificado = nullptr;
    QLabel* rotulo_certificado = nullptr;
    QLineEdit* campo_cnpj = nullptr;

  private:
    QWidget* montar_painel_api();

    std::function<void(const std::string&)> log_;
    FuncaoCarregarCertificado carregador_;
    FuncaoListarTokens lista_tokens_;
    std::optional<std::filesystem::path> preferencias_;
    std::optional<CertificadoCarregado> certificado_;
};

}  // namespace quorvex
