#include "conversion/conversao_da_execucao.h"

#include <exception>
#include <string>

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/formatos.h"

namespace quorvex {

ResultadoConversao converter_e_anunciar(const std::filesystem::path& pasta_xml, int total_esperado,
                                        const std::filesystem::path& pasta_base, Registro& registro) {
    const std::string& separador = formato::SEPARADOR_DE_BLOCO;
    ResultadoConversao resultado;
    registro.linha("\n📊 Iniciando conversão dos XMLs para Excel...");
    try {
        RegistroPorFuncoes conversao(
            [&registro](const std::string& m) {
                registro.console(m);
                registro.linha(m);
            },
            [&registro](const std::string& m) { registro.console(m); });
        resultado.planilha =
            converter_xmls_para_xlsx(pasta_xml, "notas_fiscais.xlsx", conversao, total_esperado, pasta_base);
        if (resultado.planilha) {
            for (const std::string& linha :
                 {std::string(), separador, std::string("📊 ARQUIVO EXCEL GERADO COM SUCESSO!"), separador,
                  "📁 Localização: " + formato::texto_de_caminho(*resultado.planilha),
                  "🔗 Link: " + formato::link_de_arquivo(*resultado.planilha), separador, std::string()})
                registro.linha(linha);
            registro.linha("✓ Conversão concluída com sucesso!");
        } else {
            // Divergência na contagem ou nada legível: sem planilha não há sucesso a anunciar.
            registro.linha("⚠️  Conversão finalizada sem gerar o arquivo Excel.");
            resultado.com_erro = true;
        }
    } catch (const std::exception& e) {
        registro.linha(std::string("❌ Erro ao converter para Excel: ") + e.what());
        resultado.com_erro = true;
        resultado.planilha.reset();
    }
    return resultado;
}

ResultadoConversao concluir_execucao(const std::filesystem::path& pasta_xml, int total_esperado,
                                     const std::filesystem::path& pasta_base, bool apenas_xml, int arquivos,
                                     const char* participio, Registro& registro) {
    if (arquivos <= 0) {
        registro.linha("ℹ️ Nenhum arquivo para processar.");
        return {};
    }
    if (!apenas_xml) return converter_e_anunciar(pasta_xml, total_esperado, pasta_base, registro);
    registro.linha("\nℹ️ Modo 'Apenas XMLs' ativado - conversão para Excel ignorada.");
    registro.linha("✓ " + std::to_string(arquivos) + " arquivo(s) XML " + participio + " com sucesso!");
    return {};
}

void anunciar_cancelamento(int arquivos, const std::filesystem::path& pasta_xml, Registro& registro) {
    registro.linha("⏹ Execução cancelada: " + std::to_string(arquivos) + " arquivo(s) mantido(s) em " +
                   formato::texto_de_caminho(pasta_xml));
}

}  // namespace quorvex
