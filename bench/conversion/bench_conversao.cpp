// Mede converter_xmls_para_xlsx sobre N notas realistas (emitidas e recebidas, anotadas como no download).
// Uso: bench_conversao [--repeticoes R] [--pasta ONDE] [--manter PASTA] [--sem-python] [N ...]
//      (padrão: 10000 20000, R = 3). No primeiro tamanho, a mesma pasta é convertida antes pela pilha Python de
//      referência (ElementTree + pandas + openpyxl, conversao_python.py), no mesmo programa, e a razão é impressa.
//      bench_conversao --preparar PASTA N  e depois  bench_conversao --medir PASTA N  (para perfilar)
// Cada medição roda num processo novo, para que o pico de memória (ru_maxrss) seja só o da conversão.
// --pasta escolhe o disco das notas (padrão: a pasta temporária); apagar os XML faz parte do tempo medido.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/status_annotation.h"
#include "tests/portal/gerador_nfse.h"

namespace fs = std::filesystem;

namespace {

// Gera N notas (metade emitidas, metade recebidas), grava e anota cada uma como a coleta faria.
void preparar_pasta(const fs::path& xml, int quantidade, unsigned semente) {
    fs::create_directories(xml);
    const int emitidas = quantidade / 2;
    int indice = 0;
    for (const auto& [tipo, n, s] :
         {std::tuple{"emitidas", emitidas, semente}, std::tuple{"recebidas", quantidade - emitidas, semente + 1}}) {
        const auto notas = quorvex::teste::gerar_notas(n, tipo, s);
        quorvex::RegistroPorFuncoes silencio({});
        for (const auto& nota : notas) {
            // Índice no nome: duas notas com a mesma chave não se sobrescrevem (a contagem tem que fechar).
            const fs::path arquivo = xml / (std::to_string(indice++) + "-" + nota.chave + ".xml");
            std::ofstream(arquivo, std::ios::binary) << nota.xml;
            if (!quorvex::adicionar_situacao_xml(arquivo, nota.situacao, nota.competencia, silencio)) {
                std::cerr << "falha ao anotar " << arquivo << "\n";
                std::exit(2);
            }
        }
    }
}

// Processo filho: só a conversão. Imprime "ms kb linhas_log". Com so_leitura, a conversão da pasta da pessoa
// (lê e grava a planilha, não apaga nada: o mesmo trabalho da pilha Python).
int medir(const fs::path& base, int quantidade, bool so_leitura) {
    std::size_t linhas = 0;
    // As linhas são contadas, não impressas (o custo de montá-las continua medido).
    quorvex::RegistroPorFuncoes registro([&](const std::string&) { ++linhas; });
    const auto inicio = std::chrono::steady_clock::now();
    const auto resultado =
        so_leitura ? quorvex::converter_pasta_do_usuario(base / "xml", registro)
                   : quorvex::converter_xmls_para_xlsx(base / "xml", "notas_fiscais.xlsx", registro, quantidade, base);
    const auto fim = std::chrono::steady_clock::now();
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    if (!resultado) return 3;
    const double cpu_ms =
        (uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1e3 + (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e3;
    std::printf("%.1f %.1f %ld %zu\n", std::chrono::duration<double, std::milli>(fim - inicio).count(), cpu_ms,
                uso.ru_maxrss, linhas);
    return 0;
}

struct Medida {
    double ms = 0;      // relógio de parede da chamada
    double cpu_ms = 0;  // CPU (usuário + sistema) do processo inteiro de medição
    long kb = 0;
};

Medida medir_em_processo_novo(const fs::path& base, int quantidade, bool so_leitura = false) {
    const std::string comando = "\"" + fs::read_symlink("/proc/self/exe").string() +
                                (so_leitura ? "\" --medir-pasta \"" : "\" --medir \"") + base.string() + "\" " +
                                std::to_string(quantidade);
    FILE* processo = popen(comando.c_str(), "r");
    Medida m;
    std::size_t linhas = 0;
    if (processo == nullptr || std::fscanf(processo, "%lf %lf %ld %zu", &m.ms, &m.cpu_ms, &m.kb, &linhas) != 4) {
        std::cerr << "a medição falhou: " << comando << "\n";
        std::exit(2);
    }
    pclose(processo);
    return m;
}

double cpu_ms_de(const rusage& uso) {
    return (uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1e3 + (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e3;
}

// A pilha Python sobre a mesma pasta (os XML ficam: ela não apaga nada). Tempo de parede e CPU (dos processos
// filhos) em ms; ms < 0 quando falhou.
Medida medir_python(const fs::path& base) {
    const std::string comando = "\"" QUORVEX_BENCH_PYTHON "\" \"" QUORVEX_CONVERSAO_PYTHON "\" \"" +
                                (base / "xml").string() + "\" \"" + (base / "python.xlsx").string() + "\" 2>/dev/null";
    rusage antes{}, depois{};
    getrusage(RUSAGE_CHILDREN, &antes);
    const auto inicio = std::chrono::steady_clock::now();
    const int codigo = std::system(comando.c_str());
    const auto fim = std::chrono::steady_clock::now();
    getrusage(RUSAGE_CHILDREN, &depois);
    Medida m;
    m.ms = codigo != 0 ? -1.0 : std::chrono::duration<double, std::milli>(fim - inicio).count();
    m.cpu_ms = cpu_ms_de(depois) - cpu_ms_de(antes);
    m.kb = depois.ru_maxrss;
    return m;
}

bool tem_programa(const char* nome) {
    return std::system((std::string("command -v ") + nome + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--medir") return medir(args[1], std::stoi(args[2]), false);
    if (args.size() == 3 && args[0] == "--medir-pasta") return medir(args[1], std::stoi(args[2]), true);
    if (args.size() == 3 && args[0] == "--preparar") {  // para perfilar a conversão sozinha
        preparar_pasta(fs::path(args[1]) / "xml", std::stoi(args[2]), 42);
        return 0;
    }

    int repeticoes = 3;
    fs::path manter;
    fs::path pasta_raiz = fs::temp_directory_path();
    std::vector<int> tamanhos;
    bool com_python = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--sem-python")
            com_python = false;
        else if (args[i] == "--repeticoes" && i + 1 < args.size())
            repeticoes = std::stoi(args[++i]);
        else if (args[i] == "--manter" && i + 1 < args.size())
            manter = args[++i];
        else if (args[i] == "--pasta" && i + 1 < args.size())
            pasta_raiz = args[++i];
        else
            tamanhos.push_back(std::stoi(args[i]));
    }
    if (tamanhos.empty()) tamanhos = {10000, 20000};

    std::random_device rd;
    const fs::path raiz = pasta_raiz / ("quorvex-bench-" + std::to_string(rd()));
    std::printf("pasta das notas: %s\n", raiz.string().c_str());
    std::vector<double> medianas;
    std::vector<Medida> python;
    std::vector<Medida> so_leitura;  // a pasta da pessoa: sem apagar os XML
    double cpu_minimo_primeiro = 0.0;
    for (int n : tamanhos) {
        std::vector<Medida> medidas;
        for (int r = 0; r < repeticoes; ++r) {
            const fs::path base = raiz / (std::to_string(n) + "-" + std::to_string(r));
            preparar_pasta(base / "xml", n, 42);
            sync();  // as notas recém-gravadas vão ao disco antes de medir, para nenhum lado pagar por elas
            if (com_python && n == tamanhos.front()) {
                python.push_back(medir_python(base));
                so_leitura.push_back(medir_em_processo_novo(base, n, true));
            }
            medidas.push_back(medir_em_processo_novo(base, n));
            if (!manter.empty() && r == repeticoes - 1) {
                fs::create_directories(manter);
                fs::copy_file(base / "notas_fiscais.xlsx", manter / ("notas_fiscais_" + std::to_string(n) + ".xlsx"),
                              fs::copy_options::overwrite_existing);
            }
            fs::remove_all(base);
        }
        std::sort(medidas.begin(), medidas.end(), [](const Medida& a, const Medida& b) { return a.ms < b.ms; });
        const Medida& mediana = medidas[medidas.size() / 2];
        long pico = 0;
        for (const auto& m : medidas) pico = std::max(pico, m.kb);
        medianas.push_back(mediana.ms);
        double cpu_minimo = medidas.front().cpu_ms;
        for (const auto& m : medidas) cpu_minimo = std::min(cpu_minimo, m.cpu_ms);
        if (n == tamanhos.front()) cpu_minimo_primeiro = cpu_minimo;
        std::printf(
            "%6d notas: mediana %8.1f ms (mínimo %8.1f ms, máximo %8.1f ms, %d execuções), CPU mínima %8.1f ms, "
            "pico %.1f MB\n",
            n, mediana.ms, medidas.front().ms, medidas.back().ms, repeticoes, cpu_minimo, pico / 1024.0);
    }
    if (!python.empty()) {
        std::sort(python.begin(), python.end(), [](const Medida& a, const Medida& b) { return a.ms < b.ms; });
        const Medida& p = python[python.size() / 2];
        double cpu_python = python.front().cpu_ms;
        for (const auto& m : python) cpu_python = std::min(cpu_python, m.cpu_ms);
        if (python.front().ms < 0)
            std::printf("pilha Python: falhou (python3-pandas e python3-openpyxl instalados?)\n");
        else
            std::printf(
                "pilha Python (ElementTree + pandas + openpyxl), %d notas: mediana %.1f ms, CPU mínima %.1f ms, "
                "pico %.1f MB\nrazão Python/Quorvex: %.1fx no relógio (medianas), %.1fx na CPU (mínimas)\n",
                tamanhos.front(), p.ms, cpu_python, p.kb / 1024.0, p.ms / medianas.front(),
                cpu_python / cpu_minimo_primeiro);
        if (!so_leitura.empty() && python.front().ms >= 0) {
            std::sort(so_leitura.begin(), so_leitura.end(),
                      [](const Medida& a, const Medida& b) { return a.ms < b.ms; });
            double cpu = so_leitura.front().cpu_ms;
            for (const auto& m : so_leitura) cpu = std::min(cpu, m.cpu_ms);
            const Medida& q = so_leitura[so_leitura.size() / 2];
            std::printf(
                "mesmo trabalho da pilha Python (ler e gravar, sem apagar: converter_pasta_do_usuario): "
                "mediana %.1f ms, CPU mínima %.1f ms, pico %.1f MB; razão %.1fx no relógio, %.1fx na CPU\n",
                q.ms, cpu, q.kb / 1024.0, p.ms / q.ms, cpu_python / cpu);
        }
    }
    if (medianas.size() >= 2)
        std::printf("razão %d/%d notas: %.2f\n", tamanhos[1], tamanhos[0], medianas[1] / medianas[0]);
    if (!tem_programa("libreoffice") && !tem_programa("soffice"))
        std::printf("LibreOffice não instalado: abertura da planilha não verificada.\n");
    fs::remove_all(raiz);
    return 0;
}
