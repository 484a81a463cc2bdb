/*
 * Builds the Portuguese messages shown to the user, from the progress of a synchronisation to
 * certificate and token errors. The functions only assemble and return text; writing it to a log
 * or throwing it is left to the caller. They share no mutable state, so they can be called in any
 * order. Small builders such as intervalo and hexa are reused by the larger ones, which keeps NSU
 * ranges and error codes in the same form. Arguments are inserted as they come, so spacing,
 * formatting and grammar must already suit the sentence around them.
 */
#include "api/textos_api.h"

#include <cstdio>

#include "api/cliente_api.h"
#include "conversion/eventos_da_nota.h"
#include "conversion/formatos.h"
#include "workfolder/path_helper.h"

namespace quorvex::api::texto {

namespace {
// Having std::string type here is what lets the closing messages write a literal plus SEPARADOR;
// two character literals could not be added.
const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;
}

// Both ends are included: 5 and 5 give "NSU 5", 5 and 9 give "NSU 5 a 9". The order is not
// checked, so de must not exceed ate.
std::string intervalo(std::uint64_t de, std::uint64_t ate) {
    return de == ate ? "NSU " + std::to_string(de) : "NSU " + std::to_string(de) + " a " + std::to_string(ate);
}

// Empty parts disappear together with their comma: NSU 7 with type NFSE and no key gives "NSU 7,
// NFSE".
std::string identificacao(std::uint64_t nsu, const std::string& tipo, const std::string& chave) {
    std::string r = "NSU " + std::to_string(nsu);
    if (!tipo.empty()) r += ", " + tipo;
    if (!chave.empty()) r += ", chave " + chave;
    return r;
}

std::string certificado(const std::string& resumo) {
    return "🔐 " + resumo;
}

std::string cnpj_consultado(const std::string& cnpj_formatado) {
    return "🏢 CNPJ consultado: " + cnpj_formatado;
}

std::string acervo_movido(const std::filesystem::path& movido) {
    return "🧰 Acervo danificado movido para " + texto_utf8(movido) + "; o acervo será reconstruído pela API.";
}

std::string endereco_da_api(const std::string& url) {
    return "🌐 API Nacional: " + url;
}

// Codes are compared exactly. An empty result means there is no advice for the code, and rejeicao
// then adds nothing after the error.
std::string o_que_fazer(const std::string& codigo, const std::string& inscricao) {
    // Códigos do "Manual dos Contribuintes – APIs do ADN" v1.1 (03/11/2026), como relatados: E2244 cnpjConsulta e
    // cpfConsulta juntos, E2245 sem procuração, E2246/E2247 dígitos verificadores da inscrição consultada. O texto do
    // manual não pôde ser lido aqui; E2243 fica com a descrição da própria API.
    if (codigo == "E2244")
        return "a consulta levou CNPJ e CPF ao mesmo tempo, o que a API não aceita; envie o log ao suporte";
    if (codigo == "E2245")
        return "sem procuração de " + inscricao +
               " para o titular do certificado: a empresa precisa outorgá-la no Portal de Serviços da Receita Federal";
    if (codigo == "E2246" || codigo == "E2247")
        return "o dígito verificador da inscrição consultada (" + inscricao + ") não confere; confira o número";
    return {};
}

// pedido is expected to start with its own space and end in a closing parenthesis. That last
// character is cut so that the HTTP status fits inside: " (NSU 5)" and "HTTP 400" become " (NSU 5,
// HTTP 400)". With an empty pedido the length wraps round and substr simply returns an empty
// string.
std::string rejeicao(const std::string& inscricao, bool cpf, const std::string& pedido, const std::string& http,
                     const std::vector<ErroDaApi>& erros) {
    const std::string inicio = "A API rejeitou a consulta do " + std::string(cpf ? "CPF " : "CNPJ ") + inscricao +
                               pedido.substr(0, pedido.size() - 1);
    if (erros.empty()) return inicio + ", " + http + ") sem dizer o motivo (REJEICAO sem nenhum erro na lista).";
    std::string r = inicio + ", " + http + "): ";
    // A full entry reads code, " - ", description, complement in parentheses and then the advice.
    // Without a code the description comes first with no dash, and entries are separated by "; ".
    for (std::size_t i = 0; i < erros.size(); ++i) {
        const ErroDaApi& e = erros[i];
        std::string m = e.codigo;
        if (!e.descricao.empty()) m += (m.empty() ? "" : " - ") + e.descricao;
        if (!e.complemento.empty()) m += " (" + e.complemento + ")";
        if (const std::string fazer = o_que_fazer(e.codigo, inscricao); !fazer.empty()) m += " — " + fazer;
        r += (i == 0 ? "" : "; ") + m;
    }
    return r + ".";
}

// como_veio is the value as the API sent it and appears in each non-empty message, so the log
// shows the raw word beside its explanation. An unstated type gives an empty string, which
// Sincronizacao::consultar avoids by testing the type first.
std::string tipo_consulta(TipoConsulta tipo, const std::string& como_veio) {
    switch (tipo) {
        case TipoConsulta::nao_informado:
            return {};
        case TipoConsulta::inscricao_certificado:
            return "🔎 Consulta da própria inscrição do certificado (TipoConsulta: " + como_veio + ").";
        case TipoConsulta::cnpj_base:
            return "🔎 Consulta de outro estabelecimento da mesma raiz de CNPJ do certificado (TipoConsulta: " +
                   como_veio + ").";
        case TipoConsulta::procuracao:
            return "🔎 Consulta de outro contribuinte, mediante procuração (TipoConsulta: " + como_veio + ").";
        // Leaves the switch for the generic sentence below. With no default label, compilers that
        // check enum switches can point out a newly added type.
        case TipoConsulta::outro:
            break;
    }
    return "🔎 Tipo de consulta informado pela API: " + como_veio + ".";
}

std::string nome_producao() {
    return "Produção";
}
std::string nome_producao_restrita() {
    return "Produção Restrita";
}
std::string nome_outro_endereco(const std::string& host) {
    return "outro endereço (" + host + ")";
}

// Shows only the last component of the archive path, not the folders that lead to it.
std::string ambiente_da_api(const std::string& nome, const std::filesystem::path& acervo) {
    return "🧭 Ambiente da API: " + nome + " (acervo " + texto_utf8(acervo.filename()) + ")";
}

// Without a code the parentheses vanish too: NSU 120 and an empty codigo end in "NSU 120."
std::string fim_da_fila(std::uint64_t nsu, const std::string& codigo) {
    return "ℹ️ A API não tem mais documentos depois do NSU " + std::to_string(nsu) +
           (codigo.empty() ? std::string() : " (" + codigo + ")") + ".";
}

std::string confirmada(std::string_view por_quem) {
    return "Confirmada " + std::string(por_quem);
}

// An empty motivo drops the colon as well, leaving just who rejected the note.
std::string rejeitada(std::string_view por_quem, const std::string& motivo) {
    std::string r = "Rejeitada " + std::string(por_quem);
    return motivo.empty() ? r : r + ": " + motivo;
}

// descricao is used only when there is a code; with an empty codigo it is ignored. It is converted
// to std::string because adding a string_view to a string is not available before C++26.
std::string bloqueada(const std::string& codigo, std::string_view descricao) {
    std::string r(eventos_da_nota::BLOQUEADA);
    if (codigo.empty()) return r;
    r += ": " + codigo;
    return descricao.empty() ? r : r + " - " + std::string(descricao);
}

std::string evento_sem_efeito(const std::string& nome, int quantidade) {
    return "ℹ️ Evento " + nome + " (" + std::to_string(quantidade) +
           "): sem efeito na planilha; fica guardado no acervo.";
}

std::string so_intermediario(int notas) {
    return "ℹ️ " + std::to_string(notas) +
           " nota(s) do período em que a empresa é só intermediária: fora das emitidas e das recebidas.";
}

// The leading line break separates the total from the preceding output, so the caller need not
// print a blank line.
std::string total_no_periodo(const std::string& tipo, std::size_t notas) {
    return "\n📊 Total de notas " + tipo + " no período: " + std::to_string(notas);
}

std::string serao_gravados(std::size_t arquivos) {
    return "⚠️  IMPORTANTE: Serão gravados " + std::to_string(arquivos) + " arquivo(s) XML";
}

// Returns one element per line, so that each can go out as a separate line; only the first carries
// an extra line break, to set the block apart.
std::vector<std::string> fim_gravados(int arquivos, const std::filesystem::path& pasta) {
    return {"\n" + SEPARADOR, "PROCESSO FINALIZADO!", SEPARADOR,
            "Total de arquivos gravados: " + std::to_string(arquivos), "Arquivos salvos em: " + texto_utf8(pasta)};
}

// Same frame as fim_gravados, but with no folder, since this ending reports notes read rather than
// files written.
std::vector<std::string> fim_lidos_do_acervo(std::size_t notas) {
    return {"\n" + SEPARADOR, "PROCESSO FINALIZADO!", SEPARADOR,
            "Total de notas lidas do acervo: " + std::to_string(notas)};
}

// prefixo is joined directly to the mark, so any space or counter before it must be part of
// prefixo. The same holds for the two error messages that follow.
std::string nota_gravada(const std::string& prefixo, const std::string& arquivo, const std::string& situacao,
                         const std::string& competencia) {
    return prefixo + "✓ " + arquivo + " · " + situacao + " · " + competencia;
}

std::string erro_ao_gravar(const std::string& prefixo, const std::string& erro) {
    return prefixo + "⚠️  Erro ao gravar a nota: " + erro;
}

// Names the note by its NSU because the access key is the very thing found invalid.
std::string erro_ao_ler(const std::string& prefixo, std::uint64_t nsu) {
    return prefixo + "⚠️  Erro ao ler a nota: chave de acesso inválida (NSU " + std::to_string(nsu) + ")";
}

std::string buscando(std::uint64_t ultimo_nsu) {
    return "\n🔄 Buscando documentos novos na API (último NSU guardado: " + std::to_string(ultimo_nsu) + ")...";
}

// Sincronizacao logs this before retrying pending NSUs, so documents recovered one by one are not
// in novos.
std::string acervo_atualizado(int novos, std::uint64_t ultimo_nsu) {
    return "✓ Acervo atualizado: " + std::to_string(novos) + " documento(s) novo(s), último NSU " +
           std::to_string(ultimo_nsu);
}

// Both times arrive as ready text; Sincronizacao formats them as local hour and minute.
std::string consulta_adiada(const std::string& consultada_as, const std::string& permitida_a_partir) {
    return "ℹ️ A API foi consultada às " + consultada_as + "; nova consulta permitida a partir de " +
           permitida_a_partir + ". Usando o acervo local.";
}

// Inside this function the parameter hides the namespace of the same name.
std::string alerta(const std::string& texto) {
    return "⚠️  Alerta da API: " + texto;
}

// ate is the last missing NSU, not the next one received: if 12 was expected and 14 arrived, the
// caller passes 12 and 13.
std::string lacuna(std::uint64_t de, std::uint64_t ate) {
    return "⚠️  Lacuna na sequência de documentos: " + intervalo(de, ate) +
           " não veio da API (será pedido um a um)";
}

std::string ilegivel(const std::string& identificacao, const std::string& detalhe) {
    return "⚠️  Documento " + identificacao + " ilegível: " + detalhe;
}

std::string conflito(std::uint64_t nsu, const std::string& chave_guardada, const std::string& chave_recebida) {
    return "⚠️  Dois documentos diferentes com o NSU " + std::to_string(nsu) + ": fica o primeiro (chave " +
           chave_guardada + "); o outro (chave " + chave_recebida + ") não foi guardado.";
}

// de and ate are the first and last NSU received, so novos can be smaller than the range suggests:
// a page with just 11 and 14, both new, says 2 documents and "NSU 11 a 14".
std::string pagina(int numero, int novos, std::uint64_t de, std::uint64_t ate) {
    return "📥 Página " + std::to_string(numero) + ": " + std::to_string(novos) + " documento(s) novo(s) (" +
           intervalo(de, ate) + ")";
}

std::string recuperado(const std::string& identificacao) {
    return "✓ Documento " + identificacao + " recuperado pela consulta do NSU";
}

// The total is computed here from the two counts, so 3 missing and 2 unreadable are announced as
// 5. lista is inserted as received and must not end in a period.
std::string pendentes(int faltantes, int ilegiveis, const std::string& lista) {
    return "⚠️  " + std::to_string(faltantes + ilegiveis) + " documento(s) pendente(s) no acervo (" +
           std::to_string(faltantes) + " faltando na sequência, " + std::to_string(ilegiveis) + " ilegível(is)): NSU " +
           lista + ". Serão pedidos de novo à API nas próximas consultas.";
}

// The ending tells the reader whether another attempt follows; carregar_notas passes true only
// when it has a client to ask with.
std::string nota_danificada(const std::string& identificacao, const std::string& problema, bool pedindo_de_novo) {
    return "⚠️  A nota " + identificacao + " está danificada no acervo (" + problema + ")" +
           (pedindo_de_novo ? "; pedindo de novo à API..." : ".");
}

std::string nota_recuperada(std::uint64_t nsu) {
    return "✓ Nota NSU " + std::to_string(nsu) + " recuperada pela consulta do NSU";
}

// motivo must come without a final period, as one is added here. proxima is the number of the
// attempt about to start, not of the one that failed.
std::string nova_tentativa(const std::string& motivo, const std::string& espera, int proxima, int de) {
    return "⚠️  " + motivo + ". Nova tentativa em " + espera + " (tentativa " + std::to_string(proxima) + " de " +
           std::to_string(de) + ")...";
}
// pedido follows the word API with no space between them, so it has to bring its own, or be empty.
std::string aguardando_api(const std::string& pedido, const std::string& conectar, const std::string& responder) {
    return "⏳ Aguardando a API" + pedido + ": até " + conectar + " para conectar e " + responder + " para responder...";
}
std::string so_de_outros_cnpjs(const std::string& cnpj_formatado, std::size_t de_outros) {
    return "⚠️  A API entregou para o CNPJ " + cnpj_formatado + " só notas de outros CNPJs (" +
           std::to_string(de_outros) +
           " nota(s)): confira o CNPJ consultado; a filial precisa ter a mesma raiz do certificado.";
}

std::string erro_da_coleta(const std::string& erro) {
    return "❌ " + erro;
}
std::string arquivos_sem_conversao(int arquivos) {
    return "✓ " + std::to_string(arquivos) + " arquivo(s) XML gravado(s) com sucesso!";
}

namespace {
// The buffer fits the longest case: "0x", 16 digits for a 64-bit unsigned long and the terminator
// take 19 of the 24 characters. Digits are not padded, so 5 becomes "0x5".
std::string hexa(unsigned long codigo) {
    char t[24];
    std::snprintf(t, sizeof t, "0x%lX", codigo);
    return t;
}
}  // namespace

std::string pkcs11_indisponivel() {
    return "Certificado em token ou cartão (PKCS#11) não está disponível nesta versão do Quorvex; use o arquivo .pfx "
           "ou, no Windows, o certificado instalado no repositório do Windows.";
}

// Counterpart of tls_do_processo_sem_schannel. Whichever TLS library opens the first connection
// stays in force for the whole process, so the only remedy offered in either message is to
// restart.
std::string tls_do_processo_sem_openssl() {
    return "O certificado em token usa a conexão segura do OpenSSL, mas este Quorvex já abriu conexões pela do Windows "
           "(Schannel), e só uma vale até ele ser fechado: feche e abra o Quorvex de novo e use o token antes de outra "
           "execução.";
}

std::string tls_do_processo_sem_schannel() {
    return "O certificado do repositório do Windows usa a conexão segura do Windows (Schannel), mas este Quorvex já "
           "usa a do OpenSSL por causa de um certificado em token, e só uma vale até ele ser fechado: feche e abra o "
           "Quorvex de novo (no lote, rode as empresas do repositório do Windows num lote separado das do token).";
}

// The text is chosen when the program is built. _WIN32 is also defined for 64-bit Windows builds,
// so both kinds get the DLL advice, while other systems get the one about p11-kit.
std::string sem_modulo_pkcs11() {
#if defined(_WIN32)
    return "Nenhum módulo PKCS#11 indicado: indique a DLL PKCS#11 do fabricante do token ou cartão (instalada com o "
           "programa dele, em geral em C:\\Windows\\System32).";
#else
    return "Nenhum módulo PKCS#11 indicado e o do p11-kit (p11-kit-proxy.so) não está instalado: indique o arquivo "
           "do módulo do fabricante do token ou cartão.";
#endif
}

std::string modulo_pkcs11_nao_carrega(const std::string& modulo, const std::string& detalhe) {
    return "Não foi possível carregar o módulo PKCS#11 " + modulo + " (" + detalhe +
           "). Confira o caminho do módulo do fabricante do token ou cartão.";
}

std::string modulo_pkcs11_nao_encontrado(const std::string& modulo) {
    return "O módulo PKCS#11 " + modulo +
           " não foi encontrado. Confira o caminho do módulo do fabricante do token ou cartão.";
}

// A 64-bit process cannot load a 32-bit DLL, so the advice names the size needed and not just the
// path.
std::string modulo_pkcs11_nao_e_biblioteca(const std::string& modulo) {
    return "O arquivo " + modulo +
           " não é uma biblioteca que o Quorvex (64 bits) possa carregar: indique a DLL PKCS#11 de 64 bits do "
           "fabricante do token ou cartão.";
}

// C_GetFunctionList is the entry point through which a PKCS#11 module exposes its other functions;
// a library without it is reported as a load failure, using the same wording.
std::string modulo_pkcs11_sem_funcoes(const std::string& modulo) {
    return modulo_pkcs11_nao_carrega(modulo, "sem C_GetFunctionList: o arquivo não é um módulo PKCS#11");
}

// operacao completes "falhou ao", so it must be a verb in the infinitive; token_recusou, by
// contrast, needs a noun with its article after "recusou".
std::string modulo_pkcs11_falhou(const std::string& modulo, const std::string& operacao, unsigned long codigo) {
    return "O módulo PKCS#11 " + modulo + " falhou ao " + operacao + " (código PKCS#11 " + hexa(codigo) + ").";
}

std::string uri_pkcs11_invalida(const std::string& uri) {
    return "Endereço de token inválido: '" + uri +
           "' (esperado pkcs11:token=…;object=…, como a lista de "
           "certificados em token mostra).";
}

// Takes no argument, so the message cannot repeat an address that contains the PIN.
std::string pin_na_uri() {
    return "O endereço do token não pode trazer o PIN (pin-value ou pin-source): o PIN vem do arquivo do PIN, do "
           "terminal ou do cofre de credenciais, e nunca fica gravado no endereço.";
}

// First of four distinct failures in finding a certificate: no token matches, the token has no
// matching certificate, it has several, or the private key is absent. Each calls for a different
// action from the user.
std::string token_ausente(const std::string& uri) {
    return "Nenhum token ou cartão conectado corresponde a " + uri +
           ": confira se ele está conectado e se o leitor o reconhece.";
}

std::string certificado_ausente_no_token(const std::string& token, const std::string& uri) {
    return "O token \"" + token + "\" está conectado, mas não tem um certificado que corresponda a " + uri + ".";
}

// Asks for a narrower address instead of choosing one of the matches, since id or object can tell
// them apart.
std::string varios_certificados_no_token(const std::string& token, std::size_t quantos) {
    return "O token \"" + token + "\" tem " + std::to_string(quantos) +
           " certificados que correspondem ao endereço; indique um só (com id=… ou object=…, como a lista mostra).";
}

std::string sem_chave_no_token(const std::string& token, const std::string& titular) {
    return "O token \"" + token + "\" não tem a chave privada do certificado de " + titular + ".";
}

std::string pin_vazio(const std::string& token) {
    return "Informe o PIN do token \"" + token + "\".";
}

// The flags are tested from the more to the less urgent: if both are true, only the single
// remaining attempt is mentioned. With neither, the text makes no statement about how many are
// left.
std::string pin_incorreto(const std::string& token, bool so_resta_uma, bool restam_poucas) {
    std::string r = "PIN do token \"" + token + "\" incorreto; nenhuma nova tentativa foi feita.";
    if (so_resta_uma)
        r += " Resta só uma tentativa antes de o PIN ser bloqueado.";
    else if (restam_poucas)
        r += " Restam poucas tentativas antes de o PIN ser bloqueado.";
    return r;
}

std::string pin_bloqueado(const std::string& token) {
    return "O PIN do token \"" + token +
           "\" está bloqueado (tentativas esgotadas): desbloqueie-o com o PUK no "
           "programa do fabricante do token e rode de novo.";
}

std::string token_recusou(const std::string& token, const std::string& operacao, unsigned long codigo) {
    return "O token \"" + token + "\" recusou " + operacao + " (código PKCS#11 " + hexa(codigo) + ").";
}

// Mentions the archive so the user knows that running again does not start from nothing.
std::string token_retirado(const std::string& token) {
    return "O token \"" + token +
           "\" foi retirado ou parou de responder durante a execução; conecte-o e rode de "
           "novo (o que já veio da API está guardado no acervo).";
}

std::string chave_do_token_nao_abre(const std::string& token, const std::string& detalhe) {
    return "Não foi possível usar a chave do token \"" + token + "\" (" + detalhe + ").";
}

std::string repositorio_windows_indisponivel() {
    return "O repositório de certificados do Windows só existe no Windows.";
}

// The code goes through hexa without padding, so error 5 reads "0x5", unlike the eight digits used
// in repositorio_pede_janela.
std::string repositorio_windows_nao_abre(unsigned long codigo) {
    return "Não foi possível abrir o repositório de certificados pessoais do Windows (erro " + hexa(codigo) + ").";
}

// Forty hexadecimal characters are the written form of a 20-byte digest, at two per byte.
std::string impressao_digital_invalida(const std::string& impressao) {
    return "Impressão digital inválida: '" + impressao + "' (40 caracteres hexadecimais, como a lista mostra).";
}

std::string impressao_digital_ausente(const std::string& impressao) {
    return "Nenhum certificado com a impressão digital " + impressao +
           " no repositório pessoal do Windows (Certificados - Usuário Atual > Pessoal).";
}

std::string sem_chave_no_repositorio(const std::string& impressao) {
    return "O certificado " + impressao + " do repositório do Windows não tem a chave privada associada.";
}

// Meant for batch runs, where nobody is present to answer a Windows dialog; the advice is
// therefore to run the company interactively or change the certificate.
std::string repositorio_pede_janela(const std::string& impressao, unsigned long codigo) {
    // This local array hides the function hexa. Here the code is padded to eight digits, so 5
    // would read "0x00000005"; that takes 11 of the 16 characters including the terminator, and
    // snprintf cuts anything longer instead of overrunning.
    char hexa[16];
    std::snprintf(hexa, sizeof hexa, "0x%08lX", codigo);
    return "O certificado " + impressao +
           " do repositório do Windows só assina depois de uma janela do Windows (o PIN do token ou uma "
           "confirmação), e o lote não espera ninguém (código " +
           hexa + "): rode esta empresa pela janela do Quorvex, ou use um certificado que não peça o PIN a cada uso.";
}

}  // namespace quorvex::api::texto
