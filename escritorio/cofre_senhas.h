// Onde ficam as senhas dos certificados: o cofre de credenciais do sistema (Secret Service no Linux, pelo QtKeychain;
// o Gerenciador de Credenciais no Windows, pelo QtKeychain ou, no pacote que não o traz, direto pela API wincred). Sem
// cofre alcançável, a senha vem de um arquivo da execução
// (--senhas-arquivo) ou é digitada na janela e fica só na memória. Nenhuma senha é gravada pelo Quorvex.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "workfolder/erros.h"

namespace quorvex::escritorio {

class ErroCofre : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

class CofreSenhas {
  public:
    virtual ~CofreSenhas() = default;
    // A senha guardada para o CNPJ; nullopt quando não há. ErroCofre quando o cofre não responde.
    virtual std::optional<std::string> ler(const std::string& cnpj) = 0;
    // ErroCofre quando não consegue guardar.
    virtual void gravar(const std::string& cnpj, const std::string& senha) = 0;
    virtual void apagar(const std::string& cnpj) = 0;
};

// Serviço sob o qual as senhas ficam no cofre do sistema (a chave é o CNPJ, 14 dígitos).
inline constexpr const char* SERVICO_COFRE = "Quorvex - certificados A1";

// O cofre do sistema, conferido com uma leitura. Sem cofre alcançável (ou compilado sem QtKeychain): nullptr e, em
// motivo, a linha que diz isso. Chamar só da thread principal (o QtKeychain usa o laço de eventos dela).
std::unique_ptr<CofreSenhas> abrir_cofre_do_sistema(std::string& motivo);

// O cofre, quando ele responde a uma leitura; senão nullptr e, em motivo, a linha que diz que não há cofre do
// sistema, com o erro que ele deu. Usado por cada implementação de abrir_cofre_do_sistema.
std::unique_ptr<CofreSenhas> cofre_que_responde(std::unique_ptr<CofreSenhas> cofre, std::string& motivo);

// Senhas só na memória desta execução (a janela sem cofre do sistema); apagadas ao destruir.
class CofreNaMemoria : public CofreSenhas {
  public:
    ~CofreNaMemoria() override;
    std::optional<std::string> ler(const std::string& cnpj) override;
    void gravar(const std::string& cnpj, const std::string& senha) override;
    void apagar(const std::string& cnpj) override;

  private:
    std::map<std::string, std::string> senhas_;
};

// As senhas de um arquivo "CNPJ;senha" por linha (--senhas-arquivo), só para esta execução. Fora do Windows, um
// arquivo que o grupo ou os outros usuários podem ler é recusado (ErroCofre diz como corrigir).
std::unique_ptr<CofreNaMemoria> cofre_de_arquivo(const std::filesystem::path& arquivo);

// Apaga o texto da senha na memória.
void apagar_senha(std::string& senha);

}  // namespace quorvex::escritorio
