// Os textos que a janela mostra e as linhas que ela registra, num lugar só. Os textos são os do programa, exatamente.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quorvex::texto_janela {

// Janela, cabeçalho e rodapé
std::string titulo_janela();
std::string sufixo_demo();
std::string titulo_cabecalho();
std::string subtitulo();
std::string direitos();
std::string versao();

// Seções do formulário
std::string secao_fonte();
std::string opcao_portal();
std::string opcao_api();
std::string secao_periodo();
std::string rotulo_data_inicial();
std::string rotulo_data_final();
std::string rotulo_criterio();
std::string criterio_emissao();
std::string criterio_competencia();
std::string dica_criterio_no_portal();
std::string secao_tipo();
std::string opcao_emitidas();
std::string opcao_recebidas();
std::string secao_opcoes();
std::string caixa_apenas_xml();
std::string caixa_danfse();
std::string secao_terminal();

// Botões
std::string botao_download();
std::string botao_processando();
std::string botao_cancelar();
std::string botao_converter_pasta();
std::string botao_abrir_pasta();
std::string botao_abrir_excel();
std::string botao_abrir_danfse();

// Painel da API Nacional
std::string rotulo_certificado();
std::string rotulo_senha();
std::string rotulo_cnpj();
std::string dica_certificado();
std::string dica_senha();
std::string dica_cnpj();
std::string botao_escolher_certificado();
std::string botao_token();
std::string dica_token();
std::string dica_pin();
std::string nenhum_token();
// A escolha do módulo PKCS#11 (a biblioteca do fabricante do token), ao lado do botão do token.
std::string rotulo_modulo();
std::string dica_modulo();
std::string item_modulo(const std::string& produto, const std::string& arquivo);
std::string item_procurar_modulo();
std::string item_nenhum_modulo();
std::string nenhum_modulo_pkcs11();
std::string titulo_escolha_modulo();
std::string filtro_modulo();
std::string botao_carregar_certificado();
std::string nenhum_certificado();
std::string titulo_escolha_certificado();
std::string filtro_certificado();
std::string escolha_o_certificado();
std::string api_indisponivel();
std::string certificado_carregado(const std::string& resumo);
std::string certificado_recusado(const std::string& erro);
std::string carregue_o_certificado();
std::string cnpj_invalido(const std::string& problema);

// Início da janela
std::string sistema_iniciado();
std::string selecione_o_periodo();
std::string separador_inicial();
std::string pasta_do_programa_nao_encontrada(const std::string& erro);
std::string aviso_icone_nao_encontrado(const std::string& caminho);
std::string aviso_icone_ilegivel(const std::string& erro);

// Formulário e botões de resultado
std::string erro_periodo_invertido();
std::string modo_apenas_xml();
std::string modo_com_excel();
std::string abrindo_excel();
std::string excel_nao_encontrado();
std::string nenhuma_planilha_desta_execucao();
std::string pasta_xml_nao_criada(const std::string& erro);
std::string motivo_sem_pasta_do_programa();
std::string abrindo_pasta_xml();
std::string pasta_xml_nao_encontrada();
std::string abrindo_pasta_danfse();
std::string pasta_danfse_nao_encontrada();
std::string sistema_nao_abriu(const std::filesystem::path& alvo);
std::string titulo_escolha_pasta();

// Disparo e fim dos trabalhos
std::string sem_pasta_para_gravar();
std::string separador_cabecalho();
std::string iniciando_download(const std::string& tipo_em_maiusculas);
std::string periodo(const std::string& inicio, const std::string& fim);
std::string modo_da_execucao(bool apenas_xml);
std::string executando_pelo_portal(bool emitidas);
std::string executando_pela_api(bool emitidas);
std::string download_concluido();
std::string download_com_erros();
std::string erro_no_download(const std::string& erro);
std::string convertendo_pasta(const std::string& pasta);
std::string lendo_pasta();
std::string conversao_concluida();
std::string conversao_com_erros();
std::string erro_na_conversao(const std::string& erro);
std::string detalhes(const std::string& detalhes);
std::string falha_inesperada(const std::string& erro);
std::string titulo_acervo_danificado();
std::string pergunta_reconstruir_acervo();
std::string reconstruindo_acervo();

// Cancelamento e fechamento
std::string cancelamento_pedido();
std::string titulo_fechar_em_execucao();
std::string pergunta_fechar_em_execucao();
std::string fechando_depois_do_cancelamento(std::chrono::milliseconds limite);
std::string saida_sem_esperar(std::chrono::milliseconds limite);

// Andamento (rótulo ao lado da barra)
std::string progresso_iniciando();
std::string progresso_cancelando();
std::string progresso_login();
std::string progresso_filtro();
std::string progresso_conversao();
std::string progresso_pagina(int pagina);
std::string progresso_nota(int nota, int total);
std::string restante_menos_de_um_minuto();
std::string restante_minutos(long long minutos);
std::string restante_horas(long long horas, long long minutos);
std::string junto_do_restante(const std::string& andamento, const std::string& restante);

// Falhas que escaparam da execução
std::string excecao_desconhecida();
std::string falha_sem_mensagem(const std::string& tipo);
std::string sem_rastreamento();

}  // namespace quorvex::texto_janela
