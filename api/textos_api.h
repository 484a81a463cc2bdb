// As linhas que a fonte API Nacional mostra, num lugar só.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::api {
enum class TipoConsulta : int;
}

namespace quorvex::api::texto {

// Um item de Erros da resposta da API.
struct ErroDaApi {
    std::string codigo, descricao, complemento;
};

// Pedaços comuns: "NSU 5" ou "NSU 5 a 9"; "NSU 5, NFSE, chave ...".
std::string intervalo(std::uint64_t de, std::uint64_t ate);
std::string identificacao(std::uint64_t nsu, const std::string& tipo, const std::string& chave);

// Abertura e seleção
std::string certificado(const std::string& resumo);
std::string cnpj_consultado(const std::string& cnpj_formatado);
std::string acervo_movido(const std::filesystem::path& movido);
std::string endereco_da_api(const std::string& url);

// A consulta recusada (StatusProcessamento REJEICAO): a inscrição consultada, o status HTTP e cada erro com o seu
// código e, nos códigos do manual do ADN, o que fazer. Sem nenhum erro na lista, diz isso.
std::string rejeicao(const std::string& inscricao_formatada, bool cpf, const std::string& pedido,
                     const std::string& http, const std::vector<ErroDaApi>& erros);
// O que fazer diante de um código de erro conhecido ("" nos outros).
std::string o_que_fazer(const std::string& codigo, const std::string& inscricao_formatada);
// Como a API enquadrou a consulta (uma linha por execução); vazio quando a API não disse.
std::string tipo_consulta(TipoConsulta tipo, const std::string& como_veio);
// Nomes dos ambientes da API, para o log.
std::string nome_producao();
std::string nome_producao_restrita();
std::string nome_outro_endereco(const std::string& host);
// Ambiente da API desta execução e o acervo que é só dele.
std::string ambiente_da_api(const std::string& nome, const std::filesystem::path& acervo);

// Esperas e tentativas do cliente
std::string nova_tentativa(const std::string& motivo, const std::string& espera, int proxima, int de);
std::string aguardando_api(const std::string& pedido, const std::string& conectar, const std::string& responder);
std::string so_de_outros_cnpjs(const std::string& cnpj_formatado, std::size_t de_outros);

// Fim da coleta (escritas pelo núcleo)
std::string erro_da_coleta(const std::string& erro);
std::string arquivos_sem_conversao(int arquivos);
std::string so_intermediario(int notas);
std::string total_no_periodo(const std::string& tipo, std::size_t notas);
std::string serao_gravados(std::size_t arquivos);
std::vector<std::string> fim_gravados(int arquivos, const std::filesystem::path& pasta);
std::vector<std::string> fim_lidos_do_acervo(std::size_t notas);
std::string nota_gravada(const std::string& prefixo, const std::string& arquivo, const std::string& situacao,
                         const std::string& competencia);
std::string erro_ao_gravar(const std::string& prefixo, const std::string& erro);
std::string erro_ao_ler(const std::string& prefixo, std::uint64_t nsu);

// Os fatos dos eventos, nas colunas manifestacao, analise_fiscal e bloqueio (os começos que o Resumo reconhece
// estão em conversion/eventos_da_nota.h).
inline constexpr const char* PELO_PRESTADOR = "pelo prestador";
inline constexpr const char* PELO_TOMADOR = "pelo tomador";
inline constexpr const char* PELO_INTERMEDIARIO = "pelo intermediário";
inline constexpr const char* CONFIRMACAO_TACITA = "Confirmação tácita";
inline constexpr const char* REJEICAO_ANULADA = "Rejeição anulada";
inline constexpr const char* CANCELAMENTO_DEFERIDO = "Cancelamento deferido";
inline constexpr const char* CANCELAMENTO_INDEFERIDO = "Cancelamento indeferido";
inline constexpr const char* DESBLOQUEADA = "Desbloqueada por ofício";
inline constexpr const char* EVENTO_SEM_TIPO = "sem código nem TipoEvento";
std::string confirmada(std::string_view por_quem);                            // "Confirmada pelo tomador"
std::string rejeitada(std::string_view por_quem, const std::string& motivo);  // "Rejeitada pelo tomador: 3 - ..."
std::string bloqueada(const std::string& codigo, std::string_view descricao);
// Um evento sem efeito na planilha, citado uma vez por execução (fica no acervo).
std::string evento_sem_efeito(const std::string& nome, int quantidade);

// Sincronização
std::string buscando(std::uint64_t ultimo_nsu);
// A resposta de fim da fila (404, NENHUM_DOCUMENTO_LOCALIZADO, normalmente com E2220).
std::string fim_da_fila(std::uint64_t nsu, const std::string& codigo);
std::string acervo_atualizado(int novos, std::uint64_t ultimo_nsu);
std::string consulta_adiada(const std::string& consultada_as, const std::string& permitida_a_partir);
std::string alerta(const std::string& texto);
std::string lacuna(std::uint64_t de, std::uint64_t ate);
std::string ilegivel(const std::string& identificacao, const std::string& detalhe);
std::string conflito(std::uint64_t nsu, const std::string& chave_guardada, const std::string& chave_recebida);
std::string pagina(int numero, int novos, std::uint64_t de, std::uint64_t ate);
std::string recuperado(const std::string& identificacao);
std::string pendentes(int faltantes, int ilegiveis, const std::string& lista);
std::string nota_danificada(const std::string& identificacao, const std::string& problema, bool pedindo_de_novo);
std::string nota_recuperada(std::uint64_t nsu);

// Certificado em token ou cartão (PKCS#11) e no repositório do Windows
std::string pkcs11_indisponivel();
// O TLS da libcurl é um só por processo (Windows): o token pede o OpenSSL, o repositório do Windows o Schannel.
std::string tls_do_processo_sem_openssl();
std::string tls_do_processo_sem_schannel();
std::string sem_modulo_pkcs11();
std::string modulo_pkcs11_nao_carrega(const std::string& modulo, const std::string& detalhe);
std::string modulo_pkcs11_nao_encontrado(const std::string& modulo);
std::string modulo_pkcs11_nao_e_biblioteca(const std::string& modulo);  // no Windows: não é uma DLL de 64 bits
std::string modulo_pkcs11_sem_funcoes(const std::string& modulo);       // biblioteca que não é PKCS#11
std::string modulo_pkcs11_falhou(const std::string& modulo, const std::string& operacao, unsigned long codigo);
std::string uri_pkcs11_invalida(const std::string& uri);
std::string pin_na_uri();
std::string token_ausente(const std::string& uri);
std::string certificado_ausente_no_token(const std::string& token, const std::string& uri);
std::string varios_certificados_no_token(const std::string& token, std::size_t quantos);
std::string sem_chave_no_token(const std::string& token, const std::string& titular);
std::string pin_vazio(const std::string& token);
// A linha do PIN recusado, com as tentativas quando o token as diz (final: só resta uma; poucas: contador baixo).
std::string pin_incorreto(const std::string& token, bool so_resta_uma, bool restam_poucas);
std::string pin_bloqueado(const std::string& token);
std::string token_recusou(const std::string& token, const std::string& operacao, unsigned long codigo);
std::string token_retirado(const std::string& token);
std::string chave_do_token_nao_abre(const std::string& token, const std::string& detalhe);
std::string repositorio_windows_indisponivel();
std::string repositorio_windows_nao_abre(unsigned long codigo);
std::string impressao_digital_invalida(const std::string& impressao);
std::string impressao_digital_ausente(const std::string& impressao);
std::string sem_chave_no_repositorio(const std::string& impressao);
// A chave do repositório só assinaria com uma janela do Windows (PIN do token, confirmação): o lote não espera.
std::string repositorio_pede_janela(const std::string& impressao, unsigned long codigo);

}  // namespace quorvex::api::texto
