// API Nacional simulada como programa, para testar a ferramenta de linha de comando à mão.
// Uso: api_simulada --pasta DIR [--porta N] [--emitidas N] [--recebidas N] [--latencia-ms N] [--escritorio]
//                   [--eventos-da-reforma]
// Com --eventos-da-reforma, as nove primeiras emitidas recebem os eventos da reforma (rejeição e anulação, análise
// fiscal do cancelamento, bloqueio, confirmação tácita, um evento sem efeito e um desconhecido).
// Grava em DIR: ac.pem (a AC de teste), empresa.pfx e senha.txt. Ctrl+C encerra.
// Com --escritorio, atende também a carteira de um escritório, com um caso de cada resultado do lote:
// DIR/certificados/<CNPJ>.pfx (senha: a de senha.txt) e DIR/senhas_lote.txt (CNPJ;senha, para --senhas-arquivo),
// em que a senha da oficina está errada; o da clínica vence em 12 dias, o mercado tem um NSU que a API nunca entrega,
// a transportadora fica sem resposta e o certificado da farmácia vence 20 s depois de gravado (um vencido não entra
// no inventário: ele entra antes e chega vencido ao lote). Também o certificado do escritório (DIR/escritorio.pfx, a
// senha de senha.txt, a linha "escritorio;" em senhas_lote.txt) e, em DIR/clientes_procuracao.txt (CNPJ;nome), dois
// clientes sem certificado próprio: um que outorgou a procuração ao escritório e um que não.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "tests/api/api_simulada.h"

namespace {

volatile std::sig_atomic_t sinal_recebido = 0;
extern "C" void ao_receber_sinal(int) {
    sinal_recebido = 1;
}

int uso() {
    std::cerr << "Uso: api_simulada --pasta DIR [--porta N] [--emitidas N] [--recebidas N] [--latencia-ms N]"
                 " [--escritorio] [--eventos-da-reforma]\n";
    return 2;
}

void gravar(const std::filesystem::path& caminho, const std::string& conteudo) {
    std::ofstream f(caminho, std::ios::binary);
    f << conteudo;
    if (!f) throw std::runtime_error("não foi possível gravar " + caminho.string());
}

enum class Caso { em_dia, senha_errada, vencido, vence_em_breve, nsu_pendente, sem_resposta };

// A carteira do escritório: certificados e senhas na pasta e os documentos de cada CNPJ no cenário.
void montar_escritorio(const std::filesystem::path& pasta, const quorvex::teste::MaterialTls& material,
                       quorvex::teste::CenarioApi& cenario) {
    namespace t = quorvex::teste;
    const struct {
        const char* nome;
        Caso caso;
        bool alfanumerico = false;  // CNPJ com letras (atribuído desde julho de 2026)
    } empresas[] = {
        {"PADARIA PÃO DE AÇÚCAR LTDA", Caso::em_dia},   {"OFICINA DO ZÉ ME", Caso::senha_errada},
        {"FARMÁCIA BOA SAÚDE LTDA", Caso::vencido},     {"CLÍNICA SORRISO LTDA", Caso::vence_em_breve},
        {"MERCADO BOM PREÇO LTDA", Caso::nsu_pendente}, {"TRANSPORTES RÁPIDO LTDA", Caso::sem_resposta},
        {"ESCOLA PRIMEIROS PASSOS LTDA", Caso::em_dia}, {"NOVA ERA SERVIÇOS DIGITAIS LTDA", Caso::em_dia, true}};
    cenario.por_cnpj[t::CNPJ_NOSSA_EMPRESA] = cenario.documentos;  // empresa.pfx continua atendida
    std::filesystem::create_directories(pasta / "certificados");
    std::string senhas;
    int ordem = 700;
    for (const auto& e : empresas) {
        const std::string cnpj = e.alfanumerico ? t::cnpj_alfanumerico_de_teste(ordem++) : t::cnpj_de_teste(ordem++);
        t::DadosCertificado d;
        d.nome_comum = std::string(e.nome) + ":" + cnpj;
        d.cnpj_alternativo = cnpj;
        if (e.caso == Caso::vence_em_breve) d.fim_s = 12L * 24 * 3600 + 600;
        if (e.caso == Caso::vencido) d.inicio_s = -365L * 24 * 3600, d.fim_s = 20;
        gravar(pasta / "certificados" / (cnpj + ".pfx"),
               t::gerar_pfx(t::emitir(material.ac, d), material.ac, material.senha));

        senhas += cnpj + ";" + (e.caso == Caso::senha_errada ? "senha-que-nao-e" : material.senha) + "\n";
        auto documentos =
            t::movimento_da_empresa(cnpj, 8 + ordem % 9, 3 + ordem % 4, 4, static_cast<unsigned>(ordem)).documentos;
        if (e.caso == Caso::nsu_pendente) documentos.erase(documentos.begin() + 2);
        if (e.caso == Caso::sem_resposta) cenario.cnpjs_sem_resposta.insert(cnpj);
        cenario.por_cnpj[cnpj] = std::move(documentos);
    }
    // O certificado do próprio escritório e dois clientes sem certificado: um que outorgou a procuração ao escritório
    // (o lote o consulta com o certificado dele) e um que não outorgou (falha com a linha E2245).
    const std::string escritorio = t::cnpj_de_teste(690);
    t::DadosCertificado d;
    d.nome_comum = "CONTABILIDADE EXATA LTDA:" + escritorio;
    d.cnpj_alternativo = escritorio;
    gravar(pasta / "escritorio.pfx", t::gerar_pfx(t::emitir(material.ac, d), material.ac, material.senha));
    senhas += std::string("escritorio;") + material.senha + "\n";
    std::string clientes;
    for (const auto& [nome, procuracao] :
         {std::pair{"RESTAURANTE SABOR CASEIRO LTDA", true}, std::pair{"LIVRARIA SEM PROCURAÇÃO ME", false}}) {
        const std::string cnpj = t::cnpj_de_teste(ordem++);
        cenario.por_cnpj[cnpj] =
            t::movimento_da_empresa(cnpj, 8 + ordem % 9, 3 + ordem % 4, 4, static_cast<unsigned>(ordem)).documentos;
        if (procuracao) cenario.procuracoes[escritorio].insert(cnpj);
        clientes += cnpj + ";" + nome + "\n";
    }
    gravar(pasta / "clientes_procuracao.txt", clientes);
    gravar(pasta / "senhas_lote.txt", senhas);
    // O lote recusa um arquivo de senhas que outros leem.
    std::filesystem::permissions(pasta / "senhas_lote.txt",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path pasta;
    long porta = 0, emitidas = 120, recebidas = 40, latencia = 0;
    bool escritorio = false, eventos_da_reforma = false;
    for (int i = 1; i < argc; i += 2) {
        if (std::string(argv[i]) == "--escritorio" || std::string(argv[i]) == "--eventos-da-reforma") {
            (std::string(argv[i]) == "--escritorio" ? escritorio : eventos_da_reforma) = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return uso();
        const std::string opcao = argv[i], valor = argv[i + 1];
        char* fim = nullptr;
        const long n = std::strtol(valor.c_str(), &fim, 10);
        const bool numero = fim != valor.c_str() && *fim == '\0' && n >= 0;
        if (opcao == "--pasta")
            pasta = valor;
        else if (opcao == "--porta" && numero && n <= 65535)
            porta = n;
        else if (opcao == "--emitidas" && numero)
            emitidas = n;
        else if (opcao == "--recebidas" && numero)
            recebidas = n;
        else if (opcao == "--latencia-ms" && numero)
            latencia = n;
        else
            return uso();
    }
    if (pasta.empty()) return uso();

    std::signal(SIGINT, ao_receber_sinal);
    std::signal(SIGTERM, ao_receber_sinal);
    try {
        std::filesystem::create_directories(pasta);
        const auto material = quorvex::teste::gerar_material_tls(quorvex::teste::CNPJ_NOSSA_EMPRESA);
        gravar(pasta / "ac.pem", material.ac.certificado_pem());
        gravar(pasta / "empresa.pfx", material.pfx);
        gravar(pasta / "senha.txt", material.senha + "\n");
        quorvex::teste::CenarioApi cenario;
        auto movimento = quorvex::teste::gerar_movimento(static_cast<int>(emitidas), static_cast<int>(recebidas));
        if (eventos_da_reforma) quorvex::teste::acrescentar_eventos_da_reforma(movimento);
        cenario.documentos = std::move(movimento.documentos);
        cenario.latencia_ms = static_cast<int>(latencia);
        if (escritorio) montar_escritorio(pasta, material, cenario);
        quorvex::teste::ApiSimulada api(cenario, material, static_cast<int>(porta));
        std::cout << api.url_base() << "\n"
                  << "quorvex_cli --fonte api --api " << api.url_base() << " --ca-api " << (pasta / "ac.pem").string()
                  << " --certificado " << (pasta / "empresa.pfx").string() << " --senha-arquivo "
                  << (pasta / "senha.txt").string() << " --tipo emitidas --inicio 01/01/2025 --fim 31/03/2025\n";
        if (escritorio)
            std::cout << "quorvex_cli --empresa-adicionar " << (pasta / "certificados").string()
                      << "/<CNPJ>.pfx --senha-arquivo " << (pasta / "senha.txt").string() << "   (cada um)\n"
                      << "quorvex_cli --escritorio-certificado " << (pasta / "escritorio.pfx").string()
                      << " --senha-arquivo " << (pasta / "senha.txt").string() << "\n"
                      << "quorvex_cli --empresa-adicionar-cnpj <CNPJ> --nome <NOME>   (cada linha de "
                      << (pasta / "clientes_procuracao.txt").string() << ")\n"
                      << "quorvex_cli --lote --api " << api.url_base() << " --ca-api " << (pasta / "ac.pem").string()
                      << " --senhas-arquivo " << (pasta / "senhas_lote.txt").string()
                      << " --inicio 01/01/2025 --fim 31/03/2025\n";
        std::cout << "Ctrl+C encerra." << std::endl;
        while (!sinal_recebido) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
