// Processo do chromedriver: localização, porta livre, início, registro global e encerramento garantido.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "automation/webdriver/webdriver.h"
#include "interno/webdriver_interno.h"
#include "workfolder/erros.h"
#include "workfolder/path_helper.h"
#include "workfolder/textos_workfolder.h"

#ifdef _WIN32
// winsock2 antes de windows.h: sem isso, windows.h puxa o winsock 1 (o CMake também define WIN32_LEAN_AND_MEAN).
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#endif

namespace fs = std::filesystem;

namespace quorvex::webdriver {

namespace {

// Registro dos drivers vivos: vetor fixo de atômicos, sem alocação nem trava, para poder ser varrido de um
// tratador de saída. Cada posição guarda o grupo (POSIX) ou o Job (Windows); quem zera a posição é quem encerra.
constexpr std::size_t MAX_REGISTRO = 64;
std::array<std::atomic<std::intptr_t>, MAX_REGISTRO> registro{};

void registrar(std::intptr_t valor) noexcept {
    for (auto& posicao : registro) {
        std::intptr_t vazio = 0;
        if (posicao.compare_exchange_strong(vazio, valor)) return;
    }
    // Registro cheio: o destrutor ainda encerra o processo.
}

// true quando esta chamada tirou o valor do registro (e, portanto, cabe a ela encerrar).
bool retirar(std::intptr_t valor) noexcept {
    for (auto& posicao : registro) {
        std::intptr_t esperado = valor;
        if (posicao.compare_exchange_strong(esperado, 0)) return true;
    }
    return false;
}

}  // namespace

#ifdef _WIN32
bool Descritor::valido() const noexcept {
    return valor_ != nullptr && valor_ != INVALID_HANDLE_VALUE;
}
void Descritor::fechar() noexcept {
    if (valido()) CloseHandle(static_cast<HANDLE>(valor_));
    valor_ = VAZIO;
}
#else
bool Descritor::valido() const noexcept {
    return valor_ >= 0;
}
void Descritor::fechar() noexcept {
    if (valido()) ::close(valor_);
    valor_ = VAZIO;
}
#endif

bool executavel_valido(const fs::path& caminho) {
    std::error_code erro;
    if (!fs::is_regular_file(caminho, erro)) return false;
#ifdef _WIN32
    return true;
#else
    return ::access(caminho.c_str(), X_OK) == 0;
#endif
}

std::vector<fs::path> pastas_do_path() {
#ifdef _WIN32
    const wchar_t* path = _wgetenv(L"PATH");
    const std::wstring lista = path ? path : L"";
    const wchar_t separador = L';';
#else
    const char* path = std::getenv("PATH");
    const std::string lista = path ? path : "";
    const char separador = ':';
#endif
    std::vector<fs::path> pastas;
    std::size_t inicio = 0;
    while (inicio <= lista.size()) {
        std::size_t fim = lista.find(separador, inicio);
        if (fim == lista.npos) fim = lista.size();
        if (fim > inicio) pastas.emplace_back(lista.substr(inicio, fim - inicio));
        inicio = fim + 1;
    }
    return pastas;
}

fs::path localizar_chromedriver(const std::optional<fs::path>& indicado) {
    if (indicado) {
        if (executavel_valido(*indicado)) return *indicado;
        throw ErroWebDriver("iniciar o chromedriver", 0, "chromedriver não encontrado",
                            "o arquivo indicado não existe ou não é executável: " + texto_utf8(*indicado));
    }
    try {
        const fs::path ao_lado = get_base_dir() / NOME_CHROMEDRIVER;
        if (executavel_valido(ao_lado)) return ao_lado;
    } catch (const std::exception&) {
        // sem a pasta do programa, resta o PATH
    }
    for (const fs::path& pasta : pastas_do_path()) {
        const fs::path candidato = pasta / NOME_CHROMEDRIVER;
        if (executavel_valido(candidato)) return candidato;
    }
    throw ErroWebDriver("iniciar o chromedriver", 0, "chromedriver não encontrado",
                        std::string(NOME_CHROMEDRIVER) + " não está na pasta do programa nem no PATH");
}

namespace {

#ifdef _WIN32
using SocketNativo = SOCKET;
using TamanhoEndereco = int;
constexpr SocketNativo SOCKET_INVALIDO = INVALID_SOCKET;
constexpr int TIPO_SOCKET = SOCK_STREAM;
bool sockets_prontos() {
    static const bool iniciado = [] {
        WSADATA dados;
        return WSAStartup(MAKEWORD(2, 2), &dados) == 0;
    }();
    return iniciado;
}
void fechar_socket(SocketNativo s) {
    ::closesocket(s);
}
#else
using SocketNativo = int;
using TamanhoEndereco = socklen_t;
constexpr SocketNativo SOCKET_INVALIDO = -1;
constexpr int TIPO_SOCKET = SOCK_STREAM | SOCK_CLOEXEC;
bool sockets_prontos() {
    return true;
}
void fechar_socket(SocketNativo s) {
    ::close(s);
}
#endif

}  // namespace

int porta_livre_loopback() {
    if (!sockets_prontos()) throw ErroQuorvex("Winsock indisponível");
    const SocketNativo s = ::socket(AF_INET, TIPO_SOCKET, IPPROTO_TCP);
    if (s == SOCKET_INVALIDO) throw ErroQuorvex("não foi possível abrir um socket para achar uma porta livre");
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = 0;
    TamanhoEndereco tamanho = sizeof(endereco);
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof(endereco)) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&endereco), &tamanho) == 0;
    fechar_socket(s);
    if (!ok) throw ErroQuorvex("não foi possível achar uma porta livre em 127.0.0.1");
    return ntohs(endereco.sin_port);
}

#ifdef _WIN32

Sessao::Processo::Processo(const fs::path& executavel, int porta_) : porta(porta_) {
    Descritor job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valido()) throw ErroWebDriver("iniciar o chromedriver", 0, "falha ao criar o Job Object", "");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    // Fechar o último handle do Job (inclusive quando o programa morre) mata o driver e o Chrome.
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limites, sizeof(limites));

    SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Descritor nulo(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &herdavel, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdInput = inicio.hStdOutput = inicio.hStdError = nulo.get();
    std::wstring linha = L"\"" + executavel.wstring() + L"\" --port=" + std::to_wstring(porta);
    PROCESS_INFORMATION info{};
    const BOOL criado = CreateProcessW(executavel.c_str(), linha.data(), nullptr, nullptr, TRUE,
                                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &inicio, &info);
    const DWORD erro = GetLastError();
    if (!criado) {
        throw ErroWebDriver("iniciar o chromedriver", 0, "falha ao criar o processo",
                            "CreateProcessW falhou com o código " + std::to_string(erro));
    }
    Descritor processo(info.hProcess);
    const Descritor thread(info.hThread);
    AssignProcessToJobObject(job.get(), processo.get());
    ResumeThread(thread.get());
    job_ = std::move(job);
    processo_ = std::move(processo);
    registrar(reinterpret_cast<std::intptr_t>(job_.get()));
}

Sessao::Processo::~Processo() {
    encerrar();
}

bool Sessao::Processo::vivo() {
    return !encerrado_ && WaitForSingleObject(processo_.get(), 0) == WAIT_TIMEOUT;
}

void Sessao::Processo::encerrar() noexcept {
    if (encerrado_) return;
    encerrado_ = true;
    if (retirar(reinterpret_cast<std::intptr_t>(job_.get()))) TerminateJobObject(job_.get(), 1);
    WaitForSingleObject(processo_.get(), 5000);
    processo_.fechar();
    job_.fechar();  // KILL_ON_JOB_CLOSE cobre o que restar
}

std::string Sessao::Processo::saida() const {
    return "";
}

void encerrar_processos_ativos() noexcept {
    for (auto& posicao : registro) {
        const std::intptr_t job = posicao.exchange(0);
        if (job != 0) TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
    }
}

#else  // POSIX

namespace {

constexpr auto CARENCIA = std::chrono::milliseconds(3000);  // entre SIGTERM e SIGKILL, do lado do dono

// Dorme sem depender de nada que não seja seguro num tratador de sinal.
void cochilar_ms(long ms) noexcept {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

// true quando o guardião já terminou (colhido agora ou por outro).
bool colhido(long pid) noexcept {
    int estado = 0;
    const pid_t r = waitpid(static_cast<pid_t>(pid), &estado, WNOHANG);
    return r == pid || (r == -1 && errno == ECHILD);
}

// Espera o driver terminar ou o dono sumir (cano de vida, no descritor 3, fechado ou com dados).
void vigiar(pid_t driver) noexcept {
    for (;;) {
        pollfd vida{3, POLLIN, 0};
        const int r = poll(&vida, 1, 50);
        bool driver_saiu = false;
        int estado = 0;
        pid_t filho;
        while ((filho = waitpid(-1, &estado, WNOHANG)) > 0) {
            if (filho == driver) driver_saiu = true;
        }
        if (r > 0 || driver_saiu) return;
    }
}

// SIGTERM ao grupo, até 2 s para todos saírem por conta própria, depois SIGKILL (que leva o próprio guardião).
[[noreturn]] void derrubar_grupo() noexcept {
    kill(0, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        int estado = 0;
        pid_t filho;
        while ((filho = waitpid(-1, &estado, WNOHANG)) > 0) {
        }
        if (filho == -1 && errno == ECHILD) _exit(0);
        cochilar_ms(50);
    }
    kill(0, SIGKILL);
    _exit(1);
}

// Corpo do guardião, no filho do fork: só chamadas seguras após fork (nada de malloc, locks ou exceções).
// Ele cria um grupo de processos próprio, inicia o chromedriver nesse grupo e o vigia. Quando o driver termina ou o
// dono some (cano de vida fechado, inclusive por morte abrupta), derruba o grupo inteiro: driver, Chromium e filhos.
[[noreturn]] void guardiao(const char* caminho, char* const argv[], int fd_vida, int fd_saida, int fd_max) noexcept {
    setpgid(0, 0);
#ifdef __linux__
    // Órfãos do Chromium passam a ser filhos do guardião, que os colhe e sabe quando acabaram.
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) sigaction(s, &padrao, nullptr);
    }
    sigset_t vazio;
    sigemptyset(&vazio);
    sigprocmask(SIG_SETMASK, &vazio, nullptr);

    // Tira os descritores do caminho de 0..3 antes de montar a entrada, a saída e o cano nessas posições.
    fd_vida = fcntl(fd_vida, F_DUPFD, 10);
    fd_saida = fcntl(fd_saida, F_DUPFD, 10);
    const int nulo = open("/dev/null", O_RDONLY);
    if (nulo >= 0) dup2(nulo, 0);
    dup2(fd_saida, 1);
    dup2(fd_saida, 2);
    dup2(fd_vida, 3);
#if defined(__linux__) && defined(SYS_close_range)
    if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
#endif
        for (int fd = 4; fd < fd_max; ++fd) close(fd);

    const pid_t driver = fork();
    if (driver == 0) {
        close(3);
        execv(caminho, argv);
        static const char aviso[] = "exec do chromedriver falhou\n";
        (void)!write(2, aviso, sizeof(aviso) - 1);
        _exit(127);
    }
    if (driver < 0) _exit(126);

    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignorar, nullptr);  // o guardião sobrevive ao SIGTERM do grupo para terminar o serviço
    sigaction(SIGHUP, &ignorar, nullptr);

    vigiar(driver);
    derrubar_grupo();
}

// A falha do sistema ao preparar o chromedriver, com o motivo em pt-BR.
ErroWebDriver erro_ao_iniciar(const char* o_que) {
    const int erro = errno;
    return ErroWebDriver("iniciar o chromedriver", 0, "falha do sistema",
                         std::string("não foi possível ") + o_que + ": " +
                             texto_sistema::erro(std::error_code(erro, std::generic_category())));
}

}  // namespace

Sessao::Processo::Processo(const fs::path& executavel, int porta_) : porta(porta_) {
    // Tudo o que o filho usa é preparado antes do fork.
    const std::string caminho = executavel.string();
    const std::string arg_porta = "--port=" + std::to_string(porta);
    std::vector<char*> argv{const_cast<char*>(caminho.c_str()), const_cast<char*>(arg_porta.c_str()), nullptr};

    char modelo[] = "/tmp/quorvex-chromedriver-XXXXXX";
    Descritor saida(mkostemp(modelo, O_CLOEXEC));
    if (!saida.valido()) throw erro_ao_iniciar("criar o arquivo de saída do chromedriver");
    ::unlink(modelo);  // arquivo anônimo: some sozinho

    int cano[2];
    if (pipe2(cano, O_CLOEXEC) != 0) throw erro_ao_iniciar("criar o cano de vida do chromedriver");
    Descritor leitura_vida(cano[0]);
    Descritor escrita_vida(cano[1]);
    rlimit limite{};
    int fd_max = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY)
        fd_max = static_cast<int>(std::min<rlim_t>(limite.rlim_cur, 65536));

    const pid_t pid = fork();
    if (pid < 0) throw erro_ao_iniciar("criar o processo do chromedriver");
    if (pid == 0) guardiao(caminho.c_str(), argv.data(), leitura_vida.get(), saida.get(), fd_max);

    fd_saida_ = std::move(saida);
    fd_vida_ = std::move(escrita_vida);
    pid_ = pid;
    // O filho cria o próprio grupo; repetir daqui fecha a corrida com um kill(-pid) logo em seguida.
    setpgid(pid, pid);
    registrar(pid_);
}

Sessao::Processo::~Processo() {
    encerrar();
}

bool Sessao::Processo::vivo() {
    if (encerrado_) return false;
    siginfo_t info{};
    // WNOWAIT: só olha; colher agora liberaria o pid ainda registrado.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
        return true;
    encerrar();
    return false;
}

void Sessao::Processo::encerrar() noexcept {
    if (encerrado_) return;
    encerrado_ = true;
    const bool meu = retirar(pid_);
    if (meu) kill(-static_cast<pid_t>(pid_), SIGTERM);
    fd_vida_.fechar();
    const auto limite = std::chrono::steady_clock::now() + CARENCIA;
    while (!colhido(pid_)) {
        if (std::chrono::steady_clock::now() >= limite) {
            if (meu) kill(-static_cast<pid_t>(pid_), SIGKILL);
            int estado = 0;
            waitpid(static_cast<pid_t>(pid_), &estado, 0);
            break;
        }
        cochilar_ms(10);
    }
}

std::string Sessao::Processo::saida() const {
    if (!fd_saida_.valido()) return "";
    const off_t fim = ::lseek(fd_saida_.get(), 0, SEEK_END);
    if (fim <= 0) return "";
    const off_t inicio = fim > 2000 ? fim - 2000 : 0;
    std::string texto(static_cast<std::size_t>(fim - inicio), '\0');
    const ssize_t lidos = ::pread(fd_saida_.get(), texto.data(), texto.size(), inicio);
    texto.resize(lidos > 0 ? static_cast<std::size_t>(lidos) : 0);
    return uma_linha(texto);
}

void encerrar_processos_ativos() noexcept {
    std::array<long, MAX_REGISTRO> alvos{};
    std::size_t quantos = 0;
    for (auto& posicao : registro) {
        const std::intptr_t grupo = posicao.exchange(0);
        if (grupo == 0) continue;
        kill(-static_cast<pid_t>(grupo), SIGTERM);
        alvos[quantos++] = static_cast<long>(grupo);
    }
    // Carência curta: o guardião derruba o grupo ao ver o driver sair; o que sobrar leva SIGKILL.
    for (int i = 0; i < 100 && quantos > 0; ++i) {
        bool todos = true;
        for (std::size_t k = 0; k < quantos; ++k) {
            if (alvos[k] != 0 && colhido(alvos[k])) alvos[k] = 0;
            if (alvos[k] != 0) todos = false;
        }
        if (todos) return;
        cochilar_ms(20);
    }
    for (std::size_t k = 0; k < quantos; ++k) {
        if (alvos[k] == 0) continue;
        kill(-static_cast<pid_t>(alvos[k]), SIGKILL);
        int estado = 0;
        waitpid(static_cast<pid_t>(alvos[k]), &estado, 0);
    }
}

#endif

}  // namespace quorvex::webdriver
