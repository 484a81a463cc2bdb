// O lote mensal agendado no sistema: uma tarefa do Agendador de Tarefas do Windows (schtasks, só com o usuário
// conectado: o cofre de credenciais é da sessão dele) ou um timer de usuário do systemd no Linux. Os comandos são
// listas de argumentos, nunca um texto passado a um shell.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "workfolder/erros.h"

namespace quorvex::escritorio {

class ErroAgendamento : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

struct Agendamento {
    int dia = 5;  // do mês, de 1 a 28 (existe em todo mês)
    int hora = 6, minuto = 0;
};

enum class Sistema { windows, systemd };

// O que criar (ou remover) o agendamento faz: arquivos a gravar (ou apagar) e comandos a rodar, em ordem.
struct PlanoAgendamento {
    std::vector<std::pair<std::filesystem::path, std::string>> arquivos;  // caminho e conteúdo
    std::vector<std::vector<std::string>> comandos;                       // programa e argumentos
};

inline constexpr const char* NOME_TAREFA_WINDOWS = "Quorvex\\Lote mensal";
inline constexpr const char* NOME_UNIDADE_SYSTEMD = "quorvex-lote";

// programa: a linha de comando do Quorvex; pasta_systemd: ~/.config/systemd/user (Linux). ErroAgendamento quando o
// dia ou a hora não servem.
PlanoAgendamento plano_para_agendar(const Agendamento& agendamento, const std::filesystem::path& programa,
                                    Sistema sistema, const std::filesystem::path& pasta_systemd = {});
PlanoAgendamento plano_para_remover(Sistema sistema, const std::filesystem::path& pasta_systemd = {});

// Grava os arquivos e roda os comandos (sem shell); ErroAgendamento com a saída do comando que falhou. Um plano do
// systemd sem o systemd do usuário respondendo: ao agendar, nada é gravado e ErroAgendamento diz isso; ao remover, os
// arquivos são apagados (sem eles o timer não roda) e nada mais é pedido.
void executar_plano(const PlanoAgendamento& plano, bool remover = false);

// O systemd do usuário responde nesta sessão (systemctl --user conecta)?
bool systemd_do_usuario_responde();

Sistema sistema_atual();
// ~/.config/systemd/user (ou $XDG_CONFIG_HOME/systemd/user).
std::filesystem::path pasta_systemd_do_usuario();

}  // namespace quorvex::escritorio
