#include "conversion/erros_xlsx.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "workfolder/textos_workfolder.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvex {

std::string descrever_erro_xlsx(lxw_error erro, int erro_do_sistema) {
    // Nas falhas de arquivo, o errno diz mais do que o código da biblioteca (o disco cheio vira "sem espaço em
    // disco"); nas outras ele pode ser de uma chamada anterior e não conta.
    const bool de_arquivo = erro == LXW_ERROR_CREATING_XLSX_FILE || erro == LXW_ERROR_CREATING_TMPFILE ||
                            erro == LXW_ERROR_READING_TMPFILE || erro == LXW_ERROR_ZIP_FILE_OPERATION ||
                            erro == LXW_ERROR_ZIP_FILE_ADD || erro == LXW_ERROR_ZIP_CLOSE;
    if (de_arquivo && erro_do_sistema != 0)
        return texto_sistema::erro(std::error_code(erro_do_sistema, std::generic_category()));
    switch (erro) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return "memória insuficiente";
        case LXW_ERROR_CREATING_XLSX_FILE:
            return "não foi possível criar o arquivo";
        case LXW_ERROR_CREATING_TMPFILE:
            return "não foi possível criar um arquivo temporário";
        case LXW_ERROR_READING_TMPFILE:
            return "não foi possível ler um arquivo temporário";
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_PARAMETER_ERROR:
        case LXW_ERROR_ZIP_BAD_ZIP_FILE:
        case LXW_ERROR_ZIP_INTERNAL_ERROR:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            return "falha ao compactar o arquivo da planilha";
        default:
            return "erro " + std::to_string(static_cast<int>(erro)) + " da biblioteca de planilhas";
    }
}

namespace {

std::mutex mutex_silencio;
int silencios = 0;
int stderr_guardado = -1;

#ifdef _WIN32
int duplicar(int fd) {
    return _dup(fd);
}
int trocar(int de, int para) {
    return _dup2(de, para);
}
int fechar(int fd) {
    return _close(fd);
}
int abrir_nulo() {
    return _open("NUL", _O_WRONLY);
}
#else
int duplicar(int fd) {
    return dup(fd);
}
int trocar(int de, int para) {
    return dup2(de, para);
}
int fechar(int fd) {
    return close(fd);
}
int abrir_nulo() {
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}
#endif

}  // namespace

SilencioStderr::SilencioStderr() {
    std::lock_guard trava(mutex_silencio);
    if (silencios++ > 0) return;
    std::fflush(stderr);
    const int nulo = abrir_nulo();
    if (nulo < 0) return;
    stderr_guardado = duplicar(2);
    if (stderr_guardado >= 0) trocar(nulo, 2);
    fechar(nulo);
}

SilencioStderr::~SilencioStderr() {
    std::lock_guard trava(mutex_silencio);
    if (--silencios > 0 || stderr_guardado < 0) return;
    std::fflush(stderr);
    trocar(stderr_guardado, 2);
    fechar(stderr_guardado);
    stderr_guardado = -1;
}

}  // namespace quorvex
