// Ramo "--fonte api" da ferramenta de linha de comando.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvex::cli {

// Com "--fonte api": executa pela API e devolve o código de saída. Com "--fonte portal" (ou sem --fonte): tira a
// opção da lista e devolve nullopt, para o ramo do portal seguir como sempre.
std::optional<int> executar_se_fonte_api(std::vector<std::string>& argumentos);

// Com "--certificados-token [--pkcs11-modulo ARQ]" ou "--certificados-windows": lista os certificados (titular,
// CNPJ/CPF, validade e o endereço ou a impressão digital para --certificado/--certificado-windows).
std::optional<int> executar_se_lista_de_certificados(const std::vector<std::string>& argumentos);

// O texto de uso de --fonte api (entra no --help).
const char* uso_fonte_api();

}  // namespace quorvex::cli
