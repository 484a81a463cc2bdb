#include "conversion/converter_xml_para_xlsx.h"

#include <utility>
#include <vector>

#include "conversion/despejo_de_linhas.h"
#include "conversion/formatos.h"
#include "conversion/gravacao_com_troca.h"
#include "conversion/pasta_de_notas.h"
#include "conversion/textos_conversao.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

std::string nome_exibido(const fs::path& caminho) {
    return formato::texto_de_caminho(caminho.filename());
}

void registrar(const std::vector<std::string>& linhas, Registro& registro) {
    for (const std::string& l : linhas) registro.linha(l);
}

// Apaga as entradas e registra as falhas, na ordem da listagem; devolve quantas saíram.
int remover(const std::vector<EntradaXml>& arquivos, const std::vector<bool>& manter, Registro& registro) {
    const std::vector<std::string> erros = remover_arquivos(arquivos, manter);
    int removidos = 0;
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        if (manter[i]) continue;
        if (erros[i].empty())
            ++removidos;
        else
            registro.linha(textos::erro_ao_remover(nome_exibido(arquivos[i].caminho()), erros[i]));
    }
    return removidos;
}

// Confere a quantidade de arquivos com a que a fonte informou (0 = sem conferência). Na divergência, mostra o
// aviso, apaga os arquivos da pasta e devolve false: a planilha não é gerada.
bool conferir_contagem(const std::vector<EntradaXml>& arquivos, int total_esperado, Registro& registro) {
    const int total_encontrado = static_cast<int>(arquivos.size());
    if (total_esperado <= 0) return true;
    if (total_encontrado == total_esperado) {
        registro.linha(textos::validacao_ok(total_encontrado, total_esperado));
        return true;
    }
    registrar(textos::aviso_divergencia(total_esperado, total_encontrado), registro);
    const int removidos = remover(arquivos, std::vector<bool>(arquivos.size(), false), registro);
    registro.linha(textos::removidos(removidos));
    registro.linha("");
    registro.linha(textos::processo_interrompido());
    registro.linha("");
    return false;
}

// O que fica da leitura de uma pasta: a linha compacta de cada nota aceita e, de cada arquivo recusado, o motivo.
struct NotasLidas {
    std::vector<LinhaPlanilha> linhas;
    std::vector<std::string> motivos;
    std::vector<char> aceitas;

    // Lê em paralelo; aceitar diz se a leitura vira linha (senão, devolve o motivo da recusa). Passado o teto do
    // despejo, as linhas vão para o disco.
    template <typename Aceitar>
    NotasLidas(const std::vector<EntradaXml>& arquivos, DespejoDeLinhas& despejo, Aceitar aceitar,
               LeiturasDaPasta* ja_lidas = nullptr)
        : linhas(arquivos.size()), motivos(arquivos.size()), aceitas(arquivos.size(), 0) {
        ler_entradas(
            arquivos,
            [&](std::size_t i, LeituraNfse&& leitura) {
                if (aceitar(leitura, motivos[i])) {
                    linhas[i] = LinhaPlanilha(linha_da_nota(*leitura.nota, std::move(leitura.arquivo)));
                    despejo.acomodar(linhas[i]);
                    aceitas[i] = 1;
                }
            },
            ja_lidas);
    }

    // Só as linhas das notas aceitas, na ordem da pasta.
    std::vector<LinhaPlanilha> tomar_linhas() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < linhas.size(); ++i)
            if (aceitas[i]) linhas[n++] = std::move(linhas[i]);
        linhas.resize(n);
        return std::move(linhas);
    }
};

// Lê os arquivos (em paralelo) e registra, na ordem da listagem, "Processando i/n" e a falha de cada um.
NotasLidas ler_com_registro(const std::vector<EntradaXml>& arquivos, DespejoDeLinhas& despejo, Registro& registro,
                            LeiturasDaPasta* ja_lidas) {
    registro.linha(textos::encontrados(arquivos.size()));
    NotasLidas lidas(
        arquivos, despejo,
        [](LeituraNfse& l, std::string& motivo) {
            if (!l.nota) motivo = std::move(l.motivo);
            return l.nota.has_value();
        },
        ja_lidas);
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        registro.linha(textos::processando(i + 1, arquivos.size(), nome_exibido(arquivos[i].caminho())));
        if (!lidas.aceitas[i])
            registro.console("Erro ao processar " + formato::texto_de_caminho(arquivos[i].caminho()) + ": " +
                             lidas.motivos[i]);
    }
    return lidas;
}

// Com a planilha gravada e conferida, apaga os arquivos lidos. Os que não puderam ser lidos ficam na pasta: a nota
// não some sem deixar rastro.
void apagar_lidos(const std::vector<EntradaXml>& arquivos, const std::vector<std::string>& motivos,
                  Registro& registro) {
    registro.linha(std::string(textos::REMOVENDO_PROCESSADOS));
    std::vector<bool> manter(arquivos.size(), false);
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        if (motivos[i].empty()) continue;
        manter[i] = true;
        registro.linha(textos::mantido_ilegivel(nome_exibido(arquivos[i].caminho()), motivos[i]));
    }
    registro.linha(textos::removidos(remover(arquivos, manter, registro)));
}

void anunciar_planilha(const fs::path& caminho_saida, Registro& registro) {
    registrar(
        textos::anuncio_planilha(formato::texto_de_caminho(caminho_saida), formato::link_de_arquivo(caminho_saida)),
        registro);
}

}  // namespace

std::optional<DadosNfse> extrair_dados_nfse(const fs::path& arquivo_xml, Registro& registro) {
    LeituraNfse leitura = ler_nfse_de_arquivo(arquivo_xml);
    if (!leitura.nota)
        registro.console("Erro ao processar " + formato::texto_de_caminho(arquivo_xml) + ": " + leitura.motivo);
    return leitura.dados();
}

// Etapas: listar, conferir a contagem, ler, gravar (e conferir) a planilha, resumir, apagar os lidos.
std::optional<fs::path> converter_xmls_para_xlsx(const std::optional<fs::path>& pasta_origem_opcional,
                                                 const std::string& arquivo_saida, Registro& registro,
                                                 int total_esperado, const std::optional<fs::path>& pasta_base,
                                                 TipoNota tipo, LeiturasDaPasta* ja_lidas) {
    const fs::path pasta_origem = pasta_origem_opcional.value_or(get_xml_folder_path());
    registro.linha(textos::processando_pasta(formato::texto_de_caminho(pasta_origem)));
    const std::vector<EntradaXml> arquivos = listar_xml(pasta_origem);
    if (arquivos.empty()) {
        registro.linha(std::string(textos::NENHUM_XML));
        return std::nullopt;
    }
    if (!conferir_contagem(arquivos, total_esperado, registro)) return std::nullopt;

    // De cada nota fica só a linha compacta da planilha; de cada arquivo, o motivo da falha (vazio: lido).
    const fs::path caminho_saida = fs::absolute(pasta_base.value_or(get_base_dir()) / arquivo_saida);
    DespejoDeLinhas despejo(nome_temporario(caminho_saida));
    NotasLidas lidas = ler_com_registro(arquivos, despejo, registro, ja_lidas);
    std::vector<std::string> motivos(arquivos.size());
    for (std::size_t i = 0; i < arquivos.size(); ++i)
        if (!lidas.aceitas[i])
            motivos[i] = lidas.motivos[i].empty() ? "erro desconhecido" : std::move(lidas.motivos[i]);
    std::vector<LinhaPlanilha> linhas = lidas.tomar_linhas();
    if (linhas.empty()) {
        registro.linha(std::string(textos::NENHUM_DADO));
        return std::nullopt;
    }

    const ResumoNotas resumo = gravar_planilha_nfse(caminho_saida, std::move(linhas), tipo, registro, &despejo);
    registrar_resumo(caminho_saida, resumo, registro);
    apagar_lidos(arquivos, motivos, registro);
    anunciar_planilha(caminho_saida, registro);
    return caminho_saida;
}

std::optional<fs::path> converter_pasta_do_usuario(const fs::path& pasta, Registro& registro, TipoNota tipo,
                                                   ResumoNotas* resumo_saida) {
    registro.linha(textos::processando_pasta(formato::texto_de_caminho(pasta)));
    const std::vector<EntradaXml> arquivos = listar_xml(pasta);
    const fs::path caminho_saida = fs::absolute(pasta / "notas_fiscais.xlsx");
    DespejoDeLinhas despejo(nome_temporario(caminho_saida));
    NotasLidas lidas(arquivos, despejo, [](LeituraNfse& l, std::string& motivo) {
        if (l.nota && l.eh_nfse) return true;
        motivo = l.nota ? "sem o grupo infNFSe do leiaute nacional" : std::move(l.motivo);
        return false;
    });
    std::size_t ignorados = 0;
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        if (lidas.aceitas[i]) continue;
        ++ignorados;
        registro.linha(textos::nao_e_nfse(nome_exibido(arquivos[i].caminho()), lidas.motivos[i]));
    }
    std::vector<LinhaPlanilha> notas = lidas.tomar_linhas();
    registro.linha(textos::encontrados(arquivos.size()));
    if (ignorados > 0) registro.linha(textos::ignorados(ignorados));
    if (notas.empty()) {
        registro.linha(std::string(arquivos.empty() ? textos::NENHUM_XML : textos::NENHUM_DADO));
        return std::nullopt;
    }
    const ResumoNotas resumo = gravar_planilha_nfse(caminho_saida, std::move(notas), tipo, registro, &despejo);
    registrar_resumo(caminho_saida, resumo, registro);
    if (resumo_saida != nullptr) *resumo_saida = resumo;
    registro.linha(std::string(textos::PASTA_INTACTA));
    anunciar_planilha(caminho_saida, registro);
    return caminho_saida;
}

}  // namespace quorvex
