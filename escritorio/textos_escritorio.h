// As linhas que o escritório (lote, agendamento) escreve no log, num lugar só; a janela e a linha de comando usam as
// mesmas.
#pragma once

#include <cstddef>
#include <string>

namespace quorvex::texto_escritorio {

std::string erro(const std::string& motivo);  // "❌ {motivo}"

// Um tipo de nota de uma empresa
std::string nada_novo_no_acervo(const std::string& nome_tipo, int notas);
std::string tipo_concluido(const std::string& nome_tipo, int notas, const std::string& pasta);

// Os motivos de uma linha do lote que não terminou limpa, montados do relatório da execução
std::string sem_procuracao();  // "sem procuração para o certificado do escritório (E2245): ..."
std::string sem_certificado_do_escritorio();
std::string certificado_do_escritorio_recusado(const std::string& motivo);
std::string senha_do_escritorio_nao_encontrada();
std::string certificado_vencido_nao_enviado(const std::string& validade);
std::string senha_nao_encontrada();
// O PIN do token fora do cofre: o lote não pergunta (roda sem ninguém olhando).
std::string pin_nao_encontrado();
std::string pin_do_escritorio_nao_encontrado();
std::string lote_cancelado_motivo();  // "lote cancelado"
std::string nsus_pendentes(int pendentes);
std::string nsus_em_conflito(int conflitos);
std::string notas_danificadas(int notas);
std::string notas_com_falha(int notas);
// "• 11.222.333/0001-81 Padaria (emitidas): Falhou — motivo"
std::string linha_nao_concluida(const std::string& inscricao, const std::string& nome, const std::string& tipo,
                                const std::string& resultado, const std::string& motivo);

// O inventário: o que foi adicionado e o que foi recusado, uma linha por arquivo
// "❌ padaria.pfx (PADARIA LTDA): O certificado venceu em 01/03/2025."; sem titular lido, só o arquivo.
std::string certificado_recusado(const std::string& arquivo, const std::string& titular, const std::string& motivo);
std::string escritorio_definido(const std::string& resumo);
std::string cliente_por_procuracao_adicionado(const std::string& resumo);
std::string inscricao_recusada(const std::string& texto, const std::string& motivo);
std::string sem_systemd_do_usuario(const std::string& comando, const std::string& saida);

// O lote inteiro
std::string inicio_do_lote(const std::string& inicio, const std::string& fim, std::size_t empresas, int por_vez);
std::string certificado_vence_em_breve(const std::string& titular, const std::string& cnpj,
                                       const std::string& validade);
std::string aviso_da_empresa(const std::string& nome, const std::string& motivo);
std::string erro_da_empresa(const std::string& nome, const std::string& motivo);
std::string planilha_nao_gravada(const std::string& planilha, const std::string& motivo);
std::string planilha_do_lote(const std::string& planilha);
std::string lote_cancelado();
std::string log_do_lote(const std::string& log);

// Os totais no fim do lote
// As canceladas só aparecem quando há alguma (um lote cancelado).
std::string totais_empresas(std::size_t empresas, std::size_t concluidas, std::size_t pendentes, std::size_t falharam,
                            std::size_t canceladas = 0);
std::string totais_notas(int notas, int geradas, int canceladas, int substituidas, int pendentes);
std::string totais_valores(const std::string& valor_valido, const std::string& iss, const std::string& retencoes,
                           const std::string& ibs, const std::string& cbs);

// O cofre de credenciais
std::string sem_cofre_do_sistema(
    const std::string& detalhe);  // "ℹ️ Nenhum cofre de credenciais ... ({detalhe}) ..."

// O agendamento mensal
std::string lote_agendado(int dia, const std::string& horario);
std::string agendamento_removido();

}  // namespace quorvex::texto_escritorio
