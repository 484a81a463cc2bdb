// Textos do DANFSe: rótulos e frases fixas do documento (NT SE/CGNFS-e nº 008) e as linhas do log do módulo.
#pragma once

#include <string>
#include <vector>

namespace quorvex::danfse::texto {

// Cabeçalho
inline constexpr const char* TITULO = "DANFSe v2.0";
inline constexpr const char* SUBTITULO = "Documento Auxiliar da NFS-e";
inline constexpr const char* SEM_VALIDADE = "NFS-e SEM VALIDADE JURÍDICA";
// O logotipo oficial da NFS-e não está disponível nestas máquinas: o espaço dele leva este texto.
inline constexpr const char* LOGO_SUBSTITUTO = "NFS-e";
inline constexpr const char* MUNICIPIO = "Município: ";
inline constexpr const char* AMBIENTE_GERADOR = "Ambiente Gerador: ";
inline constexpr const char* TIPO_AMBIENTE = "Tipo de Ambiente: ";
inline constexpr const char* COMPLEMENTO_QR =
    "A autenticidade desta NFS-e pode ser verificada pela leitura deste código QR ou pela consulta da chave de "
    "acesso no portal nacional da NFS-e";
inline constexpr const char* URL_CONSULTA = "https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=";

// Marcas d'água
inline constexpr const char* CANCELADA = "CANCELADA";
inline constexpr const char* SUBSTITUIDA = "SUBSTITUÍDA";

// Títulos dos blocos
inline constexpr const char* BLOCO_PRESTADOR = "PRESTADOR / FORNECEDOR";
inline constexpr const char* BLOCO_TOMADOR = "TOMADOR / ADQUIRENTE";
inline constexpr const char* BLOCO_DESTINATARIO = "DESTINATÁRIO DA OPERAÇÃO";
inline constexpr const char* BLOCO_INTERMEDIARIO = "INTERMEDIÁRIO DA OPERAÇÃO";
inline constexpr const char* BLOCO_SERVICO = "SERVIÇO PRESTADO";
inline constexpr const char* BLOCO_ISSQN = "TRIBUTAÇÃO MUNICIPAL (ISSQN)";
inline constexpr const char* BLOCO_FEDERAL = "TRIBUTAÇÃO FEDERAL (EXCETO CBS)";
inline constexpr const char* BLOCO_IBSCBS = "TRIBUTAÇÃO IBS / CBS";
inline constexpr const char* BLOCO_TOTAL = "VALOR TOTAL DA NFS-E";
inline constexpr const char* BLOCO_COMPLEMENTARES = "INFORMAÇÕES COMPLEMENTARES";

// Blocos ausentes: uma linha só
inline constexpr const char* TOMADOR_AUSENTE = "TOMADOR/ADQUIRENTE DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e";
inline constexpr const char* DESTINATARIO_AUSENTE = "DESTINATÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e";
inline constexpr const char* INTERMEDIARIO_AUSENTE = "INTERMEDIÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e";
// indDest = 0: a frase é a descrição do código no esquema (TSRTCIndDest), depois deste prefixo.
inline constexpr const char* DESTINATARIO_TOMADOR = "DESTINATÁRIO DA OPERAÇÃO: ";

// Identificação (rótulos em caixa alta, 7 pt)
inline constexpr const char* CHAVE = "CHAVE DE ACESSO DA NFS-E";
inline constexpr const char* NUMERO = "NÚMERO DA NFS-E";
inline constexpr const char* COMPETENCIA = "COMPETÊNCIA DA NFS-E";
inline constexpr const char* DH_NFSE = "DATA E HORA DA EMISSÃO DA NFS-E";
inline constexpr const char* NUMERO_DPS = "NÚMERO DA DPS";
inline constexpr const char* SERIE_DPS = "SÉRIE DA DPS";
inline constexpr const char* DH_DPS = "DATA E HORA DA EMISSÃO DA DPS";
inline constexpr const char* EMITENTE = "EMITENTE DA NFS-E";
inline constexpr const char* SITUACAO = "SITUAÇÃO DA NFS-E";
inline constexpr const char* FINALIDADE = "FINALIDADE";

// Pessoas
inline constexpr const char* DOCUMENTO = "CNPJ / CPF / NIF";
inline constexpr const char* INSCRICAO = "Indicador Municipal (Inscrição)";
inline constexpr const char* TELEFONE = "Telefone";
inline constexpr const char* NOME = "Nome / Nome Empresarial";
inline constexpr const char* MUNICIPIO_UF = "Município / Sigla UF";
inline constexpr const char* IBGE_CEP = "Código IBGE / CEP";
inline constexpr const char* ENDERECO = "Endereço";
inline constexpr const char* EMAIL = "E-mail";
inline constexpr const char* SIMPLES = "Simples Nacional na Data de Competência";
inline constexpr const char* REGIME_SN = "Regime de Apuração Tributária pelo SN";

// Serviço
inline constexpr const char* CODIGO_TRIB = "Código de Tributação Nacional / Municipal";
inline constexpr const char* NBS = "Código da NBS";
inline constexpr const char* LOCAL_PRESTACAO = "Local da Prestação / Sigla UF / País";
inline constexpr const char* DESCRICAO_SERVICO = "Descrição do Serviço";

// ISSQN
inline constexpr const char* TRIB_ISSQN = "Tipo de Tributação do ISSQN";
inline constexpr const char* LOCAL_INCIDENCIA = "Município / Sigla UF / País da Incidência do ISSQN";
inline constexpr const char* REGIME_ESPECIAL = "Regime Especial de Tributação do ISSQN";
inline constexpr const char* IMUNIDADE = "Tipo de Imunidade do ISSQN";
inline constexpr const char* SUSPENSAO = "Suspensão da Exigibilidade do ISSQN";
inline constexpr const char* PROCESSO = "Número Processo Suspensão";
inline constexpr const char* BENEFICIO = "Benefício Municipal";
inline constexpr const char* CALCULO_BM = "Cálculo do BM";
inline constexpr const char* DEDUCOES = "Total Deduções/Reduções";
inline constexpr const char* DESCONTO_INCOND = "Desconto Incondicionado";
inline constexpr const char* BC_ISSQN = "BC ISSQN";
inline constexpr const char* ALIQUOTA = "Alíquota Aplicada";
inline constexpr const char* RETENCAO_ISSQN = "Retenção do ISSQN";
inline constexpr const char* ISSQN_APURADO = "ISSQN Apurado";

// Federal
inline constexpr const char* IRRF = "IRRF";
inline constexpr const char* CP = "Contribuição Previdenciária - Retida";
inline constexpr const char* CONTRIB_RETIDAS = "Contribuições Sociais - Retidas";
inline constexpr const char* PIS = "PIS - Débito Apuração Própria";
inline constexpr const char* COFINS = "COFINS - Débito Apuração Própria";
inline constexpr const char* DESCRICAO_CONTRIB = "Descrição Contrib. Sociais - Retidas";

// IBS/CBS
inline constexpr const char* CST = "CST / cClassTrib";
inline constexpr const char* INDICADOR_OPERACAO = "Indicador de Operação / Código IBGE / Município / Sigla UF";
inline constexpr const char* EXCLUSOES = "Exclusões e Reduções da Base de Cálculo";
inline constexpr const char* BC_APOS = "Base de Cálculo após Exclusões e Reduções";
inline constexpr const char* RED_ALIQUOTA = "Red. Alíquota IBS UF / Mun / CBS";
inline constexpr const char* ALIQ_IBS = "Alíquota - IBS UF / IBS Mun";
inline constexpr const char* EFETIVA_MUN = "Alíq. Efetiva Municipal - IBS";
inline constexpr const char* VALOR_MUN = "Valor Apurado Municipal - IBS";
inline constexpr const char* EFETIVA_UF = "Alíq. Efetiva Estadual - IBS";
inline constexpr const char* VALOR_UF = "Valor Apurado Estadual - IBS";
inline constexpr const char* VALOR_IBS = "Valor Total Apurado - IBS";
inline constexpr const char* ALIQ_CBS = "Alíquota - CBS";
inline constexpr const char* EFETIVA_CBS = "Alíquota Efetiva - CBS";
inline constexpr const char* VALOR_CBS = "Valor Total Apurado - CBS";

// Totais
inline constexpr const char* VALOR_SERVICO = "Valor da Operação / Serviço";
inline constexpr const char* DESCONTO_COND = "Desconto Condicionado";
inline constexpr const char* TOTAL_RETENCOES = "Total das Retenções (ISSQN / Federais)";
inline constexpr const char* VALOR_LIQUIDO = "Valor Líquido da NFS-e";
inline constexpr const char* TOTAL_IBSCBS = "Total do IBS/CBS";
inline constexpr const char* LIQUIDO_IBSCBS = "Valor Líquido da NFS-e + IBS/CBS";

// Informações complementares (separadas por " | ")
inline constexpr const char* INF_CONT = "Inf. Cont.: ";
inline constexpr const char* NFSE_SUBST = "NFS-e Subst.: ";
inline constexpr const char* DOC_REF = "Doc. Ref.: ";
inline constexpr const char* COD_OBRA = "Cod. Obra: ";
inline constexpr const char* INSC_IMOB = "Insc. Imob.: ";
inline constexpr const char* COD_EVT = "Cod. Evt.: ";
inline constexpr const char* DOC_TEC = "Doc. Tec.: ";
inline constexpr const char* NUM_PED = "Núm. Ped.: ";
inline constexpr const char* ITEM_PED = "Item Ped.: ";
inline constexpr const char* INF_MUN = "Inf. A. T. Mun.: ";
inline constexpr const char* TOTAIS_APROXIMADOS = "Totais Aproximados dos Tributos cfe. Lei nº 12.741/2012: ";

// Situação
inline constexpr const char* SITUACAO_NAO_CONFERIDA = "Situação não conferida";
inline constexpr const char* SITUACAO_CANCELADA = "Cancelada";
inline constexpr const char* SITUACAO_SUBSTITUIDA = "Substituída";
// Pedido de cancelamento em análise fiscal (evento e101103 sem deferimento nem indeferimento depois dele): toma o
// lugar da descrição do cStat, que não cabe ao lado dele na célula.
inline constexpr const char* EM_ANALISE_FISCAL = "Cancelamento em análise fiscal";

// Texto cortado por falta de espaço: a marca diz quantos caracteres ficaram de fora.
inline std::string corte(long long omitidos) {
    return " … (mais " + std::to_string(omitidos) + " caracteres)";
}

// Erros e linhas do log
inline constexpr const char* NAO_E_NFSE = "o documento não é uma NFS-e do leiaute nacional";
inline constexpr const char* XML_ILEGIVEL = "XML ilegível: ";
inline constexpr const char* ERRO_DESENHO = "não foi possível desenhar o PDF";
inline constexpr const char* ERRO_GRAVAR = "não foi possível gravar o PDF: ";
inline constexpr const char* ERRO_FONTE = "fonte do DANFSe não encontrada: ";
inline constexpr const char* ERRO_QR = "não foi possível montar o QR Code";
inline constexpr const char* ERRO_PASTA = "não foi possível ler a pasta: ";

// Linhas do log da geração por pasta
inline std::string ignorado(const std::string& arquivo, const std::string& motivo) {
    return "ℹ️ " + arquivo + " ignorado: " + motivo + ".";
}
inline std::string situacao_desconhecida(const std::string& arquivo) {
    return "⚠️ " + arquivo +
           ": situação desconhecida (XML sem anotação); o DANFSe sai com \"Situação não conferida\".";
}
inline std::string mesma_chave(const std::vector<std::string>& arquivos, const std::string& pdf) {
    std::string nomes;
    for (std::size_t i = 0; i < arquivos.size(); ++i)
        nomes += (i == 0 ? "" : i + 1 == arquivos.size() ? " e " : ", ") + arquivos[i];
    return "ℹ️ " + nomes + " são a mesma nota (mesma chave): um PDF só, " + pdf + ", do último em ordem de nome.";
}
inline std::string falha_pdf(const std::string& arquivo, const std::string& erro) {
    return "❌ DANFSe de " + arquivo + " não gravado: " + erro;
}
inline std::string resumo_pasta(int gerados, int ignorados, int falhas, const std::string& pasta) {
    return "✓ DANFSe: " + std::to_string(gerados) + " PDF(s) gravado(s) em " + pasta + "; " +
           std::to_string(ignorados) + " arquivo(s) ignorado(s), " + std::to_string(falhas) + " falha(s).";
}

}  // namespace quorvex::danfse::texto
