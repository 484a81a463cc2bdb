// Token SoftHSM2 de teste feito pela própria interface PKCS#11 (C_InitToken, C_CreateObject), igual no Linux e no
// Windows (lá, a DLL do SoftHSM2 compilada com as dependências, ao lado do programa de teste).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/api/certificados_teste.h"

namespace quorvex::teste {

// O módulo do SoftHSM2 desta máquina; nullopt quando não há (o teste pula com uma linha).
std::optional<std::filesystem::path> modulo_softhsm();
// Os tokens só deste teste, em pasta/tokens (SOFTHSM2_CONF deste processo).
void preparar_tokens(const std::filesystem::path& pasta);
// Um token novo com o rótulo e o PIN dados: a chave privada e o certificado de par sob o rótulo `objeto` e o CKA_ID
// `id` (bytes) e, com ac, o certificado da AC sem chave. Com mecanismos, a chave só assina por eles
// (CKA_ALLOWED_MECHANISMS), como um cartão que não oferece os outros. Falha: std::runtime_error com a função PKCS#11.
void criar_token_pkcs11(const std::filesystem::path& modulo, const std::string& rotulo, const std::string& pin,
                        const ParCertificado& par, const std::string& objeto, const std::string& id,
                        const ParCertificado* ac = nullptr, const std::vector<unsigned long>& mecanismos = {});

}  // namespace quorvex::teste
