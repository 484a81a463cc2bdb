#include "conversion/despejo_de_linhas.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "workfolder/erros.h"
#include "workfolder/path_helper.h"
#include "workfolder/textos_workfolder.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

std::FILE* abrir(const fs::path& caminho, bool gravar) {
#ifdef _WIN32
    return _wfopen(caminho.c_str(), gravar ? L"wb" : L"rb");
#else
    return std::fopen(caminho.c_str(), gravar ? "wbe" : "rbe");
#endif
}

bool posicionar(std::FILE* f, std::uint64_t deslocamento) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(deslocamento), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(deslocamento), SEEK_SET) == 0;
#endif
}

// o_que termina no nome do arquivo: "falha ao ler o temporário das linhas".
ErroQuorvex erro_temporario(const fs::path& caminho, const char* o_que) {
    const int erro = errno;
    return ErroQuorvex(
        std::string(o_que) + " " + texto_utf8(caminho) +
        (erro != 0 ? ": " + texto_sistema::erro(std::error_code(erro, std::generic_category())) : std::string()));
}

}  // namespace

DespejoDeLinhas::DespejoDeLinhas(fs::path arquivo, std::size_t teto) : caminho_(std::move(arquivo)), teto_(teto) {}

DespejoDeLinhas::~DespejoDeLinhas() {
    if (!arquivo_) return;
    arquivo_.reset();
    std::error_code ec;
    fs::remove(caminho_, ec);
}

void DespejoDeLinhas::acomodar(LinhaPlanilha& linha) {
    const std::size_t tamanho = linha.tamanho_;
    if (!linha.bloco_ || tamanho == 0) return;
    if (na_memoria_.fetch_add(tamanho, std::memory_order_relaxed) + tamanho <= teto_) return;
    na_memoria_.fetch_sub(tamanho, std::memory_order_relaxed);

    const std::lock_guard<std::mutex> trava(trava_);
    if (sem_disco_) return;
    if (!arquivo_) {
        arquivo_.reset(abrir(caminho_, true));
        if (!arquivo_) {
            sem_disco_ = true;
            return;
        }
        std::setvbuf(arquivo_.get(), nullptr, _IOFBF, std::size_t{1} << 20);
    }
    if (std::fwrite(linha.bloco_.get(), 1, tamanho, arquivo_.get()) != tamanho) {
        // O que já foi aceito continua valendo (concluir confere); daqui em diante, tudo fica na memória. O bloco
        // gravado pela metade ocupa o fim do arquivo e ninguém o lê.
        sem_disco_ = true;
        return;
    }
    linha.deslocamento_ = fim_;
    fim_ += tamanho;
    ++despejados_;
    linha.bloco_.reset();
}

void DespejoDeLinhas::concluir() {
    const std::lock_guard<std::mutex> trava(trava_);
    if (!arquivo_ || despejados_ == 0) return;
    errno = 0;
    if (std::fflush(arquivo_.get()) != 0 || std::ferror(arquivo_.get()))
        throw erro_temporario(caminho_, "falha ao gravar o temporário das linhas");
}

const LinhaPlanilha& AcessoLinhas::operator()(const LinhaPlanilha& linha) {
    if (!linha.no_despejo()) return linha;
    if (despejo_ == nullptr) throw ErroQuorvex("linha fora da memória sem o seu despejo");
    if (!arquivo_) {
        errno = 0;
        arquivo_.reset(abrir(despejo_->caminho(), false));
        if (!arquivo_) throw erro_temporario(despejo_->caminho(), "não foi possível abrir o temporário das linhas");
        // Cada bloco é uma leitura só, direto no destino.
        std::setvbuf(arquivo_.get(), nullptr, _IONBF, 0);
    }
    carregada_.bloco_ = std::make_unique_for_overwrite<char[]>(linha.tamanho_);
    errno = 0;
    if (!posicionar(arquivo_.get(), linha.deslocamento_) ||
        std::fread(carregada_.bloco_.get(), 1, linha.tamanho_, arquivo_.get()) != linha.tamanho_)
        throw erro_temporario(despejo_->caminho(), "falha ao ler o temporário das linhas");
    carregada_.presentes_ = linha.presentes_;
    carregada_.tamanho_ = linha.tamanho_;
    carregada_.numero_nota_ = linha.numero_nota_;
    if (!carregada_.bloco_coerente()) {
        errno = 0;
        throw erro_temporario(despejo_->caminho(), "conteúdo alterado no temporário das linhas");
    }
    return carregada_;
}

}  // namespace quorvex
