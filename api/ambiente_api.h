// Ambientes da API: produção, Produção Restrita ou outro endereço (testes, demonstração). Cada um tem a sua sequência
// de NSUs, por isso o seu próprio acervo: trocar de endereço nunca mistura documentos, NSUs, pendências nem a regra da
// uma hora de um ambiente com os de outro.
#pragma once

#include <filesystem>
#include <string>

namespace quorvex::api {

struct AmbienteApi {
    std::string nome;     // para o log: "Produção", "Produção Restrita", "outro endereço (127.0.0.1:4443)"
    std::string url;      // o endereço sem barra no fim, esquema e host em minúsculas
    std::string arquivo;  // o nome do acervo na pasta do programa
};

// Produção fica com "quorvex.db" (o acervo de sempre); Produção Restrita com "quorvex-producao-restrita.db"; outro
// endereço com "quorvex-<host>-<porta>-<resumo do endereço>.db".
AmbienteApi ambiente_da_api(const std::string& url_base);

// <pasta_base>/<acervo do ambiente>.
std::filesystem::path acervo_do_ambiente(const std::filesystem::path& pasta_base, const std::string& url_base);

}  // namespace quorvex::api
