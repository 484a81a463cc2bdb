#include "execucao/textos_execucao.h"

#include "conversion/formatos.h"
#include "workfolder/path_helper.h"

namespace quorvex::texto {

namespace {
const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;
}

std::string periodo_configurado(const Periodo& periodo) {
    return "\n📅 Período configurado: " + periodo.inicio.br() + " até " + periodo.fim.br();
}

std::string limpando_pasta() {
    return "\n🧹 Limpando pasta XML...";
}

std::string pasta_limpa(int removidos) {
    return removidos > 0 ? "✓ " + std::to_string(removidos) + " arquivo(s) XML anterior(es) removido(s)"
                         : "✓ Pasta XML já estava limpa";
}

std::string pasta_de_download(const std::filesystem::path& pasta) {
    return "📁 Pasta de download: " + texto_utf8(pasta);
}

std::vector<std::string> cabecalho_conversao() {
    return {"\n" + SEPARADOR, "CONVERSÃO PARA EXCEL", SEPARADOR};
}

std::string erro_antes_da_coleta(const std::string& erro) {
    return "❌ " + erro;
}

std::string navegador_fechado_no_meio() {
    return "❌ O navegador foi fechado durante a execução. Os arquivos já baixados ficam na pasta XML.";
}

std::string cancelada(int arquivos, const std::filesystem::path& pasta_xml) {
    // A limpeza da pasta no início da próxima execução apagaria os mantidos sem aviso.
    return "⏹ Execução cancelada: " + std::to_string(arquivos) + " arquivo(s) mantido(s) em " +
           formato::texto_de_caminho(pasta_xml) +
           (arquivos > 0 ? " (a próxima execução começa limpando essa pasta: copie-os antes, se precisar)" : "");
}

std::string nenhuma_nota_no_periodo(const Periodo& periodo) {
    return "ℹ️ Nenhuma nota no período: a fonte não encontrou notas de " + periodo.inicio.br() + " até " +
           periodo.fim.br() + ".";
}

std::string nenhum_arquivo() {
    return "ℹ️ Nenhum arquivo para processar.";
}

std::string modo_apenas_xml() {
    return "\nℹ️ Modo 'Apenas XMLs' ativado - conversão para Excel ignorada.";
}

std::string iniciando_conversao() {
    return "\n📊 Iniciando conversão dos XMLs para Excel...";
}

std::vector<std::string> planilha_gerada(const std::filesystem::path& planilha) {
    return {std::string(),
            SEPARADOR,
            "📊 ARQUIVO EXCEL GERADO COM SUCESSO!",
            SEPARADOR,
            "📁 Localização: " + formato::texto_de_caminho(planilha),
            "🔗 Link: " + formato::link_de_arquivo(planilha),
            SEPARADOR,
            std::string()};
}

std::string conversao_concluida() {
    return "✓ Conversão concluída com sucesso!";
}

std::string conversao_sem_planilha() {
    return "⚠️  Conversão finalizada sem gerar o arquivo Excel.";
}

std::string erro_na_conversao(const std::string& erro) {
    return "❌ Erro ao converter para Excel: " + erro;
}

std::string gerando_danfse() {
    return "\n📄 Gerando o DANFSe (PDF) de cada nota...";
}

std::string erro_no_danfse(const std::string& erro) {
    return "❌ Erro ao gerar o DANFSe: " + erro;
}

std::string anotacao_falhou(const std::string& prefixo, const std::filesystem::path& arquivo,
                            const std::string& motivo) {
    return prefixo + "⚠️  Não foi possível anotar " + texto_utf8(arquivo.filename()) + ": " + motivo;
}

}  // namespace quorvex::texto
