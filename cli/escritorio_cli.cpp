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
#include "api/fonte_certificado.h"
#include "api/token_pkcs11.h"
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
#include "workfolder/arquivo_privado.h"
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
    "     quorvex_cli --empresas   (o certificado do escritório e o inventário de empresas como texto)\n"
    "     quorvex_cli --escritorio-certificado ARQ.pfx [--senha-arquivo ARQ]   (o e-CNPJ do escritório ou o e-CPF\n"
    "                 do contador: consulta os clientes que lhe outorgaram procuração)\n"
    "     quorvex_cli --empresa-adicionar ARQ.pfx [ARQ.pfx...] [--senha-arquivo ARQ]   (com certificado próprio)\n"
    "     (no lugar de ARQ.pfx: pkcs11:… [--pkcs11-modulo ARQ] [--pin-arquivo ARQ], o certificado num token ou\n"
    "      cartão A3; ou, no Windows, --certificado-windows IMPRESSAO_DIGITAL; o PIN vai para o cofre de credenciais)\n"
    "     quorvex_cli --empresa-adicionar-cnpj CNPJ [CNPJ...] [--nome NOME]   (clientes por procuração)\n"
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
    "  --pin-arquivo ARQ     arquivo, legível só por você, cuja primeira linha é o PIN do token (sem ele, o PIN é\n"
    "                        pedido no terminal, sem eco); conferido no token antes de ir para o cofre\n"
    "  CNPJ                  com ou sem pontuação, numérico ou alfanumérico (12.ABC.345/01DE-35); ou um CPF\n"
    "  --mes AAAA-MM         o mês inteiro; --mes-anterior: o mês passado (para o agendamento mensal)\n"
    "  --empresa CNPJ        só estas empresas (padrão: todas as que estão no lote)\n"
    "  --paralelas N         empresas ao mesmo tempo, de 1 a 8 (padrão 4)\n"
    "  --senhas-arquivo ARQ  sem cofre de credenciais: linhas CNPJ;senha (e escritorio;senha), legível só por você;\n"
    "                        para um token, o PIN no lugar da senha (o lote nunca pergunta o PIN)\n"
    "  --api, --ca-api, --periodo-por, --danfse, --escala-esperas: como em --fonte api\n"
    "  Resultado em empresas/<CNPJ> <nome>/<AAAA-MM-DD>_<AAAA-MM-DD>/<emitidas|recebidas>/ e\n"
    "  empresas/resumo_lote_<AAAA-MM-DD>_<AAAA-MM-DD>.xlsx; sai com 0 só quando toda empresa terminou limpa.\n";

fs::path arquivo_inventario() {
    return get_base_dir() / NOME_INVENTARIO;
}

std::string cnpj_lido(const std::string& texto) {
    const auto c = Inscricao::ler(texto);
    if (!c) throw ErroUso("CNPJ inválido: '" + texto + "'.");
    return c->valor();
}

// Um valor só por opção de lista (--empresa-remover CNPJ).
const std::string& unico(const std::vector<std::string>& valores, const char* opcao, std::size_t quantos = 1,
                         std::size_t qual = 0) {
    if (valores.size() != quantos)
        throw ErroUso(std::string("A opção ") + opcao + " leva " + std::to_string(quantos) + " valor(es).");
    return valores[qual];
}

// A senha de um arquivo de certificado: do arquivo de senha ou do terminal, sem eco.
std::string senha_para(const std::string& arquivo, const std::string& arquivo_senha) {
    return arquivo_senha.empty() ? senha_do_terminal(" " + arquivo) : senha_do_arquivo(caminho_de_utf8(arquivo_senha));
}

// A linha de um arquivo recusado: o arquivo, o titular (quando o arquivo chegou a abrir) e o motivo.
std::string recusa(const std::string& arquivo, const std::exception& e) {
    const auto* c = dynamic_cast<const api::ErroCertificado*>(&e);
    return texto_escritorio::certificado_recusado(texto_utf8(caminho_de_utf8(arquivo).filename()),
                                                  c != nullptr ? c->titular() : std::string(), e.what());
}

// Guarda a senha no cofre do sistema sob a chave dada; sem cofre, diz como os lotes a recebem. false: o cofre recusou.
bool guardar_senha(const std::string& chave, std::string& senha) {
    std::string motivo;
    auto cofre = abrir_cofre_do_sistema(motivo);
    if (!cofre) {
        apagar_senha(senha);
        std::cout << motivo << std::endl << texto::senha_nos_lotes() << std::endl;
        return true;
    }
    try {
        cofre->gravar(chave, senha);
    } catch (const ErroCofre& e) {
        apagar_senha(senha);
        std::cerr << texto::erro(e.what()) << std::endl;
        return false;
    }
    apagar_senha(senha);
    return true;
}

// Cada arquivo com a sua senha e a sua linha; um recusado não impede os outros.
int adicionar(const std::vector<std::string>& arquivos, const std::string& arquivo_senha) {
    int codigo = 0;
    for (const std::string& arquivo : arquivos) {
        std::string senha = senha_para(arquivo, arquivo_senha);
        std::string copia = senha;  // a conferência apaga a que recebe; a cópia vai ao cofre e é apagada em seguida
        Empresa empresa;
        try {
            empresa = empresa_do_certificado(caminho_de_utf8(arquivo), senha);
        } catch (const std::exception& e) {
            apagar_senha(copia);
            std::cerr << recusa(arquivo, e) << std::endl;
            codigo = 1;
            continue;
        }
        if (!guardar_senha(empresa.cnpj, copia)) {
            codigo = 1;
            continue;
        }
        Inventario inventario(arquivo_inventario());
        const bool substituiu = inventario.procurar(empresa.cnpj) != nullptr;
        const std::string resumo = api::formatar_cnpj(empresa.cnpj) + " · " + empresa.titular + " · " +
                                   texto_validade(empresa.valido_ate, agora_em_segundos());
        inventario.colocar(std::move(empresa));
        inventario.gravar();
        std::cout << (substituiu ? texto::empresa_atualizada(resumo) : texto::empresa_adicionada(resumo)) << std::endl;
    }
    return codigo;
}

// O certificado fora de arquivo, como a pessoa o indicou: o módulo do token, o arquivo do PIN, a impressão digital.
struct OrigemPedida {
    std::string modulo, pin, windows;
};

// O PIN do token: do arquivo (recusado quando outros o leem) ou do terminal, sem eco. nullopt com a linha escrita.
std::optional<std::string> pin_para(const std::string& resumo, const std::string& arquivo_pin) {
    if (arquivo_pin.empty()) {
        std::cerr << resumo << std::endl;
        return segredo_do_terminal("PIN do token: ");
    }
    const fs::path arquivo = caminho_de_utf8(arquivo_pin);
    if (legivel_por_outros(arquivo)) {
        std::cerr << texto::pin_legivel_por_outros(arquivo_pin) << std::endl;
        return std::nullopt;
    }
    return senha_do_arquivo(arquivo);
}

std::string resumo_da_identificacao(const std::string& titular, const std::string& inscricao,
                                    std::chrono::sys_seconds valido_ate) {
    return titular + " · " + (inscricao.size() == 11 ? "CPF " : "CNPJ ") + api::formatar_inscricao(inscricao) + " · " +
           texto_validade(valido_ate, agora_em_segundos());
}

// Um certificado em token ou no repositório do Windows, da empresa ou do escritório: lido sem o segredo; o PIN do
// token é conferido no próprio token (uma tentativa) e só então vai para o cofre, sob a chave da inscrição (ou
// "escritorio"). O inventário guarda o endereço e o módulo, nunca o PIN.
int adicionar_fora_de_arquivo(const api::FonteCertificado& fonte, const std::string& arquivo_pin, bool do_escritorio) {
    Empresa empresa;
    CertificadoEscritorio escritorio;
    const auto recusada = [&](const std::exception& e) {
        const auto* c = dynamic_cast<const api::ErroCertificado*>(&e);
        std::cerr << texto_escritorio::certificado_recusado(texto_da_fonte(fonte),
                                                            c != nullptr ? c->titular() : std::string(), e.what())
                  << std::endl;
        return 1;
    };
    try {
        if (do_escritorio)
            escritorio = escritorio_da_fonte(fonte);
        else
            empresa = empresa_da_fonte(fonte);
    } catch (const std::exception& e) {
        return recusada(e);
    }
    const std::string resumo =
        do_escritorio ? resumo_da_identificacao(escritorio.titular, escritorio.inscricao, escritorio.valido_ate)
                      : resumo_da_identificacao(empresa.titular, empresa.cnpj, empresa.valido_ate);
    if (fonte.pede_segredo()) {
        auto pin = pin_para(resumo, arquivo_pin);
        if (!pin) return 1;
        std::string conferencia = *pin;  // abrir_certificado apaga a que recebe
        try {
            api::abrir_certificado(fonte, conferencia);
        } catch (const std::exception& e) {
            apagar_senha(*pin);
            apagar_senha(conferencia);
            return recusada(e);
        }
        if (!guardar_senha(do_escritorio ? std::string(CHAVE_COFRE_ESCRITORIO) : empresa.cnpj, *pin)) return 1;
    }
    Inventario inventario(arquivo_inventario());
    if (do_escritorio) {
        inventario.definir_escritorio(std::move(escritorio));
        inventario.gravar();
        std::cout << texto_escritorio::escritorio_definido(resumo) << std::endl;
        return 0;
    }
    const bool substituiu = inventario.procurar(empresa.cnpj) != nullptr;
    inventario.colocar(std::move(empresa));
    inventario.gravar();
    std::cout << (substituiu ? texto::empresa_atualizada(resumo) : texto::empresa_adicionada(resumo)) << std::endl;
    return 0;
}

// As opções de token ou repositório só valem com o que as usa.
void conferir_origem(const std::vector<std::string>& valores, const OrigemPedida& o) {
    const bool token = std::any_of(valores.begin(), valores.end(), [](const auto& v) { return api::e_uri_pkcs11(v); });
    if (!token && (!o.modulo.empty() || !o.pin.empty())) throw ErroUso(texto::pin_so_com_token());
    if (!o.windows.empty() && !valores.empty())
        throw ErroUso("Use --certificado-windows sozinho, sem arquivo nem endereço pkcs11: ao lado.");
}

int adicionar_de_onde_vier(const std::vector<std::string>& valores, const std::string& arquivo_senha,
                           const OrigemPedida& o) {
    conferir_origem(valores, o);
    if (!o.windows.empty())
        return adicionar_fora_de_arquivo(api::FonteCertificado::repositorio_windows(o.windows), {}, false);
    int codigo = 0;
    std::vector<std::string> arquivos;
    for (const std::string& v : valores) {
        if (api::e_uri_pkcs11(v))
            codigo =
                std::max(codigo, adicionar_fora_de_arquivo(api::FonteCertificado::token(v, o.modulo), o.pin, false));
        else
            arquivos.push_back(v);
    }
    if (!arquivos.empty()) codigo = std::max(codigo, adicionar(arquivos, arquivo_senha));
    return codigo;
}

int definir_escritorio(const std::string& arquivo, const std::string& arquivo_senha);

int definir_escritorio_de_onde_vier(const std::vector<std::string>& valores, const std::string& arquivo_senha,
                                    const OrigemPedida& o) {
    conferir_origem(valores, o);
    if (!o.windows.empty())
        return adicionar_fora_de_arquivo(api::FonteCertificado::repositorio_windows(o.windows), {}, true);
    const std::string& v = unico(valores, "--escritorio-certificado");
    if (api::e_uri_pkcs11(v)) return adicionar_fora_de_arquivo(api::FonteCertificado::token(v, o.modulo), o.pin, true);
    return definir_escritorio(v, arquivo_senha);
}

int definir_escritorio(const std::string& arquivo, const std::string& arquivo_senha) {
    std::string senha = senha_para(arquivo, arquivo_senha);
    std::string copia = senha;
    CertificadoEscritorio certificado;
    try {
        certificado = escritorio_do_certificado(caminho_de_utf8(arquivo), senha);
    } catch (const std::exception& e) {
        apagar_senha(copia);
        std::cerr << recusa(arquivo, e) << std::endl;
        return 1;
    }
    if (!guardar_senha(CHAVE_COFRE_ESCRITORIO, copia)) return 1;
    Inventario inventario(arquivo_inventario());
    const std::string resumo = certificado.titular + " · " + (certificado.inscricao.size() == 11 ? "CPF " : "CNPJ ") +
                               api::formatar_inscricao(certificado.inscricao) + " · " +
                               texto_validade(certificado.valido_ate, agora_em_segundos());
    inventario.definir_escritorio(std::move(certificado));
    inventario.gravar();
    std::cout << texto_escritorio::escritorio_definido(resumo) << std::endl;
    return 0;
}

// Clientes sem certificado próprio: cada inscrição com a sua linha; uma errada não impede as outras. Quem já está no
// inventário com certificado próprio continua com ele.
int adicionar_por_cnpj(const std::vector<std::string>& inscricoes, const std::string& nome) {
    Inventario inventario(arquivo_inventario());
    int codigo = 0;
    for (const std::string& texto_inscricao : inscricoes) {
        Empresa empresa;
        try {
            empresa = empresa_por_procuracao(texto_inscricao, nome);
        } catch (const ErroInventario& e) {
            std::cerr << texto_escritorio::inscricao_recusada(texto_inscricao, e.what()) << std::endl;
            codigo = 1;
            continue;
        }
        const std::string resumo = api::formatar_inscricao(empresa.cnpj) + (nome.empty() ? "" : " · " + nome);
        if (Empresa* atual = inventario.procurar(empresa.cnpj)) {
            if (!nome.empty()) atual->titular = nome;
            std::cout << texto::empresa_atualizada(resumo) << std::endl;
            continue;
        }
        inventario.colocar(std::move(empresa));
        std::cout << texto_escritorio::cliente_por_procuracao_adicionado(resumo) << std::endl;
    }
    inventario.gravar();
    return codigo;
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
    std::vector<std::string> filiais;  // "A,B,C"; "" tira as filiais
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

// O que --lote recebeu, como a pessoa escreveu.
struct EscolhasLote {
    std::string mes, inicio, fim, periodo_por = "emissao", senhas, ca, escala = "1", paralelas, api;
    std::vector<std::string> empresas;
    bool anterior = false, danfse = false;
};

void registrar_lote(TabelaOpcoes& t, EscolhasLote& e) {
    t.com_valor.insert(t.com_valor.end(), {{"--mes", &e.mes},
                                           {"--inicio", &e.inicio},
                                           {"--fim", &e.fim},
                                           {"--periodo-por", &e.periodo_por},
                                           {"--paralelas", &e.paralelas},
                                           {"--api", &e.api},
                                           {"--ca-api", &e.ca},
                                           {"--senhas-arquivo", &e.senhas},
                                           {"--escala-esperas", &e.escala}});
    t.sinais.insert(t.sinais.end(), {{"--mes-anterior", &e.anterior}, {"--danfse", &e.danfse}});
    t.repetidas.push_back({"--empresa", &e.empresas});
}

Periodo periodo_do_lote(const EscolhasLote& e) {
    const auto criterio = ler_criterio_periodo(e.periodo_por);
    if (!criterio) throw ErroUso("--periodo-por inválido: '" + e.periodo_por + "' (use emissao ou competencia).");
    const int formas = (!e.mes.empty()) + e.anterior + (!e.inicio.empty() || !e.fim.empty());
    if (formas != 1) throw ErroUso("Informe o período com uma só forma: --mes, --mes-anterior ou --inicio e --fim.");
    if (e.anterior) return mes_anterior(*criterio);
    if (!e.mes.empty()) return mes(e.mes, *criterio);
    const auto p = Periodo::interpretar(e.inicio, e.fim, *criterio);
    if (!p) throw ErroUso(p.motivo());
    return *p;
}

OpcoesLote opcoes_do_lote(const EscolhasLote& e) {
    OpcoesLote opcoes;
    opcoes.periodo = periodo_do_lote(e);
    for (const std::string& c : e.empresas) opcoes.empresas.push_back(cnpj_lido(c));
    opcoes.danfse = e.danfse;
    if (!e.paralelas.empty()) {
        const std::string& v = e.paralelas;
        if (v.size() != 1 || v[0] < '1' || v[0] > '8') throw ErroUso("--paralelas aceita de 1 a 8.");
        opcoes.paralelas = v[0] - '0';
    }
    if (!e.api.empty()) opcoes.cliente.url_base = e.api;
    opcoes.cliente.escala_esperas = ler_escala(e.escala, "--escala-esperas");
    if (!e.ca.empty()) opcoes.cliente.arquivo_ca = caminho_de_utf8(e.ca);
    opcoes.pasta_base = get_base_dir();
    return opcoes;
}

// As senhas: do arquivo da execução ou do cofre do sistema. Sem nenhum dos dois, cada empresa falha com a sua linha;
// nada é perguntado (um lote agendado roda sem ninguém olhando). ErroCofre: o arquivo não serve.
std::unique_ptr<CofreSenhas> cofre_do_lote(const std::string& senhas) {
    if (!senhas.empty()) return cofre_de_arquivo(caminho_de_utf8(senhas));
    std::string motivo;
    auto cofre = abrir_cofre_do_sistema(motivo);
    if (!cofre) std::cout << motivo << " Use --senhas-arquivo." << std::endl;
    return cofre;
}

int lote(const EscolhasLote& escolhas) {
    const OpcoesLote opcoes = opcoes_do_lote(escolhas);
    std::unique_ptr<CofreSenhas> cofre;
    try {
        cofre = cofre_do_lote(escolhas.senhas);
    } catch (const ErroCofre& e) {
        std::cerr << texto::erro(e.what()) << std::endl;
        return 2;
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

// Os modos do escritório: cada um é a opção que o nomeia; as outras opções de um modo vêm na tabela dele.
const char* const MODOS[] = {"--empresas",
                             "--escritorio-certificado",
                             "--empresa-adicionar",
                             "--empresa-adicionar-cnpj",
                             "--empresa-remover",
                             "--empresa-filiais",
                             "--empresa-no-lote",
                             "--lote",
                             "--agendar-lote-mensal",
                             "--remover-agendamento"};

int executar(const std::vector<std::string>& args) {
    std::vector<std::string> modos;
    for (const char* m : MODOS)
        if (tem(args, m)) modos.emplace_back(m);
    if (modos.size() > 1) throw ErroUso("Use uma opção do escritório por vez: " + modos[0] + " e " + modos[1] + ".");
    const std::string& modo = modos[0];
    TabelaOpcoes t;
    std::vector<std::string> valores;
    std::string senha_arquivo, nome;
    bool sinal = false;
    const bool certificado = modo == "--escritorio-certificado" || modo == "--empresa-adicionar";
    // Com a impressão digital do repositório do Windows, o modo vem sem arquivo.
    if (modo == "--empresas" || modo == "--remover-agendamento" || modo == "--lote" ||
        (certificado && tem(args, "--certificado-windows"))) {
        t.sinais.push_back({modo, &sinal});
    } else {
        t.com_lista.push_back({modo, &valores});
    }
    OrigemPedida origem;
    if (certificado)
        t.com_valor.insert(t.com_valor.end(), {{"--senha-arquivo", &senha_arquivo},
                                               {"--pkcs11-modulo", &origem.modulo},
                                               {"--pin-arquivo", &origem.pin},
                                               {"--certificado-windows", &origem.windows}});
    if (modo == "--empresa-adicionar-cnpj") t.com_valor.push_back({"--nome", &nome});
    EscolhasLote lote_escolhas;
    if (modo == "--lote") registrar_lote(t, lote_escolhas);
    ler_opcoes(args, t);

    if (modo == "--empresas") {
        Inventario inventario(arquivo_inventario());
        std::cout << tabela_do_inventario(inventario, agora_em_segundos());
        return 0;
    }
    if (modo == "--lote") return lote(lote_escolhas);
    if (modo == "--remover-agendamento") return desagendar();
    if (modo == "--escritorio-certificado") return definir_escritorio_de_onde_vier(valores, senha_arquivo, origem);
    if (modo == "--empresa-adicionar") return adicionar_de_onde_vier(valores, senha_arquivo, origem);
    if (modo == "--empresa-adicionar-cnpj") return adicionar_por_cnpj(valores, nome);
    if (modo == "--empresa-remover") return remover(unico(valores, "--empresa-remover"));
    if (modo == "--agendar-lote-mensal")
        return agendar(unico(valores, "--agendar-lote-mensal", 2), unico(valores, "--agendar-lote-mensal", 2, 1));
    if (modo == "--empresa-filiais") {
        // A lista vazia ("") tira as filiais.
        return filiais(unico(valores, "--empresa-filiais", 2), unico(valores, "--empresa-filiais", 2, 1));
    }
    return no_lote(unico(valores, "--empresa-no-lote", 2), unico(valores, "--empresa-no-lote", 2, 1));
}

}  // namespace

const char* uso_escritorio() {
    return USO_ESCRITORIO;
}

std::optional<int> executar_se_escritorio(const std::vector<std::string>& argumentos) {
    if (std::none_of(std::begin(MODOS), std::end(MODOS), [&](const char* o) { return tem(argumentos, o); }))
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
