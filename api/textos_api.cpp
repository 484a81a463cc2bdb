#include "api/textos_api.h"

#include "api/cliente_api.h"
#include "conversion/eventos_da_nota.h"
#include "conversion/formatos.h"
#include "workfolder/path_helper.h"

namespace quorvex::api::texto {

namespace {
const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;
}

std::string intervalo(std::uint64_t de, std::uint64_t ate) {
    return de == ate ? "NSU " + std::to_string(de) : "NSU " + std::to_string(de) + " a " + std::to_string(ate);
}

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

std::string rejeicao(const std::string& inscricao, bool cpf, const std::string& pedido, const std::string& http,
                     const std::vector<ErroDaApi>& erros) {
    const std::string inicio = "A API rejeitou a consulta do " + std::string(cpf ? "CPF " : "CNPJ ") + inscricao +
                               pedido.substr(0, pedido.size() - 1);
    if (erros.empty()) return inicio + ", " + http + ") sem dizer o motivo (REJEICAO sem nenhum erro na lista).";
    std::string r = inicio + ", " + http + "): ";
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

std::string ambiente_da_api(const std::string& nome, const std::filesystem::path& acervo) {
    return "🧭 Ambiente da API: " + nome + " (acervo " + texto_utf8(acervo.filename()) + ")";
}

std::string fim_da_fila(std::uint64_t nsu, const std::string& codigo) {
    return "ℹ️ A API não tem mais documentos depois do NSU " + std::to_string(nsu) +
           (codigo.empty() ? std::string() : " (" + codigo + ")") + ".";
}

std::string confirmada(std::string_view por_quem) {
    return "Confirmada " + std::string(por_quem);
}

std::string rejeitada(std::string_view por_quem, const std::string& motivo) {
    std::string r = "Rejeitada " + std::string(por_quem);
    return motivo.empty() ? r : r + ": " + motivo;
}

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

std::string total_no_periodo(const std::string& tipo, std::size_t notas) {
    return "\n📊 Total de notas " + tipo + " no período: " + std::to_string(notas);
}

std::string serao_gravados(std::size_t arquivos) {
    return "⚠️  IMPORTANTE: Serão gravados " + std::to_string(arquivos) + " arquivo(s) XML";
}

std::vector<std::string> fim_gravados(int arquivos, const std::filesystem::path& pasta) {
    return {"\n" + SEPARADOR, "PROCESSO FINALIZADO!", SEPARADOR,
            "Total de arquivos gravados: " + std::to_string(arquivos), "Arquivos salvos em: " + texto_utf8(pasta)};
}

std::vector<std::string> fim_lidos_do_acervo(std::size_t notas) {
    return {"\n" + SEPARADOR, "PROCESSO FINALIZADO!", SEPARADOR,
            "Total de notas lidas do acervo: " + std::to_string(notas)};
}

std::string nota_gravada(const std::string& prefixo, const std::string& arquivo, const std::string& situacao,
                         const std::string& competencia) {
    return prefixo + "✓ " + arquivo + " · " + situacao + " · " + competencia;
}

std::string erro_ao_gravar(const std::string& prefixo, const std::string& erro) {
    return prefixo + "⚠️  Erro ao gravar a nota: " + erro;
}

std::string erro_ao_ler(const std::string& prefixo, std::uint64_t nsu) {
    return prefixo + "⚠️  Erro ao ler a nota: chave de acesso inválida (NSU " + std::to_string(nsu) + ")";
}

std::string buscando(std::uint64_t ultimo_nsu) {
    return "\n🔄 Buscando documentos novos na API (último NSU guardado: " + std::to_string(ultimo_nsu) + ")...";
}

std::string acervo_atualizado(int novos, std::uint64_t ultimo_nsu) {
    return "✓ Acervo atualizado: " + std::to_string(novos) + " documento(s) novo(s), último NSU " +
           std::to_string(ultimo_nsu);
}

std::string consulta_adiada(const std::string& consultada_as, const std::string& permitida_a_partir) {
    return "ℹ️ A API foi consultada às " + consultada_as + "; nova consulta permitida a partir de " +
           permitida_a_partir + ". Usando o acervo local.";
}

std::string alerta(const std::string& texto) {
    return "⚠️  Alerta da API: " + texto;
}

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

std::string pagina(int numero, int novos, std::uint64_t de, std::uint64_t ate) {
    return "📥 Página " + std::to_string(numero) + ": " + std::to_string(novos) + " documento(s) novo(s) (" +
           intervalo(de, ate) + ")";
}

std::string recuperado(const std::string& identificacao) {
    return "✓ Documento " + identificacao + " recuperado pela consulta do NSU";
}

std::string pendentes(int faltantes, int ilegiveis, const std::string& lista) {
    return "⚠️  " + std::to_string(faltantes + ilegiveis) + " documento(s) pendente(s) no acervo (" +
           std::to_string(faltantes) + " faltando na sequência, " + std::to_string(ilegiveis) + " ilegível(is)): NSU " +
           lista + ". Serão pedidos de novo à API nas próximas consultas.";
}

std::string nota_danificada(const std::string& identificacao, const std::string& problema, bool pedindo_de_novo) {
    return "⚠️  A nota " + identificacao + " está danificada no acervo (" + problema + ")" +
           (pedindo_de_novo ? "; pedindo de novo à API..." : ".");
}

std::string nota_recuperada(std::uint64_t nsu) {
    return "✓ Nota NSU " + std::to_string(nsu) + " recuperada pela consulta do NSU";
}

std::string nova_tentativa(const std::string& motivo, const std::string& espera, int proxima, int de) {
    return "⚠️  " + motivo + ". Nova tentativa em " + espera + " (tentativa " + std::to_string(proxima) + " de " +
           std::to_string(de) + ")...";
}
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

}  // namespace quorvex::api::texto
