#include "api/trava_pasta.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "workfolder/path_helper.h"
#include "workfolder/textos_workfolder.h"

namespace quorvex::api {

namespace {

std::string mensagem_em_uso(const std::filesystem::path& pasta) {
    return "Outra execução do Quorvex já está usando a pasta " + texto_utf8(pasta) +
           ". Espere ela terminar e rode de novo.";
}

}  // namespace

#ifdef _WIN32
TravaDaPasta::TravaDaPasta(const std::filesystem::path& pasta) {
    // Sem compartilhamento: a segunda abertura falha enquanto esta existir; o arquivo some ao fechar.
    HANDLE h = CreateFileW((pasta / NOME_TRAVA).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) throw ErroPastaEmUso(mensagem_em_uso(pasta));
        throw ErroQuorvex("Não foi possível criar " + texto_utf8(pasta / NOME_TRAVA) + ".");
    }
    arquivo_ = h;
}

TravaDaPasta::~TravaDaPasta() {
    if (arquivo_ != nullptr) CloseHandle(static_cast<HANDLE>(arquivo_));
}
#else
TravaDaPasta::TravaDaPasta(const std::filesystem::path& pasta) {
    arquivo_ = ::open((pasta / NOME_TRAVA).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (arquivo_ < 0)
        throw ErroQuorvex("Não foi possível criar " + texto_utf8(pasta / NOME_TRAVA) + ": " +
                          texto_sistema::erro(std::error_code(errno, std::generic_category())));
    if (::flock(arquivo_, LOCK_EX | LOCK_NB) != 0) {
        const int erro = errno;
        ::close(arquivo_);
        arquivo_ = -1;
        if (erro == EWOULDBLOCK) throw ErroPastaEmUso(mensagem_em_uso(pasta));
        throw ErroQuorvex("Não foi possível travar " + texto_utf8(pasta / NOME_TRAVA) + ": " +
                          texto_sistema::erro(std::error_code(erro, std::generic_category())));
    }
}

TravaDaPasta::~TravaDaPasta() {
    if (arquivo_ >= 0) ::close(arquivo_);
}
#endif

}  // namespace quorvex::api
