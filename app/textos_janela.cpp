#include "app/textos_janela.h"

#include "workfolder/path_helper.h"

namespace quorvex::texto_janela {

std::string titulo_janela() {
    return "Quorvex - Gestão de Notas Fiscais";
}
std::string sufixo_demo() {
    return " — DEMO (portal e API simulados)";
}
std::string titulo_cabecalho() {
    return "🧾 Quorvex";
}
std::string subtitulo() {
    return "Sistema de Download e Gestão de NFS-e";
}
std::string direitos() {
    return "© 2026 Quorvex Sistemas. Todos os direitos reservados.";
}
std::string versao() {
    return "Quorvex v1.0";
}

std::string secao_fonte() {
    return "🔌 Fonte das Notas";
}
std::string opcao_portal() {
    return "🌐 Portal Emissor Nacional (login no navegador)";
}
std::string opcao_api() {
    return "🔐 API Nacional (certificado digital A1)";
}
std::string secao_periodo() {
    return "📅 Período de Consulta";
}
std::string rotulo_data_inicial() {
    return "Data Inicial:";
}
std::string rotulo_data_final() {
    return "Data Final:";
}
std::string rotulo_criterio() {
    return "Período por:";
}
std::string criterio_emissao() {
    return "Data de emissão";
}
std::string criterio_competencia() {
    return "Competência";
}
std::string dica_criterio_no_portal() {
    return "No portal, o período segue o filtro do próprio portal.";
}
std::string secao_tipo() {
    return "📋 Tipo de Nota Fiscal";
}
std::string opcao_emitidas() {
    return "📤 Notas Fiscais Emitidas (Vendas/Serviços Prestados)";
}
std::string opcao_recebidas() {
    return "📥 Notas Fiscais Recebidas (Compras/Serviços Contratados)";
}
std::string secao_opcoes() {
    return "⚙️ Opções de Processamento";
}
std::string caixa_apenas_xml() {
    return "📄 Apenas baixar XMLs (sem conversão automática para Excel)";
}
std::string caixa_danfse() {
    return "📄 Gerar DANFSe (PDF) de cada nota";
}
std::string secao_terminal() {
    return "💻 Terminal de Execução";
}

std::string botao_download() {
    return "⬇️  Iniciar Download das NFS-e";
}
std::string botao_processando() {
    return "⏳ Processando...";
}
std::string botao_cancelar() {
    return "⏹  Cancelar";
}
std::string botao_converter_pasta() {
    return "📂 Converter XMLs de uma pasta…";
}
std::string botao_abrir_pasta() {
    return "📁  Abrir Pasta XML";
}
std::string botao_abrir_excel() {
    return "📊  Abrir Arquivo Excel";
}
std::string botao_abrir_danfse() {
    return "📄 Abrir Pasta DANFSe";
}

std::string rotulo_certificado() {
    return "Certificado:";
}
std::string rotulo_senha() {
    return "Senha:";
}
std::string rotulo_cnpj() {
    return "CNPJ:";
}
std::string dica_certificado() {
    return "Arquivo .pfx ou .p12 da empresa";
}
std::string dica_senha() {
    return "Senha do certificado";
}
std::string dica_cnpj() {
    return "Opcional: CNPJ de uma filial (padrão: o do certificado)";
}
std::string botao_escolher_certificado() {
    return "📂 Escolher...";
}
std::string botao_token() {
    return "🔑 Certificado em token ou cartão (A3)";
}
std::string dica_token() {
    return "Escolher entre os certificados dos tokens e cartões conectados; a senha passa a ser o PIN do token";
}
std::string dica_pin() {
    return "PIN do token";
}
std::string nenhum_token() {
    return "ℹ️ Nenhum certificado nos tokens e cartões conectados. Confira se o token está conectado e se o "
           "programa "
           "do fabricante está instalado.";
}
std::string rotulo_modulo() {
    return "Módulo do token:";
}
std::string dica_modulo() {
    return "A biblioteca PKCS#11 do fabricante do token ou cartão, que lista os certificados conectados e entra com o "
           "PIN";
}
std::string item_modulo(const std::string& produto, const std::string& arquivo) {
    return produto + " · " + arquivo;
}
std::string item_procurar_modulo() {
    return "Procurar…";
}
std::string item_nenhum_modulo() {
    return "Nenhum módulo encontrado";
}
std::string nenhum_modulo_pkcs11() {
    return "ℹ️ Nenhum módulo PKCS#11 (o programa do fabricante do token ou cartão) encontrado neste computador: "
           "em "
           "\"Módulo do token\", use \"Procurar…\" e indique o arquivo do fabricante.";
}
std::string titulo_escolha_modulo() {
    return "Módulo PKCS#11 do fabricante do token ou cartão";
}
std::string filtro_modulo() {
#if defined(_WIN32)
    return "Módulo PKCS#11 (*.dll);;Todos os arquivos (*)";
#else
    return "Módulo PKCS#11 (*.so *.so.*);;Todos os arquivos (*)";
#endif
}
std::string botao_carregar_certificado() {
    return "🔓 Carregar Certificado";
}
std::string nenhum_certificado() {
    return "Nenhum certificado carregado";
}
std::string titulo_escolha_certificado() {
    return "Certificado digital A1";
}
std::string filtro_certificado() {
    return "Certificado A1 (*.pfx *.p12);;Todos os arquivos (*)";
}
std::string escolha_o_certificado() {
    return "Escolha o arquivo do certificado (.pfx ou .p12).";
}
std::string api_indisponivel() {
    return "Fonte API indisponível nesta compilação.";
}
std::string certificado_carregado(const std::string& resumo) {
    return "🔐 " + resumo;
}
std::string certificado_recusado(const std::string& erro) {
    return "❌ " + erro;
}
std::string carregue_o_certificado() {
    return "❌ Carregue o certificado digital (arquivo e senha) antes de iniciar.";
}
std::string cnpj_invalido(const std::string& problema) {
    return "❌ " + problema + " Deixe o campo em branco para consultar o CNPJ do certificado.";
}

std::string sistema_iniciado() {
    return "✓ Sistema iniciado e pronto para uso";
}
std::string selecione_o_periodo() {
    return "📌 Selecione o período e o tipo de nota para começar";
}
std::string separador_inicial() {
    return std::string(60, '=');
}
std::string pasta_do_programa_nao_encontrada(const std::string& erro) {
    return "⚠️ Pasta do programa não encontrada: " + erro;
}
std::string aviso_icone_nao_encontrado(const std::string& caminho) {
    return "Aviso: Ícone não encontrado em: " + caminho;
}
std::string aviso_icone_ilegivel(const std::string& erro) {
    return "Aviso: Não foi possível carregar o ícone: " + erro;
}

std::string erro_periodo_invertido() {
    return "❌ Erro: Data inicial não pode ser maior que data final!";
}
std::string modo_apenas_xml() {
    return "📌 Modo: Baixar apenas XMLs (sem conversão)";
}
std::string modo_com_excel() {
    return "📌 Modo: Baixar XMLs e converter para Excel";
}
std::string abrindo_excel() {
    return "✓ Abrindo arquivo Excel...";
}
std::string excel_nao_encontrado() {
    return "⚠️ Arquivo Excel não encontrado!";
}
std::string nenhuma_planilha_desta_execucao() {
    return "⚠️ Esta execução não gerou planilha; a de uma execução anterior não é aberta por este botão.";
}
std::string pasta_xml_nao_criada(const std::string& erro) {
    return "⚠️ Não foi possível criar a pasta XML: " + erro;
}
std::string motivo_sem_pasta_do_programa() {
    return "pasta do programa não encontrada";
}
std::string abrindo_pasta_xml() {
    return "📁 Abrindo pasta XML...";
}
std::string pasta_xml_nao_encontrada() {
    return "⚠️ Pasta XML não encontrada! Ela será criada no primeiro download.";
}
std::string abrindo_pasta_danfse() {
    return "📄 Abrindo pasta DANFSe...";
}
std::string pasta_danfse_nao_encontrada() {
    return "⚠️ Pasta DANFSe não encontrada!";
}
std::string sistema_nao_abriu(const std::filesystem::path& alvo) {
    return "⚠️ O sistema não conseguiu abrir " + texto_utf8(alvo) +
           " (nenhum programa associado a este tipo de arquivo?). Abra-o pelo gerenciador de arquivos.";
}
std::string titulo_escolha_pasta() {
    return "Pasta com os XMLs das NFS-e";
}

std::string sem_pasta_para_gravar() {
    return "❌ Pasta do programa não encontrada: não há onde gravar os arquivos.";
}
std::string separador_cabecalho() {
    return std::string(50, '=');
}
std::string iniciando_download(const std::string& tipo_em_maiusculas) {
    return "🚀 Iniciando download de NFS-e " + tipo_em_maiusculas;
}
std::string periodo(const std::string& inicio, const std::string& fim) {
    return "📅 Período: " + inicio + " até " + fim;
}
std::string modo_da_execucao(bool apenas_xml) {
    return apenas_xml ? "📄 Modo: Apenas XMLs (sem conversão)" : "📊 Modo: Download + Conversão para Excel";
}
std::string executando_pelo_portal(bool emitidas) {
    return emitidas ? "📤 Executando script de notas emitidas..." : "📥 Executando script de notas recebidas...";
}
std::string executando_pela_api(bool emitidas) {
    return emitidas ? "📤 Buscando as notas emitidas na API Nacional..."
                    : "📥 Buscando as notas recebidas na API Nacional...";
}
std::string download_concluido() {
    return "✓ Download concluído com sucesso!";
}
std::string download_com_erros() {
    return "⚠️ Download finalizado com erros. Verifique as mensagens acima.";
}
std::string erro_no_download(const std::string& erro) {
    return "❌ Erro durante download: " + erro;
}
std::string convertendo_pasta(const std::string& pasta) {
    return "📂 Convertendo XMLs da pasta: " + pasta;
}
std::string lendo_pasta() {
    return "🔄 Lendo os XMLs da pasta...";
}
std::string conversao_concluida() {
    return "✓ Conversão concluída com sucesso!";
}
std::string conversao_com_erros() {
    return "⚠️ Conversão finalizada com erros. Verifique as mensagens acima.";
}
std::string erro_na_conversao(const std::string& erro) {
    return "❌ Erro durante a conversão: " + erro;
}
std::string detalhes(const std::string& detalhes) {
    return "Detalhes: " + detalhes;
}
std::string falha_inesperada(const std::string& erro) {
    return "❌ Falha inesperada na thread de trabalho: " + erro;
}
std::string titulo_acervo_danificado() {
    return "Acervo danificado";
}
std::string pergunta_reconstruir_acervo() {
    return "O acervo local (quorvex.db) está danificado. Movê-lo para o lado (quorvex.db.danificado-…) e "
           "reconstruí-lo pela API agora?";
}
std::string reconstruindo_acervo() {
    return "🧰 Reconstruindo o acervo local pela API...";
}
std::string cancelamento_pedido() {
    return "⏹ Cancelamento pedido: a execução para no próximo ponto seguro...";
}
std::string titulo_fechar_em_execucao() {
    return "Execução em andamento";
}
std::string pergunta_fechar_em_execucao() {
    return "Uma execução está em andamento. Cancelar e fechar?";
}
std::string fechando_depois_do_cancelamento(std::chrono::milliseconds limite) {
    return "⏳ A janela fecha assim que a execução terminar (até " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limite).count()) + " s).";
}
std::string saida_sem_esperar(std::chrono::milliseconds limite) {
    return "Quorvex: a execução não terminou " + std::to_string(limite.count()) +
           " ms depois do cancelamento; o programa sai sem esperar por ela.";
}

std::string progresso_iniciando() {
    return "Iniciando…";
}
std::string progresso_cancelando() {
    return "Cancelando…";
}
std::string progresso_login() {
    return "Aguardando login…";
}
std::string progresso_filtro() {
    return "Aplicando o filtro do período…";
}
std::string progresso_conversao() {
    return "Gerando a planilha…";
}
std::string progresso_pagina(int pagina) {
    return "Página " + std::to_string(pagina);
}
std::string progresso_nota(int nota, int total) {
    return "Nota " + std::to_string(nota) + (total > 0 ? " de " + std::to_string(total) : std::string());
}
std::string restante_menos_de_um_minuto() {
    return "menos de 1 min restante";
}
std::string restante_minutos(long long minutos) {
    return "cerca de " + std::to_string(minutos) + " min restantes";
}
std::string restante_horas(long long horas, long long minutos) {
    return "cerca de " + std::to_string(horas) + " h " + (minutos < 10 ? "0" : "") + std::to_string(minutos) +
           " min restantes";
}
std::string junto_do_restante(const std::string& andamento, const std::string& restante) {
    return andamento + " · " + restante;
}

std::string excecao_desconhecida() {
    return "exceção desconhecida";
}
std::string falha_sem_mensagem(const std::string& tipo) {
    return "falha sem mensagem (" + tipo + ")";
}
std::string sem_rastreamento() {
    return "Rastreamento de chamadas: não disponível nesta plataforma.";
}

}  // namespace quorvex::texto_janela
