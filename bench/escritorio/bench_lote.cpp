// Mede o lote do escritório: N empresas (cada uma com o seu certificado e CNPJ, ou, com --procuracao, todas clientes
// por procuração do certificado do escritório) × 60 notas mais eventos, contra a API simulada com 300 ms por
// requisição, na paralelização padrão. A API roda num processo filho, para que a memória e a CPU medidas sejam só as
// do lote (getrusage(RUSAGE_SELF) não conta filhos). Mede o lote frio (acervo vazio) e o mesmo lote de novo dentro
// da hora.
// Uso: bench_lote [--empresas N] [--latencia-ms N] [--paralelas N] [--procuracao]   (padrão: 200, 300, 4)
// Metas (200 empresas): frio até 50 s (o piso é 200 × 3 requisições × 0,3 s / 4 = 45 s); de novo dentro da hora até
// 2 s, sem requisição; CPU do lote até 10 s; pico de memória até 300 MB.
// Para a escala, rode com --empresas 400 e compare (meta: até 2,1 vezes o tempo de 200).
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "escritorio/lote.h"
#include "tests/api/api_simulada.h"

namespace fs = std::filesystem;
using namespace quorvex;

namespace {

class RegistroMudo : public Registro {
  public:
    void linha(const std::string&) override {}
    void console(const std::string&) override {}
};

// Tempo de CPU do processo (usuário + sistema, todas as threads do lote; a API simulada fica de fora, no filho),
// menos sensível que o relógio a uma máquina ocupada. O preparo (certificados, inventário) fica antes da medida.
double cpu_s() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

double pico_mb() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    int empresas = 200, latencia = 300, paralelas = 4;
    bool procuracao = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string opcao = argv[i];
        if (opcao == "--procuracao") {
            procuracao = true;
            --i;
            continue;
        }
        const int valor = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if (i + 1 < argc && opcao == "--empresas")
            empresas = valor;
        else if (i + 1 < argc && opcao == "--latencia-ms")
            latencia = valor;
        else if (i + 1 < argc && opcao == "--paralelas")
            paralelas = valor;
        else {
            std::cerr << "Uso: bench_lote [--empresas N] [--latencia-ms N] [--paralelas N] [--procuracao]\n";
            return 2;
        }
    }
    const fs::path pasta = fs::temp_directory_path() / ("quorvex-bench-lote-" + std::to_string(std::random_device{}()));
    fs::create_directories(pasta);
    const auto material = teste::gerar_material_tls(teste::CNPJ_NOSSA_EMPRESA);
    std::ofstream(pasta / "ac.pem") << material.ac.certificado_pem();

    // Inventário: um certificado por empresa, emitido pela AC da API; com --procuracao, só o do escritório.
    escritorio::Inventario inventario(pasta / escritorio::NOME_INVENTARIO);
    std::vector<std::string> cnpjs;
    const std::string cnpj_escritorio = teste::cnpj_de_teste(999);
    if (procuracao) {
        teste::DadosCertificado d;
        d.nome_comum = "ESCRITORIO DE MEDICAO LTDA:" + cnpj_escritorio;
        d.cnpj_alternativo = cnpj_escritorio;
        const fs::path arquivo = pasta / "escritorio.pfx";
        std::ofstream(arquivo, std::ios::binary)
            << teste::gerar_pfx(teste::emitir(material.ac, d), material.ac, material.senha);
        std::string senha = material.senha;
        inventario.definir_escritorio(escritorio::escritorio_do_certificado(arquivo, senha));
    }
    for (int i = 0; i < empresas; ++i) {
        const std::string cnpj = teste::cnpj_de_teste(1000 + i);
        if (procuracao) {
            inventario.colocar(
                escritorio::empresa_por_procuracao(cnpj, "EMPRESA DE MEDICAO " + std::to_string(i) + " LTDA"));
            cnpjs.push_back(cnpj);
            continue;
        }
        teste::DadosCertificado d;
        d.nome_comum = "EMPRESA DE MEDICAO " + std::to_string(i) + " LTDA:" + cnpj;
        d.cnpj_alternativo = cnpj;
        const auto par = teste::emitir(material.ac, d);
        const fs::path arquivo = pasta / ("empresa" + std::to_string(i) + ".pfx");
        std::ofstream(arquivo, std::ios::binary) << teste::gerar_pfx(par, material.ac, material.senha);
        std::string senha = material.senha;
        inventario.colocar(escritorio::empresa_do_certificado(arquivo, senha));
        cnpjs.push_back(cnpj);
    }

    // A API simulada num processo filho; o contador de requisições fica numa memória compartilhada.
    auto* requisicoes = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>) * 2, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (requisicoes) std::atomic<int>(0);
    auto* porta = new (requisicoes + 1) std::atomic<int>(0);
    int documentos = 0, eventos = 0;
    for (int i = 0; i < empresas; ++i) {
        const auto m = teste::movimento_da_empresa(cnpjs[i], 40, 20, 10, static_cast<unsigned>(i + 1));
        documentos += static_cast<int>(m.documentos.size());
        eventos += m.eventos;
    }
    const pid_t filho = fork();
    if (filho == 0) {
        teste::CenarioApi cenario;
        cenario.latencia_ms = latencia;
        for (int i = 0; i < empresas; ++i) {
            cenario.por_cnpj[cnpjs[i]] =
                teste::movimento_da_empresa(cnpjs[i], 40, 20, 10, static_cast<unsigned>(i + 1)).documentos;
            cenario.procuracoes[cnpj_escritorio].insert(cnpjs[i]);
        }
        teste::ApiSimulada api(cenario, material);
        api.ao_receber([requisicoes](int) { ++*requisicoes; });
        *porta = api.porta();
        pause();  // até o SIGTERM do pai
        _exit(0);
    }
    while (*porta == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    int codigo = 0;
    escritorio::OpcoesLote opcoes;
    opcoes.periodo = *Periodo::ler("01/01/2025", "31/03/2025");
    opcoes.paralelas = paralelas;
    opcoes.pasta_base = pasta;
    opcoes.cliente.url_base = "https://127.0.0.1:" + std::to_string(porta->load()) + "/contribuintes";
    opcoes.cliente.arquivo_ca = pasta / "ac.pem";
    std::printf(
        "Lote: %d empresas (%s) × 60 notas + eventos (%d documentos, %d eventos), %d ms por requisição, %d por vez\n",
        empresas, procuracao ? "por procuração, um certificado" : "cada uma com o seu certificado", documentos, eventos,
        latencia, paralelas);
    const struct {
        const char* nome;
        double meta_s;
    } lotes[] = {{"frio (acervo vazio)", 50.0 * empresas / 200}, {"de novo, dentro da hora", 2.0 * empresas / 200}};
    for (const auto& l : lotes) {
        RegistroMudo registro;
        Cancelamento cancelamento;
        const int antes = *requisicoes;
        const double cpu_antes = cpu_s();
        const auto inicio = std::chrono::steady_clock::now();
        const auto resultado = escritorio::executar_lote(
            inventario, opcoes, [&](const std::string&) { return std::optional<std::string>(material.senha); },
            registro, cancelamento);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        int notas = 0;
        for (const auto& linha : resultado.linhas) notas += linha.notas;
        std::printf("%-26s %7.2f s  (meta ≤ %.1f s: %s)  requisições: %d  notas: %d  limpo: %s\n", l.nome, s, l.meta_s,
                    s <= l.meta_s ? "ok" : "ACIMA", *requisicoes - antes, notas, resultado.limpo() ? "sim" : "NÃO");
        std::printf("    CPU do lote: %.2f s (meta ≤ %.1f s)\n", cpu_s() - cpu_antes, 10.0 * empresas / 200);
        if (!resultado.limpo()) codigo = 1;
    }
    std::printf("pico de memória do lote: %.0f MB (meta ≤ 300 MB)\n", pico_mb());
    kill(filho, SIGTERM);
    waitpid(filho, nullptr, 0);
    std::error_code ec;
    fs::remove_all(pasta, ec);
    return codigo;
}
