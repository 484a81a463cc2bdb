// O inventário do escritório: as empresas clientes, cada uma com o seu certificado A1. Guardado em empresas.json, na
// pasta do programa; a senha nunca passa por aqui (fica no cofre do sistema).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workfolder/erros.h"

namespace quorvex::escritorio {

class ErroInventario : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

struct Empresa {
    std::string cnpj;  // 14 dígitos, o do certificado
    std::string titular;
    std::filesystem::path arquivo;  // o .pfx/.p12
    std::chrono::sys_seconds valido_ate{};
    std::vector<std::string> filiais;  // 14 dígitos, mesma raiz do CNPJ
    bool no_lote = true;
    std::string ultimo_lote;  // "Concluída em 17/12/2026 · 01/11/2026 a 30/11/2026", "Falhou: ..."
};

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
    // Grava no arquivo só o último lote de cada empresa, relendo o resto: o que outra janela ou a linha de comando
    // mudou durante o lote (uma empresa adicionada, filiais) fica.
    void gravar_ultimo_lote() const;

  private:
    std::filesystem::path arquivo_;
    std::vector<Empresa> empresas_;
};

// Abre o certificado com a senha (a conferência de que ela serve) e monta a empresa. A senha é apagada ao voltar.
// ErroCertificado (api/certificado.h) quando não abre ou venceu; ErroInventario quando não traz CNPJ.
Empresa empresa_do_certificado(const std::filesystem::path& arquivo, std::string& senha);

// A tabela do inventário como texto (linha de comando).
std::string tabela_do_inventario(const Inventario& inventario, std::chrono::sys_seconds agora);

}  // namespace quorvex::escritorio
