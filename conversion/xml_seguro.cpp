#include "conversion/xml_seguro.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>

#include "workfolder/textos_workfolder.h"
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Enquanto uma leitura segura está em andamento nesta thread, nenhuma entidade externa é carregada (nem arquivo,
// nem rede). Fora dela o carregador anterior continua valendo para o resto do processo.
thread_local bool leitura_segura_ativa = false;
xmlExternalEntityLoader carregador_anterior = nullptr;

xmlParserInputPtr carregador_recusa(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (leitura_segura_ativa || carregador_anterior == nullptr) return nullptr;
    return carregador_anterior(url, id, ctxt);
}

void preparar_libxml() {
    static std::once_flag uma_vez;
    std::call_once(uma_vez, [] {
        xmlInitParser();
        carregador_anterior = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(carregador_recusa);
    });
}

struct LiberaContexto {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};

class MarcaLeituraSegura {
  public:
    MarcaLeituraSegura() { leitura_segura_ativa = true; }
    ~MarcaLeituraSegura() { leitura_segura_ativa = false; }
    MarcaLeituraSegura(const MarcaLeituraSegura&) = delete;
    MarcaLeituraSegura& operator=(const MarcaLeituraSegura&) = delete;
};

std::string sem_quebra_final(std::string texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' ')) texto.pop_back();
    return texto;
}

#if LIBXML_VERSION >= 21200
void guardar_erro(void* dados, const xmlError* erro) {
#else
void guardar_erro(void* dados, xmlError* erro) {
#endif
    if (erro != nullptr && erro->message != nullptr)
        static_cast<SilencioLibxml*>(dados)->guardar(sem_quebra_final(erro->message));
}

void descartar_erro(void*, const char*, ...) {}

// Sem XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID e XML_PARSE_HUGE: nada de entidades, DTD externo
// ou limites relaxados.
int opcoes_seguras() {
    int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
#if LIBXML_VERSION >= 21300
    opcoes |= XML_PARSE_NO_XXE;
#endif
    return opcoes;
}

ErroXml erro_de_analise(xmlParserCtxt* ctxt, const SilencioLibxml& silencio) {
    const xmlError* erro = ctxt != nullptr ? xmlCtxtGetLastError(ctxt) : nullptr;
    std::string detalhe;
    if (erro && erro->message)
        detalhe = sem_quebra_final(erro->message);
    else if (!silencio.ultima_mensagem().empty())
        detalhe = silencio.ultima_mensagem();
    else
        detalhe = "documento vazio";
    if (erro && erro->message && erro->line > 0) detalhe += " (linha " + std::to_string(erro->line) + ")";
    return ErroXml("XML malformado: " + detalhe);
}

// A única entrada do libxml2 para documentos de fora: contexto de memória (detecção de codificação pelos primeiros
// bytes), opções seguras e análise completa. Com sax, os eventos vão para ele (leitura em fluxo); sem, o libxml2
// monta a árvore em ctxt->myDoc. O contexto devolve o seu manipulador original ao ser liberado.
class Analise {
  public:
    Analise(std::string_view conteudo, xmlSAXHandler* sax, void* dados) {
        preparar_libxml();
        if (conteudo.size() > static_cast<std::size_t>(INT32_MAX))
            throw ErroXml("arquivo grande demais para ser um XML");
        if (conteudo.empty()) throw ErroXml("XML malformado: documento vazio");
        ctxt_.reset(xmlCreateMemoryParserCtxt(conteudo.data(), static_cast<int>(conteudo.size())));
        if (!ctxt_) {
            if (!silencio_.ultima_mensagem().empty()) throw ErroXml("XML malformado: " + silencio_.ultima_mensagem());
            throw ErroXml("memória insuficiente para ler o XML");
        }
        if (sax != nullptr) {
            sax_original_ = ctxt_->sax;
            ctxt_->sax = sax;
            ctxt_->userData = dados;
        }
        xmlCtxtUseOptions(ctxt_.get(), opcoes_seguras());
    }
    void executar() {
        MarcaLeituraSegura marca;
        xmlParseDocument(ctxt_.get());
    }
    ~Analise() {
        if (ctxt_ && ctxt_->myDoc != nullptr) xmlFreeDoc(ctxt_->myDoc);
        if (ctxt_) ctxt_->myDoc = nullptr;
        if (ctxt_ && sax_original_ != nullptr) ctxt_->sax = sax_original_;
    }
    Analise(const Analise&) = delete;
    Analise& operator=(const Analise&) = delete;

    xmlParserCtxt* ctxt() const { return ctxt_.get(); }
    bool bem_formado() const { return ctxt_->wellFormed != 0; }
    DocumentoXml tomar_documento() { return DocumentoXml(std::exchange(ctxt_->myDoc, nullptr)); }
    ErroXml erro() const { return erro_de_analise(ctxt_.get(), silencio_); }

  private:
    SilencioLibxml silencio_;  // declarado antes do contexto: cobre também a liberação
    std::unique_ptr<xmlParserCtxt, LiberaContexto> ctxt_;
    xmlSAXHandler* sax_original_ = nullptr;
};

// Estado de uma leitura em fluxo, entregue aos callbacks do libxml2.
struct SessaoSax {
    ManipuladorXml* manipulador;
    xmlParserCtxt* ctxt;
    bool tem_doctype = false;
    std::exception_ptr excecao;
    bool viu_elemento = false;
};

// Um contexto do libxml2 por thread, reaproveitado de um documento para o outro (xmlCtxtReadMemory o zera, mas
// guarda o dicionário de nomes e as pilhas): criar e liberar um contexto por nota custava mais que ler a nota.
#ifdef _WIN32
// No MinGW (winpthreads), o destrutor de um thread_local chegou a rodar sobre a memória da thread já liberada, e
// liberava lixo. O contexto fica num espaço FLS, cujo callback recebe o próprio ponteiro ao fim da thread; sem espaço FLS,
// cada documento usa um contexto novo.
void WINAPI liberar_contexto_no_fim_da_thread(void* ctxt) {
    if (ctxt != nullptr) xmlFreeParserCtxt(static_cast<xmlParserCtxt*>(ctxt));
}

class ContextoDaThread {
  public:
    xmlParserCtxt* get() const { return static_cast<xmlParserCtxt*>(tem_espaco() ? FlsGetValue(espaco()) : avulso_); }
    void reset(xmlParserCtxt* novo = nullptr) {
        if (xmlParserCtxt* atual = get()) xmlFreeParserCtxt(atual);
        if (tem_espaco())
            FlsSetValue(espaco(), novo);
        else
            avulso_ = novo;
    }
    bool reaproveitavel() const { return tem_espaco(); }
    bool em_uso = false;

  private:
    static DWORD espaco() {
        static const DWORD indice = FlsAlloc(liberar_contexto_no_fim_da_thread);
        return indice;
    }
    static bool tem_espaco() { return espaco() != FLS_OUT_OF_INDEXES; }
    xmlParserCtxt* avulso_ = nullptr;
};
#else
class ContextoDaThread {
  public:
    xmlParserCtxt* get() const { return ctxt_.get(); }
    void reset(xmlParserCtxt* novo = nullptr) { ctxt_.reset(novo); }
    static bool reaproveitavel() { return true; }
    bool em_uso = false;

  private:
    std::unique_ptr<xmlParserCtxt, LiberaContexto> ctxt_;
};
#endif
thread_local ContextoDaThread contexto_da_thread;

// Quantos nomes o dicionário de um contexto reaproveitado pode guardar: um documento com nomes demais (hostil)
// não deixa a memória dele presa à thread.
constexpr std::size_t LIMITE_NOMES_REAPROVEITADOS = 4096;

// O contexto em uso por um documento. Depois de uma falha, ou com o dicionário grande demais, o próximo documento
// começa de um contexto novo.
class UsoDoContexto {
  public:
    explicit UsoDoContexto(ContextoDaThread& c) : c_(c) {
        if (c_.get() == nullptr) c_.reset(xmlNewParserCtxt());
        if (c_.get() == nullptr || c_.get()->sax == nullptr) {
            c_.reset();
            throw ErroXml("memória insuficiente para ler o XML");
        }
        c_.em_uso = true;
    }
    ~UsoDoContexto() {
        c_.em_uso = false;
        if (!concluido_ || !c_.reaproveitavel() ||
            xmlDictSize(c_.get()->dict) > static_cast<int>(LIMITE_NOMES_REAPROVEITADOS))
            c_.reset();
    }
    UsoDoContexto(const UsoDoContexto&) = delete;
    UsoDoContexto& operator=(const UsoDoContexto&) = delete;
    xmlParserCtxt* ctxt() const { return c_.get(); }
    void concluido() { concluido_ = true; }

  private:
    ContextoDaThread& c_;
    bool concluido_ = false;
};

// O que a leitura guardou para depois do libxml2: a exceção do manipulador e o <!DOCTYPE> recusado.
void conferir_sessao(const SessaoSax& sessao) {
    if (sessao.excecao) std::rethrow_exception(sessao.excecao);
    if (sessao.tem_doctype) throw ErroXml("XML com declaração <!DOCTYPE> não é aceito");
}

template <typename Acao>
void proteger(void* dados, Acao acao) {
    auto* sessao = static_cast<SessaoSax*>(dados);
    if (sessao->excecao) return;
    try {
        acao(*sessao);
    } catch (...) {
        sessao->excecao = std::current_exception();
        xmlStopParser(sessao->ctxt);
    }
}

void sax_inicio(void* dados, const xmlChar* nome_local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                int total_atributos, int, const xmlChar** atributos) {
    proteger(dados, [&](SessaoSax& s) {
        s.viu_elemento = true;
        s.manipulador->inicio_elemento(reinterpret_cast<const char*>(nome_local), reinterpret_cast<const char*>(uri));
        // Cinco ponteiros por atributo: nome local, prefixo, namespace, início e fim do valor.
        for (int i = 0; i < total_atributos; ++i) {
            const xmlChar* const* a = atributos + 5 * i;
            const auto* inicio = reinterpret_cast<const char*>(a[3]);
            const auto* fim = reinterpret_cast<const char*>(a[4]);
            s.manipulador->atributo(reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[2]),
                                    std::string_view(inicio, static_cast<std::size_t>(fim - inicio)));
        }
    });
}

void sax_fim(void* dados, const xmlChar*, const xmlChar*, const xmlChar*) {
    proteger(dados, [](SessaoSax& s) { s.manipulador->fim_elemento(); });
}

void sax_texto(void* dados, const xmlChar* texto, int tamanho) {
    proteger(dados, [&](SessaoSax& s) {
        s.manipulador->texto(reinterpret_cast<const char*>(texto), static_cast<std::size_t>(tamanho));
    });
}

// Qualquer <!DOCTYPE> encerra a leitura: nenhuma entidade declarada chega a ser usada.
void sax_doctype(void* dados, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* sessao = static_cast<SessaoSax*>(dados);
    sessao->tem_doctype = true;
    xmlStopParser(sessao->ctxt);
}

xmlSAXHandler manipulador_sax() {
    xmlSAXHandler manipulador;
    std::memset(&manipulador, 0, sizeof manipulador);
    manipulador.initialized = XML_SAX2_MAGIC;
    manipulador.startElementNs = sax_inicio;
    manipulador.endElementNs = sax_fim;
    manipulador.characters = sax_texto;
    manipulador.ignorableWhitespace = sax_texto;
    manipulador.cdataBlock = sax_texto;
    manipulador.internalSubset = sax_doctype;
    manipulador.externalSubset = sax_doctype;
    return manipulador;
}

[[noreturn]] void recusar_tipo(fs::file_type tipo) {
    switch (tipo) {
        case fs::file_type::directory:
            throw ErroXml("é uma pasta, não um arquivo");
        case fs::file_type::symlink:
            throw ErroXml("é um link simbólico, não um arquivo comum");
        case fs::file_type::fifo:
            throw ErroXml("é um FIFO (pipe nomeado), não um arquivo comum");
        case fs::file_type::character:
        case fs::file_type::block:
            throw ErroXml("é um dispositivo, não um arquivo comum");
        case fs::file_type::socket:
            throw ErroXml("é um socket, não um arquivo comum");
        default:
            throw ErroXml("não é um arquivo comum");
    }
}

void verificar_tamanho(std::uintmax_t tamanho) {
    if (tamanho > LIMITE_BYTES_XML)
        throw ErroXml("arquivo grande demais para uma NFS-e (" + std::to_string(tamanho) +
                      " bytes; o limite é de 50 MB)");
}

#ifndef _WIN32
fs::file_type tipo_posix(mode_t modo) {
    if (S_ISREG(modo)) return fs::file_type::regular;
    if (S_ISDIR(modo)) return fs::file_type::directory;
    if (S_ISLNK(modo)) return fs::file_type::symlink;
    if (S_ISFIFO(modo)) return fs::file_type::fifo;
    if (S_ISCHR(modo)) return fs::file_type::character;
    if (S_ISBLK(modo)) return fs::file_type::block;
    if (S_ISSOCK(modo)) return fs::file_type::socket;
    return fs::file_type::unknown;
}

class Descritor {
  public:
    explicit Descritor(int fd) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};
#endif

}  // namespace

SilencioLibxml::SilencioLibxml()
    : estruturado_anterior_(xmlStructuredError),
      contexto_estruturado_anterior_(xmlStructuredErrorContext),
      generico_anterior_(xmlGenericError),
      contexto_generico_anterior_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(this, guardar_erro);
    xmlSetGenericErrorFunc(this, descartar_erro);
}

SilencioLibxml::~SilencioLibxml() {
    xmlSetStructuredErrorFunc(contexto_estruturado_anterior_, estruturado_anterior_);
    xmlSetGenericErrorFunc(contexto_generico_anterior_, generico_anterior_);
}

DocumentoXml analisar_xml_seguro(std::string_view conteudo) {
    Analise analise(conteudo, nullptr, nullptr);
    analise.executar();
    if (!analise.bem_formado()) throw analise.erro();
    DocumentoXml doc = analise.tomar_documento();
    if (!doc) throw analise.erro();
    if (doc->intSubset != nullptr || doc->extSubset != nullptr)
        throw ErroXml("XML com declaração <!DOCTYPE> não é aceito");
    if (xmlDocGetRootElement(doc.get()) == nullptr) throw ErroXml("XML sem elemento raiz");
    return doc;
}

void percorrer_xml_seguro(std::string_view conteudo, ManipuladorXml& manipulador) {
    ContextoDaThread& reaproveitado = contexto_da_thread;
    if (reaproveitado.em_uso) {  // leitura dentro de outra leitura, na mesma thread: um contexto só dela
        xmlSAXHandler sax = manipulador_sax();
        SessaoSax sessao{&manipulador, nullptr, false, nullptr};
        Analise analise(conteudo, &sax, &sessao);
        sessao.ctxt = analise.ctxt();
        analise.executar();
        conferir_sessao(sessao);
        if (!analise.bem_formado()) throw analise.erro();
        return;
    }
    preparar_libxml();
    if (conteudo.size() > static_cast<std::size_t>(INT32_MAX)) throw ErroXml("arquivo grande demais para ser um XML");
    if (conteudo.empty()) throw ErroXml("XML malformado: documento vazio");
    SilencioLibxml silencio;
    UsoDoContexto uso(reaproveitado);
    xmlParserCtxt* ctxt = uso.ctxt();
    SessaoSax sessao{&manipulador, ctxt, false, nullptr};
    // O manipulador e os dados são postos a cada documento: as opções mexem no manipulador do contexto.
    *ctxt->sax = manipulador_sax();
    ctxt->userData = &sessao;
    {
        MarcaLeituraSegura marca;
        xmlDoc* doc = xmlCtxtReadMemory(ctxt, conteudo.data(), static_cast<int>(conteudo.size()), nullptr, nullptr,
                                        opcoes_seguras());
        if (doc != nullptr) xmlFreeDoc(doc);  // nunca acontece: o manipulador não monta árvore
    }
    conferir_sessao(sessao);
    if (!ctxt->wellFormed) throw erro_de_analise(ctxt, silencio);
    // Bem formado sem nenhum elemento: a entrada nem chegou a ser criada (falta de memória).
    if (!sessao.viu_elemento) throw ErroXml("memória insuficiente para ler o XML");
    uso.concluido();
}

// O contexto "push" do libxml2 só é criado com os primeiros bytes (a codificação se detecta por eles, como na
// leitura da memória); até lá eles esperam em "inicio".
struct LeituraXmlEmPedacos::Estado {
    xmlSAXHandler sax = manipulador_sax();
    SessaoSax sessao;
    SilencioLibxml silencio;  // declarado antes do contexto: cobre também a liberação
    std::unique_ptr<xmlParserCtxt, LiberaContexto> ctxt;
    std::string inicio;
    bool concluido = false;

    explicit Estado(ManipuladorXml& m) : sessao{&m, nullptr, false, nullptr} { preparar_libxml(); }
    ~Estado() {
        if (ctxt && ctxt->myDoc != nullptr) xmlFreeDoc(std::exchange(ctxt->myDoc, nullptr));
    }

    void conferir() {
        conferir_sessao(sessao);
        if (ctxt && !ctxt->wellFormed) throw erro_de_analise(ctxt.get(), silencio);
    }

    void criar(std::string_view primeiros) {
        ctxt.reset(
            xmlCreatePushParserCtxt(&sax, &sessao, primeiros.data(), static_cast<int>(primeiros.size()), nullptr));
        if (!ctxt) throw ErroXml("memória insuficiente para ler o XML");
        sessao.ctxt = ctxt.get();
        xmlCtxtUseOptions(ctxt.get(), opcoes_seguras());
    }

    void analisar(const char* dados, std::size_t tamanho, bool fim) {
        MarcaLeituraSegura marca;
        constexpr std::size_t MAXIMO = 1u << 30;
        do {
            const std::size_t n = std::min(tamanho, MAXIMO);
            const bool ultimo = fim && n == tamanho;
            xmlParseChunk(ctxt.get(), dados, static_cast<int>(n), ultimo ? 1 : 0);
            conferir();
            dados += n;
            tamanho -= n;
        } while (tamanho > 0);
    }
};

LeituraXmlEmPedacos::LeituraXmlEmPedacos(ManipuladorXml& manipulador)
    : estado_(std::make_unique<Estado>(manipulador)) {}

LeituraXmlEmPedacos::~LeituraXmlEmPedacos() = default;

void LeituraXmlEmPedacos::pedaco(std::string_view dados) {
    Estado& e = *estado_;
    if (e.concluido) throw ErroXml("leitura já concluída");
    if (!e.ctxt) {
        e.inicio.append(dados);
        if (e.inicio.size() < 4) return;
        e.criar(e.inicio);
        e.inicio = {};
        e.analisar(nullptr, 0, false);
        return;
    }
    e.analisar(dados.data(), dados.size(), false);
}

void LeituraXmlEmPedacos::concluir() {
    Estado& e = *estado_;
    if (e.concluido) return;
    e.concluido = true;
    if (!e.ctxt) {
        if (e.inicio.empty()) throw ErroXml("XML malformado: documento vazio");
        e.criar(e.inicio);
        e.analisar(nullptr, 0, true);
    } else {
        e.analisar(nullptr, 0, true);
    }
    e.conferir();
}

namespace {

// Lê até o fim com a função dada (que devolve 0 no fim), um byte além do tamanho informado: assim se percebe um
// arquivo que cresceu depois de conferido. Nunca passa do limite. Com curta_e_fim (arquivo comum no POSIX), uma
// leitura curta que fecha o tamanho informado já é o fim: uma chamada só por arquivo.
template <typename Ler>
std::string ler_ate_o_fim(std::uintmax_t tamanho_informado, Ler ler, bool curta_e_fim = false) {
    std::string conteudo(static_cast<std::size_t>(tamanho_informado) + 1, '\0');
    std::size_t lidos = 0;
    while (true) {
        if (lidos == conteudo.size()) {
            if (conteudo.size() > LIMITE_BYTES_XML) break;
            conteudo.resize(std::min<std::size_t>(conteudo.size() * 2, LIMITE_BYTES_XML + 1));
        }
        const std::size_t pedidos = conteudo.size() - lidos;
        const std::size_t n = ler(conteudo.data() + lidos, pedidos);
        if (n == 0) break;
        lidos += n;
        if (curta_e_fim && n < pedidos && lidos == tamanho_informado) break;
    }
    verificar_tamanho(lidos);
    conteudo.resize(lidos);
    return conteudo;
}

#ifdef _WIN32
std::string ler_arquivo_comum(const fs::path& caminho) {
    std::error_code ec;
    const fs::file_status estado = fs::symlink_status(caminho, ec);
    if (ec || estado.type() == fs::file_type::not_found)
        throw ErroXml("não foi possível abrir o arquivo: " +
                      (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message());
    if (estado.type() != fs::file_type::regular) recusar_tipo(estado.type());
    verificar_tamanho(fs::file_size(caminho, ec));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(_wfopen(caminho.c_str(), L"rb"), std::fclose);
    if (!arquivo)
        throw ErroXml(std::string("não foi possível abrir o arquivo: ") +
                      texto_sistema::erro(std::error_code(errno, std::generic_category())));
    struct _stat64 aberto;
    if (_fstat64(_fileno(arquivo.get()), &aberto) != 0 || (aberto.st_mode & _S_IFMT) != _S_IFREG)
        throw ErroXml("não é um arquivo comum");
    verificar_tamanho(static_cast<std::uintmax_t>(aberto.st_size));
    std::string conteudo =
        ler_ate_o_fim(static_cast<std::uintmax_t>(aberto.st_size),
                      [&](char* destino, std::size_t n) { return std::fread(destino, 1, n, arquivo.get()); });
    if (std::ferror(arquivo.get()))
        throw ErroXml(std::string("falha ao ler o arquivo: ") +
                      texto_sistema::erro(std::error_code(errno, std::generic_category())));
    return conteudo;
}
#else
std::string ler_arquivo_comum(const fs::path& caminho) {
    struct stat antes {};
    if (::lstat(caminho.c_str(), &antes) != 0)
        throw ErroXml(std::string("não foi possível abrir o arquivo: ") +
                      texto_sistema::erro(std::error_code(errno, std::generic_category())));
    if (!S_ISREG(antes.st_mode)) recusar_tipo(tipo_posix(antes.st_mode));
    verificar_tamanho(static_cast<std::uintmax_t>(antes.st_size));
    // O_NONBLOCK e O_NOFOLLOW: se o nome for trocado entre o lstat e a abertura, nada trava nem segue um link.
    Descritor fd(::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ELOOP) recusar_tipo(fs::file_type::symlink);
        throw ErroXml(std::string("não foi possível abrir o arquivo: ") +
                      texto_sistema::erro(std::error_code(errno, std::generic_category())));
    }
    struct stat aberto {};
    if (::fstat(fd.get(), &aberto) != 0)
        throw ErroXml(std::string("falha ao ler o arquivo: ") +
                      texto_sistema::erro(std::error_code(errno, std::generic_category())));
    if (!S_ISREG(aberto.st_mode)) recusar_tipo(tipo_posix(aberto.st_mode));
    if (aberto.st_dev != antes.st_dev || aberto.st_ino != antes.st_ino)
        throw ErroXml("o arquivo foi trocado durante a leitura");
    verificar_tamanho(static_cast<std::uintmax_t>(aberto.st_size));
    return ler_ate_o_fim(
        static_cast<std::uintmax_t>(aberto.st_size),
        [&](char* destino, std::size_t n) {
            for (;;) {
                const ssize_t lidos = ::read(fd.get(), destino, n);
                if (lidos >= 0) return static_cast<std::size_t>(lidos);
                if (errno == EINTR) continue;
                if (errno == EISDIR) recusar_tipo(fs::file_type::directory);
                throw ErroXml(std::string("falha ao ler o arquivo: ") +
                              texto_sistema::erro(std::error_code(errno, std::generic_category())));
            }
        },
        true);
}
#endif

}  // namespace

std::string ler_bytes_xml(const fs::path& caminho) {
    // O tipo é conferido sem seguir links e antes de abrir: um FIFO ou dispositivo nunca é aberto para leitura.
    return ler_arquivo_comum(caminho);
}

DocumentoXml ler_xml_seguro(const fs::path& caminho) {
    return analisar_xml_seguro(ler_bytes_xml(caminho));
}

}  // namespace quorvex
