#include "cli/escritorio_cli.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include "api/certificado.h"
#include "cli/argumentos.h"
#include "cli/interrupcao.h"
#include "cli/senha.h"
#include "cli/textos_cli.h"
#include "cli/uso.h"
#include "escritorio/agendamento.h"
#include "escritorio/cofre_senhas.h"
#include "escritorio/inventario.h"
#include "escritorio/lote.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"
#include "workfolder/registro_saida.h"

namespace quorvex::cli {

namespace {

namespace fs = std::filesystem;
using namespace quorvex::escritorio;

const char* const USO_ESCRITORIO =
    "Escritório (várias empresas, pela API Nacional):\n"
    "     quorvex_cli --empresas   (o inventário de empresas como texto)\n"
    "     quorvex_cli --empresa-adicionar ARQ.pfx [--senha-arquivo ARQ]   (acrescenta ou substitui pelo CNPJ)\n"
    "     quorvex_cli --empresa-remover CNPJ\n"
    "     quorvex_cli --empresa-filiais CNPJ CNPJ,CNPJ,...   (\"\" tira as filiais)\n"
    "     quorvex_cli --empresa-no-lote CNPJ sim|nao\n"
    "     quorvex_cli --lote (--mes AAAA-MM | --mes-anterior | --inicio dd/mm/aaaa --fim dd/mm/aaaa)\n"
    "                 [--empresa CNPJ]... [--periodo-por emissao|competencia] [--danfse] [--paralelas N]\n"
    "                 [--api URL] [--ca-api ARQ.pem] [--senhas-arquivo ARQ] [--escala-esperas F]\n"
    "     quorvex_cli --agendar-lote-mensal DIA HH:MM   (lote do mês anterior todo mês; dia de 1 a 28)\n"
    "     quorvex_cli --remover-agendamento\n"
    "\n"
    "  --senha-arquivo ARQ   arquivo cuja primeira linha é a senha (sem ele, a senha é pedida no terminal)\n"
    "  --mes AAAA-MM         o mês inteiro; --mes-anterior: o mês passado (para o agendamento mensal)\n"
    "  --empresa CNPJ        só estas empresas (padrão: todas as que estão no lote)\n"
    "  --paralelas N         empresas ao mesmo tempo, de 1 a 8 (padrão 4)\n"
    "  --senhas-arquivo ARQ  sem cofre de credenciais: linhas CNPJ;senha, arquivo legível só por você\n"
    "  --api, --ca-api, --periodo-por, --danfse, --escala-esperas: como em --fonte api\n"
    "  Resultado em empresas/<CNPJ> <nome>/<AAAA-MM-DD>_<AAAA-MM-DD>/<emitidas|recebidas>/ e\n"
    "  empresas/resumo_lote_<AAAA-MM-DD>_<AAAA-MM-DD>.xlsx; sai com 0 só quando toda empresa terminou limpa.\n";

fs::path arquivo_inventario() {
    return get_base_dir() / NOME_INVENTARIO;
}

std::string cnpj_lido(const std::string& texto) {
    const auto c = Cnpj::ler(texto);
    if (!c) throw ErroUso("CNPJ inválido: '" + texto + "'.");
    return c->valor();
}

// O valor da opção (a seguinte na lista); ErroUso sem ele.
struct Leitor {
    const std::vector<std::string>& args;
    std::size_t i = 0;
    const std::string& valor() {
        if (i + 1 >= args.size()) throw ErroUso("A opção " + args[i] + " precisa de um valor.");
        return args[++i];
    }
};

int adicionar(const std::vector<std::string>& args) {
    std::string arquivo, arquivo_senha;
    for (Leitor l{args}; l.i < args.size(); ++l.i) {
        if (args[l.i] == "--empresa-adicionar")
            arquivo = l.valor();
        else if (args[l.i] == "--senha-arquivo")
            arquivo_senha = l.valor();
        else
            throw ErroUso("Opção desconhecida com --empresa-adicionar: " + args[l.i]);
    }
    std::string senha =
        arquivo_senha.empty() ? senha_do_terminal(" " + arquivo) : senha_do_arquivo(caminho_de_utf8(arquivo_senha));
    std::string copia = senha;  // a conferência apaga a que recebe; a cópia vai ao cofre e é apagada em seguida
    Empresa empresa;
    try {
        empresa = empresa_do_certificado(caminho_de_utf8(arquivo), senha);
    } catch (const std::exception& e) {
        apagar_senha(copia);
        std::cerr << texto::erro(e.what()) << std::endl;
        return 1;
    }
    std::string motivo;
    auto cofre = abrir_cofre_do_sistema(motivo);
    if (cofre) {
        try {
            cofre->gravar(empresa.cnpj, copia);
        } catch (const ErroCofre& e) {
            apagar_senha(copia);
            std::cerr << texto::erro(e.what()) << std::endl;
            return 1;
        }
    } else {
        std::cout << motivo << std::endl;
        std::cout << texto::senha_nos_lotes() << std::endl;
    }
    apagar_senha(copia);
    Inventario inventario(arquivo_inventario());
    const bool substituiu = inventario.procurar(empresa.cnpj) != nullptr;
    const std::string resumo = api::formatar_cnpj(empresa.cnpj) + " · " + empresa.titular + " · " +
                               texto_validade(empresa.valido_ate, agora_em_segundos());
    inventario.colocar(std::move(empresa));
    inventario.gravar();
    std::cout << (substituiu ? texto::empresa_atualizada(resumo) : texto::empresa_adicionada(resumo)) << std::endl;
    return 0;
}

int remover(const std::string& texto) {
    const std::string cnpj = cnpj_lido(texto);
    Inventario inventario(arquivo_inventario());
    if (!inventario.remover(cnpj)) {
        std::cerr << texto::empresa_nao_encontrada(api::formatar_cnpj(cnpj)) << std::endl;
        return 1;
    }
    inventario.gravar();
    std::string motivo;
    if (auto cofre = abrir_cofre_do_sistema(motivo)) {
        try {
            cofre->apagar(cnpj);
        } catch (const ErroCofre& e) {
            std::cout << texto::aviso(e.what()) << std::endl;
        }
    }
    std::cout << texto::empresa_removida(api::formatar_cnpj(cnpj)) << std::endl;
    return 0;
}

int filiais(const std::string& texto, const std::string& lista) {
    std::vector<std::string> filiais;
    std::string atual;
    for (const char c : lista + ",") {
        if (c != ',') {
            atual += c;
            continue;
        }
        if (!atual.empty()) filiais.push_back(atual);
        atual.clear();
    }
    Inventario inventario(arquivo_inventario());
    inventario.definir_filiais(cnpj_lido(texto), filiais);
    inventario.gravar();
    std::cout << tabela_do_inventario(inventario, agora_em_segundos());
    return 0;
}

int no_lote(const std::string& texto, const std::string& valor) {
    if (valor != "sim" && valor != "nao") throw ErroUso("--empresa-no-lote aceita sim ou nao.");
    Inventario inventario(arquivo_inventario());
    inventario.definir_no_lote(cnpj_lido(texto), valor == "sim");
    inventario.gravar();
    return 0;
}

int ultimo_dia(int ano, int mes) {
    const std::chrono::year_month_day_last ultimo{std::chrono::year{ano} /
                                                  std::chrono::month{static_cast<unsigned>(mes)} / std::chrono::last};
    return static_cast<int>(static_cast<unsigned>(ultimo.day()));
}

// O mês passado, pelo relógio local.
Periodo mes_anterior(CriterioPeriodo criterio) {
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &agora);
#else
    localtime_r(&agora, &local);
#endif
    int ano = local.tm_year + 1900, mes = local.tm_mon;  // tm_mon é 0-11: o mês anterior em 1-12
    if (mes == 0) mes = 12, --ano;
    return {*Data::de(ano, mes, 1), *Data::de(ano, mes, ultimo_dia(ano, mes)), criterio};
}

Periodo mes(const std::string& texto, CriterioPeriodo criterio) {
    const auto inicio = texto.size() == 7 && texto[4] == '-' ? Data::ler_iso(texto + "-01") : std::nullopt;
    if (!inicio) throw ErroUso("Mês inválido: '" + texto + "' (use AAAA-MM).");
    return {*inicio, *Data::de(inicio->ano(), inicio->mes(), ultimo_dia(inicio->ano(), inicio->mes())), criterio};
}

int lote(const std::vector<std::string>& args) {
    OpcoesLote opcoes;
    std::string mes_texto, inicio, fim, periodo_por = "emissao", senhas, ca, escala = "1";
    bool anterior = false;
    for (Leitor l{args}; l.i < args.size(); ++l.i) {
        const std::string& o = args[l.i];
        if (o == "--lote") continue;
        if (o == "--mes")
            mes_texto = l.valor();
        else if (o == "--mes-anterior")
            anterior = true;
        else if (o == "--inicio")
            inicio = l.valor();
        else if (o == "--fim")
            fim = l.valor();
        else if (o == "--empresa")
            opcoes.empresas.push_back(cnpj_lido(l.valor()));
        else if (o == "--periodo-por")
            periodo_por = l.valor();
        else if (o == "--danfse")
            opcoes.danfse = true;
        else if (o == "--paralelas") {
            const std::string& v = l.valor();
            if (v.size() != 1 || v[0] < '1' || v[0] > '8') throw ErroUso("--paralelas aceita de 1 a 8.");
            opcoes.paralelas = v[0] - '0';
        } else if (o == "--api")
            opcoes.cliente.url_base = l.valor();
        else if (o == "--ca-api")
            ca = l.valor();
        else if (o == "--senhas-arquivo")
            senhas = l.valor();
        else if (o == "--escala-esperas")
            escala = l.valor();
        else
            throw ErroUso("Opção desconhecida com --lote: " + o);
    }
    const auto criterio = ler_criterio_periodo(periodo_por);
    if (!criterio) throw ErroUso("--periodo-por inválido: '" + periodo_por + "' (use emissao ou competencia).");
    const int formas = (!mes_texto.empty()) + anterior + (!inicio.empty() || !fim.empty());
    if (formas != 1) throw ErroUso("Informe o período com uma só forma: --mes, --mes-anterior ou --inicio e --fim.");
    if (anterior)
        opcoes.periodo = mes_anterior(*criterio);
    else if (!mes_texto.empty())
        opcoes.periodo = mes(mes_texto, *criterio);
    else {
        const auto p = Periodo::interpretar(inicio, fim, *criterio);
        if (!p) throw ErroUso(p.motivo());
        opcoes.periodo = *p;
    }
    opcoes.cliente.escala_esperas = ler_escala(escala, "--escala-esperas");
    if (!ca.empty()) opcoes.cliente.arquivo_ca = caminho_de_utf8(ca);
    opcoes.pasta_base = get_base_dir();

    // As senhas: do arquivo da execução ou do cofre do sistema. Sem nenhum dos dois, cada empresa falha com a sua
    // linha; nada é perguntado (um lote agendado roda sem ninguém olhando).
    std::unique_ptr<CofreSenhas> cofre;
    if (!senhas.empty()) {
        try {
            cofre = cofre_de_arquivo(caminho_de_utf8(senhas));
        } catch (const ErroCofre& e) {
            std::cerr << texto::erro(e.what()) << std::endl;
            return 2;
        }
    } else {
        std::string motivo;
        cofre = abrir_cofre_do_sistema(motivo);
        if (!cofre) std::cout << motivo << " Use --senhas-arquivo." << std::endl;
    }
    Inventario inventario(arquivo_inventario());
    Cancelamento cancelamento;
    cancelar_na_interrupcao(cancelamento);
    RegistroSaidaPadrao registro;
    const auto senha_de = [&](const std::string& cnpj) -> std::optional<std::string> {
        return cofre ? cofre->ler(cnpj) : std::nullopt;
    };
    const ResultadoLote resultado = executar_lote(inventario, opcoes, senha_de, registro, cancelamento);
    try {
        inventario.gravar_ultimo_lote();
    } catch (const std::exception& e) {
        std::cerr << texto::inventario_nao_atualizado(e.what()) << std::endl;
    }
    if (resultado.linhas.empty()) {
        std::cout << texto::nenhuma_empresa_no_lote() << std::endl;
        return 1;
    }
    if (resultado.cancelado) return sinal_do_cancelamento() != 0 ? 128 + sinal_do_cancelamento() : 130;
    return resultado.limpo() ? 0 : 1;
}

// A linha de comando instalada ao lado da janela (o nome do pacote Windows é quorvex-cli.exe).
fs::path programa_da_linha_de_comando() {
#ifdef _WIN32
    return get_base_dir() / "quorvex-cli.exe";
#else
    return get_base_dir() / "quorvex_cli";
#endif
}

int agendar(const std::string& dia, const std::string& horario) {
    Agendamento a;
    const bool ok = horario.size() == 5 && horario[2] == ':' && !dia.empty() && dia.size() <= 2 &&
                    dia.find_first_not_of("0123456789") == std::string::npos &&
                    horario.substr(0, 2).find_first_not_of("0123456789") == std::string::npos &&
                    horario.substr(3).find_first_not_of("0123456789") == std::string::npos;
    if (!ok) throw ErroUso("Use --agendar-lote-mensal DIA HH:MM (por exemplo, 5 06:00).");
    a.dia = std::stoi(dia), a.hora = std::stoi(horario.substr(0, 2)), a.minuto = std::stoi(horario.substr(3));
    executar_plano(plano_para_agendar(a, programa_da_linha_de_comando(), sistema_atual(), pasta_systemd_do_usuario()));
    std::cout << texto_escritorio::lote_agendado(a.dia, horario) << std::endl;
    return 0;
}

int desagendar() {
    executar_plano(plano_para_remover(sistema_atual(), pasta_systemd_do_usuario()), true);
    std::cout << texto_escritorio::agendamento_removido() << std::endl;
    return 0;
}

bool tem(const std::vector<std::string>& args, const char* opcao) {
    return std::find(args.begin(), args.end(), opcao) != args.end();
}

int executar(const std::vector<std::string>& args) {
    if (tem(args, "--lote")) return lote(args);
    if (tem(args, "--empresa-adicionar")) return adicionar(args);
    Leitor l{args};
    for (; l.i < args.size(); ++l.i) {
        const std::string& o = args[l.i];
        if (o == "--empresas") {
            std::string motivo;
            Inventario inventario(arquivo_inventario());
            std::cout << tabela_do_inventario(inventario, agora_em_segundos());
            return 0;
        }
        if (o == "--empresa-remover") return remover(l.valor());
        if (o == "--remover-agendamento") return desagendar();
        if (o == "--agendar-lote-mensal") {
            const std::string dia = l.valor();
            return agendar(dia, l.valor());
        }
        if (o == "--empresa-filiais") {
            const std::string cnpj = l.valor();
            return filiais(cnpj, l.valor());
        }
        if (o == "--empresa-no-lote") {
            const std::string cnpj = l.valor();
            return no_lote(cnpj, l.valor());
        }
    }
    return 2;
}

}  // namespace

const char* uso_escritorio() {
    return USO_ESCRITORIO;
}

std::optional<int> executar_se_escritorio(const std::vector<std::string>& argumentos) {
    static const char* const OPCOES[] = {"--empresas",        "--empresa-adicionar", "--empresa-remover",
                                         "--empresa-filiais", "--empresa-no-lote",   "--lote"};
    if (std::none_of(std::begin(OPCOES), std::end(OPCOES), [&](const char* o) { return tem(argumentos, o); }))
        return std::nullopt;
    if (tem(argumentos, "--help") || tem(argumentos, "-h") || tem(argumentos, "--ajuda")) {
        std::cout << USO_ESCRITORIO;
        return 0;
    }
    try {
        return executar(argumentos);
    } catch (const ErroUso& e) {
        std::cerr << texto::erro(e.what()) << "\n\n" << USO_ESCRITORIO;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << texto::erro(e.what()) << std::endl;
        return 1;
    }
}

}  // namespace quorvex::cli
