// API Nacional simulada como programa, para testar a ferramenta de linha de comando à mão.
// Uso: api_simulada --pasta DIR [--porta N] [--emitidas N] [--recebidas N] [--latencia-ms N]
// Grava em DIR: ac.pem (a AC de teste), empresa.pfx e senha.txt. Ctrl+C encerra.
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
    std::cerr << "Uso: api_simulada --pasta DIR [--porta N] [--emitidas N] [--recebidas N] [--latencia-ms N]\n";
    return 2;
}

void gravar(const std::filesystem::path& caminho, const std::string& conteudo) {
    std::ofstream f(caminho, std::ios::binary);
    f << conteudo;
    if (!f) throw std::runtime_error("não foi possível gravar " + caminho.string());
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path pasta;
    long porta = 0, emitidas = 120, recebidas = 40, latencia = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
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
    if (argc % 2 == 0 || pasta.empty()) return uso();

    std::signal(SIGINT, ao_receber_sinal);
    std::signal(SIGTERM, ao_receber_sinal);
    try {
        std::filesystem::create_directories(pasta);
        const auto material = quorvex::teste::gerar_material_tls(quorvex::teste::CNPJ_NOSSA_EMPRESA);
        gravar(pasta / "ac.pem", material.ac.certificado_pem());
        gravar(pasta / "empresa.pfx", material.pfx);
        gravar(pasta / "senha.txt", material.senha + "\n");
        quorvex::teste::CenarioApi cenario;
        cenario.documentos =
            quorvex::teste::gerar_movimento(static_cast<int>(emitidas), static_cast<int>(recebidas)).documentos;
        cenario.latencia_ms = static_cast<int>(latencia);
        quorvex::teste::ApiSimulada api(cenario, material, static_cast<int>(porta));
        std::cout << api.url_base() << "\n"
                  << "quorvex_cli --fonte api --api " << api.url_base() << " --ca-api " << (pasta / "ac.pem").string()
                  << " --certificado " << (pasta / "empresa.pfx").string() << " --senha-arquivo "
                  << (pasta / "senha.txt").string() << " --tipo emitidas --inicio 01/01/2025 --fim 31/03/2025\n"
                  << "Ctrl+C encerra." << std::endl;
        while (!sinal_recebido) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
