// Mede a execução pela API: do acervo vazio até a planilha (1.000 notas emitidas + 100 eventos, 300 ms de latência
// por requisição na API simulada) e uma segunda execução do mesmo período sem nada novo.
// Uso: bench_api [--notas N] [--eventos N] [--latencia-ms N]   (padrão: 1000, 100, 300)
// Metas: primeira execução até 8 s; a segunda, dentro da hora seguinte ao fim da fila, sem requisição e até 0,5 s. As
// pastas ficam em TMPDIR (padrão /tmp): num disco ocupado, gravar, anotar e apagar 1.000 arquivos pesa mais que a CPU
// (compare com TMPDIR=/dev/shm).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>

#include "api/execucao_api.h"
#include "tests/api/api_simulada.h"

namespace fs = std::filesystem;

namespace {

// Sem saída; guarda o instante em que cada fase começou, para o detalhamento.
class RegistroMudo : public quorvex::Registro {
  public:
    using Relogio = std::chrono::steady_clock;
    Relogio::time_point notas{}, conversao{};
    void linha(const std::string&) override {}
    void console(const std::string&) override {}
    void progresso(const quorvex::Progresso& p) override {
        if (p.fase == quorvex::Fase::nota && notas == Relogio::time_point{}) notas = Relogio::now();
        if (p.fase == quorvex::Fase::conversao && conversao == Relogio::time_point{}) conversao = Relogio::now();
    }
};

// Tempo de CPU do processo (usuário + sistema), menos sensível que o relógio a uma máquina ocupada.
double cpu_s() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int notas = 1000, eventos = 100, latencia = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opcao = argv[i];
        const int valor = std::atoi(argv[i + 1]);
        if (opcao == "--notas")
            notas = valor;
        else if (opcao == "--eventos")
            eventos = valor;
        else if (opcao == "--latencia-ms")
            latencia = valor;
        else {
            std::cerr << "Uso: bench_api [--notas N] [--eventos N] [--latencia-ms N]\n";
            return 2;
        }
    }
    const fs::path pasta = fs::temp_directory_path() / ("quorvex-bench-api-" + std::to_string(std::random_device{}()));
    fs::create_directories(pasta);
    int codigo = 0;
    try {
        const auto material = quorvex::teste::gerar_material_tls(quorvex::teste::CNPJ_NOSSA_EMPRESA);
        std::ofstream(pasta / "ac.pem") << material.ac.certificado_pem();
        quorvex::teste::CenarioApi cenario;
        const auto movimento = quorvex::teste::gerar_movimento(notas, 0, eventos);
        cenario.documentos = movimento.documentos;
        cenario.latencia_ms = latencia;
        quorvex::teste::ApiSimulada api(cenario, material);

        std::string senha = material.senha;
        quorvex::api::OpcoesApi opcoes;
        opcoes.certificado = std::make_shared<quorvex::api::Certificado>(
            quorvex::api::carregar_certificado_da_memoria(material.pfx, senha));
        opcoes.cliente.url_base = api.url_base();
        opcoes.cliente.arquivo_ca = pasta / "ac.pem";
        const quorvex::PedidoExecucao pedido{*quorvex::Periodo::ler("01/01/2025", "31/03/2025"),
                                             quorvex::TipoNota::emitidas, false, pasta};

        std::printf("API simulada: %d notas + %d eventos (%zu documentos), %d ms por requisição\n", notas,
                    movimento.eventos, movimento.documentos.size(), latencia);
        const struct {
            const char* nome;
            double meta_s;
        } execucoes[] = {{"acervo vazio até a planilha", 8.0}, {"mesmo período, dentro da hora", 0.5}};
        std::size_t pedidos_antes = 0;
        for (const auto& e : execucoes) {
            RegistroMudo registro;
            quorvex::Cancelamento cancelamento;
            const double cpu_inicio = cpu_s();
            const auto inicio = std::chrono::steady_clock::now();
            const auto relatorio = quorvex::api::executar_fonte_api(opcoes, pedido, registro, cancelamento);
            const auto fim = std::chrono::steady_clock::now();
            const double s = std::chrono::duration<double>(fim - inicio).count();
            auto trecho = [](auto de, auto ate) { return std::chrono::duration<double>(ate - de).count(); };
            const std::size_t pedidos = api.pedidos().size() - pedidos_antes;
            pedidos_antes = api.pedidos().size();
            std::printf("%-30s %7.2f s  (meta ≤ %.1f s: %s)  requisições: %zu  notas: %d  planilha: %s%s\n", e.nome, s,
                        e.meta_s, s <= e.meta_s ? "ok" : "ACIMA", pedidos, relatorio.arquivos_baixados,
                        relatorio.planilha ? "sim" : "não", relatorio.limpa() ? "" : "  (com erro)");
            std::printf(
                "    API e acervo %.2f s · gravação e anotação dos XMLs %.2f s · planilha %.2f s · CPU %.2f s\n",
                trecho(inicio, registro.notas), trecho(registro.notas, registro.conversao),
                trecho(registro.conversao, fim), cpu_s() - cpu_inicio);
            if (!relatorio.limpa() || !relatorio.planilha) codigo = 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        codigo = 1;
    }
    std::error_code ec;
    fs::remove_all(pasta, ec);
    return codigo;
}
