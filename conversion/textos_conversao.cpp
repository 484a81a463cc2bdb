#include "conversion/textos_conversao.h"

#include <cstdlib>

namespace quorvex::textos {

namespace {

std::string juntar(std::string_view a, std::string_view b) {
    std::string s(a);
    s += b;
    return s;
}

std::string barra() {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "█";
    return s;
}

const std::string SEPARADOR(60, '=');

}  // namespace

std::string anotacao_falhou(const std::string& erro) {
    return "  ⚠️  Erro ao adicionar situação e competência no XML: " + erro;
}

std::string processando_pasta(std::string_view pasta) {
    return juntar("Processando arquivos XML em: ", pasta);
}

std::string validacao_ok(int encontrados, int esperados) {
    return "✓ Validação OK: " + std::to_string(encontrados) +
           " arquivo(s) encontrado(s) (esperado: " + std::to_string(esperados) + ")";
}

std::vector<std::string> aviso_divergencia(int esperados, int encontrados) {
    const int diferenca = std::abs(encontrados - esperados);
    return {"",
            "",
            barra(),
            barra(),
            "█████  ⚠️  ERRO CRÍTICO - DIVERGÊNCIA DETECTADA  ⚠️  █████",
            barra(),
            barra(),
            "",
            "❌ ARQUIVOS ESPERADOS: " + std::to_string(esperados),
            "❌ ARQUIVOS ENCONTRADOS: " + std::to_string(encontrados),
            "❌ DIFERENÇA: " + std::to_string(diferenca) +
                (encontrados < esperados ? " arquivo(s) FALTANDO!" : " arquivo(s) A MAIS!"),
            "",
            "🚫 O ARQUIVO EXCEL NÃO SERÁ GERADO!",
            "🗑️  OS ARQUIVOS XML SERÃO REMOVIDOS!",
            "",
            "🔄 AÇÃO NECESSÁRIA:",
            "   1. Verifique sua conexão com a internet",
            "   2. Execute o download novamente",
            "   3. Certifique-se que todos os arquivos foram baixados",
            "",
            barra(),
            barra(),
            "",
            "🗑️  Removendo arquivos XML incompletos..."};
}

std::string processo_interrompido() {
    return "⚠️⚠️⚠️  PROCESSO INTERROMPIDO - EXECUTE NOVAMENTE  ⚠️⚠️⚠️";
}

std::string encontrados(std::size_t n) {
    return "Encontrados " + std::to_string(n) + " arquivo(s) XML";
}

std::string processando(std::size_t i, std::size_t n, std::string_view nome) {
    return juntar("Processando " + std::to_string(i) + "/" + std::to_string(n) + ": ", nome);
}

std::string erro_ao_remover(std::string_view nome, std::string_view erro) {
    return juntar(juntar("  ⚠️  Erro ao remover ", nome) + ": ", erro);
}

std::string removidos(int n) {
    return "✓ " + std::to_string(n) + " arquivo(s) XML removido(s)";
}

std::string mantido_ilegivel(std::string_view nome, std::string_view motivo) {
    return juntar(juntar("⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: ", nome) + " (", motivo) +
           ")";
}

std::string planilha_criada(std::string_view caminho) {
    return juntar("\n✓ Arquivo XLSX criado com sucesso: ", caminho);
}

std::string total_processadas(std::size_t n) {
    return "✓ Total de " + std::to_string(n) + " nota(s) fiscal(is) processada(s)";
}

std::string valor_servicos(std::string_view valor) {
    return juntar("  - Valor total dos serviços: R$ ", valor);
}
std::string valor_issqn(std::string_view valor) {
    return juntar("  - Valor total de ISSQN: R$ ", valor);
}
std::string valor_liquido(std::string_view valor) {
    return juntar("  - Valor líquido total: R$ ", valor);
}
std::string valor_valido(std::string_view valor) {
    return juntar("  - Total válido (sem canceladas e substituídas): R$ ", valor);
}

std::string texto_cortado(std::size_t limite, std::string_view arquivo, std::string_view coluna) {
    return juntar(
        juntar("⚠️  Texto longo demais para uma célula foi cortado em " + std::to_string(limite) + " caracteres: ",
               arquivo) +
            ", coluna ",
        coluna);
}

std::vector<std::string> anuncio_planilha(std::string_view caminho, std::string_view link) {
    return {"\n" + SEPARADOR,
            "📊 ARQUIVO EXCEL GERADO:",
            SEPARADOR,
            juntar("📁 Local: ", caminho),
            juntar("🔗 Abrir arquivo: ", link),
            SEPARADOR + "\n"};
}

std::string nao_e_nfse(std::string_view nome, std::string_view motivo) {
    return juntar(juntar("⚠️  Não é uma NFS-e, ignorado: ", nome) + " (", motivo) + ")";
}

std::string ignorados(std::size_t n) {
    return "ℹ️ " + std::to_string(n) + " arquivo(s) ignorado(s)";
}

}  // namespace quorvex::textos
