// O inventário do escritório: as empresas clientes, cada uma com o seu certificado (A1 em arquivo, A3 em token ou
// cartão, ou o do repositório do Windows). Guardado em empresas.json, na pasta do programa; a senha do arquivo e o PIN
// do token nunca passam por aqui (ficam no cofre do sistema).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/fonte_certificado.h"
#include "workfolder/erros.h"

namespace quorvex::escritorio {

class ErroInventario : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

// Em ordem de gravidade: o pior tipo de uma empresa dá o resultado dela. Cancelada: o lote foi cancelado antes de ela
// terminar (o que ela já concluiu fica).
enum class Resultado { concluida, pendente, cancelada, falhou };
const char* nome_resultado(Resultado r);  // "Concluída", "Pendente", "Cancelada", "Falhou"

// O desfecho do último lote de uma empresa, como dado; o texto sai na hora de mostrar (texto_do_ultimo_lote).
struct UltimoLote {
    std::optional<Resultado> resultado;  // nullopt: nenhum lote ainda (ou só a frase de um inventário antigo)
    std::chrono::sys_seconds quando{};
    std::string inicio, fim;   // o período, "dd/mm/aaaa"
    std::string motivo;        // o da pior linha, quando não concluída
    std::string texto_antigo;  // a frase que inventários antigos guardavam no lugar disto
};
// "Concluída em 17/12/2026 12:00 (01/11/2026 a 30/11/2026)", "Falhou em ... (...): motivo"; vazio sem lote.
std::string texto_do_ultimo_lote(const UltimoLote& u);

struct Empresa {
    // A inscrição: o CNPJ (14 caracteres, numérico ou alfanumérico) ou, para um cliente pessoa física, o CPF (11).
    std::string cnpj;
    std::string titular;  // vazio num cliente por procuração ainda sem nome (vem da primeira nota que o nomeia)
    // O .pfx/.p12 da própria empresa; vazio, e sem certificado fora de arquivo: cliente por procuração, consultado
    // com o certificado do escritório.
    std::filesystem::path arquivo;
    // O certificado próprio num token (URI e módulo) ou no repositório do Windows (impressão digital), sem arquivo.
    std::optional<api::FonteCertificado> fora_de_arquivo;
    std::chrono::sys_seconds valido_ate{};  // do certificado próprio
    std::vector<std::string> filiais;       // 14 caracteres, mesma raiz do CNPJ
    bool no_lote = true;
    UltimoLote ultimo_lote;
    bool por_procuracao() const { return arquivo.empty() && !fora_de_arquivo; }
    // De onde o lote abre o certificado próprio.
    api::FonteCertificado fonte() const;
};

// O certificado do próprio escritório (e-CNPJ, ou o e-CPF do contador): com ele o lote consulta os clientes que lhe
// outorgaram procuração. A senha (ou o PIN do token) fica no cofre, sob CHAVE_COFRE_ESCRITORIO.
struct CertificadoEscritorio {
    std::string inscricao;  // CNPJ (14) ou CPF (11)
    std::string titular;
    std::filesystem::path arquivo;
    std::chrono::sys_seconds valido_ate{};
    std::optional<api::FonteCertificado> fora_de_arquivo;  // token ou repositório do Windows; arquivo vazio
    api::FonteCertificado fonte() const;
};
inline constexpr const char* CHAVE_COFRE_ESCRITORIO = "escritorio";

// Nome do arquivo do inventário na pasta do programa.
inline constexpr const char* NOME_INVENTARIO = "empresas.json";

// "Padaria Pão de Açúcar" de "PADARIA PAO DE ACUCAR LTDA": sem a natureza jurídica no fim, com iniciais maiúsculas.
std::string nome_curto(const std::string& titular);

// "válido até 31/08/2027", "vence em 12 dias" (30 dias ou menos), "vence hoje", "VENCIDO em 02/03/2026".
std::string texto_validade(std::chrono::sys_seconds valido_ate, std::chrono::sys_seconds agora);
// Vence em 30 dias ou menos, ou já venceu.
bool vence_em_breve(std::chrono::sys_seconds valido_ate, std::chrono::sys_seconds agora);
bool vencido(std::chrono::sys_seconds valido_ate, std::chrono::sys_seconds agora);
std::chrono::sys_seconds agora_em_segundos();

class Inventario {
  public:
    // Lê o arquivo quando existe; ausente: inventário vazio. Arquivo ilegível: ErroInventario (nada é apagado).
    explicit Inventario(std::filesystem::path arquivo);

    const std::filesystem::path& arquivo() const { return arquivo_; }
    const std::vector<Empresa>& empresas() const { return empresas_; }
    const std::optional<CertificadoEscritorio>& escritorio() const { return escritorio_; }
    void definir_escritorio(CertificadoEscritorio certificado) { escritorio_ = std::move(certificado); }
    Empresa* procurar(const std::string& cnpj);
    const Empresa* procurar(const std::string& cnpj) const;
    // Acrescenta, ou substitui a empresa do mesmo CNPJ (mantendo filiais, participação e último lote).
    void colocar(Empresa empresa);
    bool remover(const std::string& cnpj);
    // Filiais: 14 dígitos cada, da mesma raiz, diferentes da matriz; ErroInventario diz qual não serve.
    void definir_filiais(const std::string& cnpj, const std::vector<std::string>& filiais);
    void definir_no_lote(const std::string& cnpj, bool no_lote);
    // Grava por troca (o arquivo antigo só é substituído pelo novo inteiro).
    void gravar() const;
    // Grava no arquivo só o último lote de cada empresa (e o nome de um cliente por procuração que ainda não tinha),
    // relendo o resto: o que outra janela ou a linha de comando mudou durante o lote (uma empresa adicionada,
    // filiais) fica.
    void gravar_ultimo_lote() const;

  private:
    std::filesystem::path arquivo_;
    std::vector<Empresa> empresas_;
    std::optional<CertificadoEscritorio> escritorio_;
};

// Um cliente sem certificado próprio, pela inscrição (CNPJ com ou sem pontuação, alfanumérico inclusive, ou CPF) e,
// quando dado, o nome. ErroInventario com a linha que diz por que o texto não é uma inscrição.
Empresa empresa_por_procuracao(const std::string& inscricao, const std::string& nome);

// Abre o certificado do escritório com a senha (a conferência) e monta o registro. A senha é apagada ao voltar.
// ErroCertificado quando não abre ou venceu; ErroInventario quando não traz CNPJ nem CPF.
CertificadoEscritorio escritorio_do_certificado(const std::filesystem::path& arquivo, std::string& senha);

// Abre o certificado com a senha (a conferência de que ela serve) e monta a empresa. A senha é apagada ao voltar.
// ErroCertificado (api/certificado.h) quando não abre ou venceu; ErroInventario quando não traz CNPJ.
Empresa empresa_do_certificado(const std::filesystem::path& arquivo, std::string& senha);

// Um certificado em token ou no repositório do Windows, lido sem o segredo (o PIN é conferido por quem chama).
// ErroCertificado quando não se acha ou venceu; ErroInventario quando não traz CNPJ (a empresa) ou CNPJ nem CPF (o
// escritório).
Empresa empresa_da_fonte(const api::FonteCertificado& fonte);
CertificadoEscritorio escritorio_da_fonte(const api::FonteCertificado& fonte);

// "token pkcs11:… (módulo …)", "repositório do Windows (impressão digital …)" ou o caminho do arquivo.
std::string texto_da_fonte(const api::FonteCertificado& fonte);

// O certificado de uma empresa na tabela: a validade do próprio, ou "por procuração" (o do escritório).
std::string texto_do_certificado(const Empresa& empresa, std::chrono::sys_seconds agora);
// As linhas do aviso dos certificados que vencem em até 30 dias (ou já venceram), o do escritório primeiro.
std::vector<std::string> avisos_de_vencimento(const Inventario& inventario, std::chrono::sys_seconds agora);

// A tabela do inventário como texto (linha de comando).
std::string tabela_do_inventario(const Inventario& inventario, std::chrono::sys_seconds agora);

}  // namespace quorvex::escritorio
