// As maneiras de uma gravação falhar (disco cheio, disco somente leitura, limite de tamanho de arquivo), para as
// duas gravações sobre o que a pessoa já tem (a anotação do XML baixado e a planilha): a falha chega em pt-BR, com o
// motivo, o que existia fica intacto, não sobra temporário e nada em inglês vai para o stderr. Roda como root (a CI):
// cada caso usa um tmpfs pequeno num espaço de montagem só do processo filho, que as permissões de root não
// contornam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conversion/converter_xml_para_xlsx.h"
#include "conversion/status_annotation.h"
#include "tests/support/registro_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/erros.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using teste::PastaTemporaria;
using teste::RegistroTeste;

const fs::path FIXTURES = QUORVEX_FIXTURES;

enum class Modo { disco_cheio, somente_leitura, limite_de_tamanho };

struct Caso {
    const char* nome;
    Modo modo;
    bool planilha;       // a gravação da planilha; senão a anotação do XML
    const char* motivo;  // o que a mensagem diz
};

// O que o filho conta ao pai, num arquivo fora do tmpfs.
struct Relato {
    int codigo = -1;
    std::string mensagem, stderr_do_filho;
};

// Preenche o disco até sobrar pouco: um arquivo de enchimento que cresce até o ENOSPC, depois encolhido.
void encher(const fs::path& pasta, std::size_t deixar_livre) {
    const fs::path enchimento = pasta / "enchimento.bin";
    {
        std::ofstream f(enchimento, std::ios::binary);
        const std::string bloco(4096, 'x');
        while (f.write(bloco.data(), static_cast<std::streamsize>(bloco.size()))) f.flush();
    }
    std::error_code ec;
    const auto tamanho = fs::file_size(enchimento, ec);
    fs::resize_file(enchimento, tamanho > deixar_livre ? tamanho - deixar_livre : 0, ec);
}

// No filho: monta o tmpfs em ponto (num espaço de montagem próprio), prepara, aplica o modo e grava.
int no_filho(const Caso& caso, const fs::path& ponto, const fs::path& xmls, const fs::path& relato) {
    if (unshare(CLONE_NEWNS | (geteuid() == 0 ? 0 : CLONE_NEWUSER)) != 0) return 90;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 91;
    if (mount("tmpfs", ponto.c_str(), "tmpfs", 0, "size=256k") != 0) return 92;

    const fs::path nota = ponto / "nota.xml";
    fs::copy_file(FIXTURES / "nfse_nacional.xml", nota);
    gravar_arquivo(ponto / "notas_fiscais.xlsx", "planilha anterior");
    switch (caso.modo) {
        case Modo::disco_cheio:
            encher(ponto, 512);
            break;
        case Modo::somente_leitura:
            if (mount(nullptr, ponto.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 93;
            break;
        case Modo::limite_de_tamanho: {
            // O original cabe, o anotado (maior) e a planilha não; o sinal vira erro de escrita.
            signal(SIGXFSZ, SIG_IGN);
            const auto limite = static_cast<rlim_t>(fs::file_size(nota) + 16);
            const rlimit r{limite, limite};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 94;
            break;
        }
    }

    // O stderr do filho vai para um arquivo que o pai lê.
    const int err = open((relato.string() + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) return 95;
    std::string mensagem;
    bool falhou = false;
    RegistroTeste registro;
    if (caso.planilha) {
        try {
            converter_xmls_para_xlsx(xmls, "notas_fiscais.xlsx", registro, 2, ponto);
        } catch (const ErroQuorvex& e) {
            falhou = true;
            mensagem = e.what();
        }
    } else {
        falhou = !adicionar_situacao_xml(nota, "NFS-e Gerada", "01/2025", registro);
        for (const auto& l : registro.linhas_console) mensagem += l;
    }
    std::fflush(stderr);
    // O que existia fica como estava, e nada de temporário.
    std::string restos;
    for (const auto& e : fs::directory_iterator(ponto)) {
        const std::string n = e.path().filename().string();
        if (n != "nota.xml" && n != "notas_fiscais.xlsx" && n != "enchimento.bin") restos += n + " ";
    }
    const bool intactos = ler_arquivo(nota) == ler_arquivo(FIXTURES / "nfse_nacional.xml") &&
                          ler_arquivo(ponto / "notas_fiscais.xlsx") == "planilha anterior";
    std::ofstream(relato) << mensagem << (restos.empty() ? "" : " | restos: " + restos)
                          << (intactos ? "" : " | original alterado");
    if (!falhou) return 1;
    if (!restos.empty() || !intactos) return 2;
    return 0;
}

Relato rodar(const Caso& caso) {
    PastaTemporaria tmp;
    const fs::path ponto = tmp.caminho() / "disco", xmls = tmp.caminho() / "xml", relato = tmp.caminho() / "relato";
    fs::create_directories(ponto);
    fs::create_directories(xmls);
    fs::copy_file(FIXTURES / "nfse_nacional.xml", xmls / "a.xml");
    fs::copy_file(FIXTURES / "nfse_nacional.xml", xmls / "b.xml");
    std::fflush(nullptr);
    const pid_t filho = fork();
    if (filho == 0) _exit(no_filho(caso, ponto, xmls, relato));
    Relato r;
    int estado = 0;
    if (filho < 0 || waitpid(filho, &estado, 0) != filho || !WIFEXITED(estado)) return r;
    r.codigo = WEXITSTATUS(estado);
    std::error_code ec;
    if (fs::exists(relato, ec)) r.mensagem = ler_arquivo(relato);
    if (fs::exists(relato.string() + ".stderr", ec)) r.stderr_do_filho = ler_arquivo(relato.string() + ".stderr");
    // Nenhuma nota pode ter sido apagada pela falha da planilha.
    if (!fs::exists(xmls / "a.xml") || !fs::exists(xmls / "b.xml")) r.codigo = 3;
    return r;
}

TEST(FalhasDeGravacao, ChegamEmPortuguesSemTocarNoQueExistia) {
    const Caso casos[] = {
        {"planilha, disco cheio", Modo::disco_cheio, true, "sem espaço em disco"},
        {"planilha, somente leitura", Modo::somente_leitura, true, "somente leitura"},
        {"planilha, limite de tamanho", Modo::limite_de_tamanho, true, "arquivo grande demais"},
        {"anotação, disco cheio", Modo::disco_cheio, false, "sem espaço em disco"},
        {"anotação, somente leitura", Modo::somente_leitura, false, "somente leitura"},
        {"anotação, limite de tamanho", Modo::limite_de_tamanho, false, "arquivo grande demais"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const Relato r = rodar(caso);
        ASSERT_LT(r.codigo, 90) << "o filho não montou o disco de teste (código " << r.codigo << ")";
        EXPECT_EQ(r.codigo, 0) << "1: não falhou; 2: sobrou temporário ou o original mudou; 3: XML apagado — "
                               << r.mensagem;
        EXPECT_NE(r.mensagem.find(caso.motivo), std::string::npos) << r.mensagem;
        for (const char* ingles : {"Zip", "ZIP_", "error", "Error"})
            EXPECT_EQ(r.mensagem.find(ingles), std::string::npos) << r.mensagem;
        EXPECT_EQ(r.stderr_do_filho, "") << "a biblioteca escreveu no stderr";
    }
}

}  // namespace
}  // namespace quorvex
