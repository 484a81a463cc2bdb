// O repositório pessoal de certificados do Windows (CurrentUser\MY): a lista dos certificados com chave privada e
// CNPJ ou CPF do ICP-Brasil, e o escolhido pela impressão digital. A chave fica com o Windows (arquivo importado com
// dois cliques ou token cujo programa registra o certificado ali); o Schannel a usa no aperto de mão.
#pragma once

#include <string>
#include <vector>

#include "api/certificado.h"

namespace quorvex::api {

struct CertificadoNoRepositorio {
    std::string impressao_digital;  // SHA-1 em hexadecimal maiúsculo, como o Windows mostra
    IdentificacaoCertificado identificacao;
};

// "ab cd:ef…" -> "ABCDEF…" (40 hexadecimais); vazio quando não é uma impressão digital SHA-1.
std::string normalizar_impressao_digital(const std::string& texto);

// Fora do Windows, todas lançam ErroCertificado dizendo que o repositório só existe no Windows.
std::vector<CertificadoNoRepositorio> listar_repositorio_windows();
CertificadoNoRepositorio achar_no_repositorio_windows(const std::string& impressao_digital);
// Confere validade e chave; o Certificado leva a impressão digital para o cliente da API.
Certificado carregar_do_repositorio_windows(const std::string& impressao_digital);

// Para quem não pode esperar ninguém (o lote agendado): a chave do certificado do repositório assina sem abrir janela
// nenhuma (o PIN de um token pelo programa do fabricante, a confirmação de uma chave protegida). Abre a chave com o
// contexto silencioso e assina um resumo de teste; ErroCertificado com a linha quando o Windows precisaria perguntar.
// Fora do Windows, e para certificados de outra origem, não faz nada.
void conferir_sem_janela(const Certificado& certificado);

}  // namespace quorvex::api
