#include "escritorio/inventario.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "api/certificado.h"
#include "conversion/gravacao_com_troca.h"
#include "escritorio/textos_escritorio.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// 2: o certificado do escritório, clientes por procuração (sem arquivo) e o último lote como dado.
// 3: certificados em token (URI e módulo) ou no repositório do Windows (impressão digital), em "certificado".
constexpr int VERSAO_INVENTARIO = 3;

// O certificado fora de arquivo: o tipo, a referência e o módulo; nunca o PIN.
json fonte_para_json(const api::FonteCertificado& f) {
    json j = {{"tipo", f.tipo == api::FonteCertificado::Tipo::token ? "token" : "repositorio_windows"},
              {"referencia", f.referencia}};
    if (!f.modulo.empty()) j["modulo"] = f.modulo;
    return j;
}

std::optional<api::FonteCertificado> fonte_de_json(const json& j) {
    if (!j.contains("certificado") || !j.at("certificado").is_object()) return std::nullopt;
    const json& c = j.at("certificado");
    const std::string tipo = c.value("tipo", "");
    const std::string referencia = c.value("referencia", "");
    if (tipo == "token") return api::FonteCertificado::token(referencia, c.value("modulo", ""));
    if (tipo == "repositorio_windows") return api::FonteCertificado::repositorio_windows(referencia);
    throw ErroInventario("Tipo de certificado desconhecido no inventário: '" + tipo + "'.");
}

std::string data_br(std::chrono::sys_seconds t) {
    const std::chrono::year_month_day dia(std::chrono::floor<std::chrono::days>(t));
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02u/%02u/%04d", static_cast<unsigned>(dia.day()),
                  static_cast<unsigned>(dia.month()), static_cast<int>(dia.year()));
    return texto;
}

// Maiúsculas do ASCII e do Latim-1 (Á, Ç, Õ...) em minúsculas, byte a byte no UTF-8.
std::string minusculas(const std::string& s) {
    std::string r = s;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto c = static_cast<unsigned char>(r[i]);
        if (c >= 'A' && c <= 'Z') r[i] = static_cast<char>(c + 32);
        if (c == 0xC3 && i + 1 < r.size()) {
            const auto d = static_cast<unsigned char>(r[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) r[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return r;
}

std::string inicial_maiuscula(std::string p) {
    if (p.empty()) return p;
    const auto c = static_cast<unsigned char>(p[0]);
    if (c >= 'a' && c <= 'z') p[0] = static_cast<char>(c - 32);
    if (c == 0xC3 && p.size() > 1) {
        const auto d = static_cast<unsigned char>(p[1]);
        if (d >= 0xA0 && d <= 0xBE && d != 0xB7) p[1] = static_cast<char>(d - 0x20);
    }
    return p;
}

// Dia e hora locais: "17/12/2026 12:00".
std::string data_hora_local(std::chrono::sys_seconds t) {
    const std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &tt);
#else
    localtime_r(&tt, &local);
#endif
    char texto[64];
    std::snprintf(texto, sizeof texto, "%02d/%02d/%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
    return texto;
}

const char* chave_resultado(Resultado r) {
    return r == Resultado::concluida   ? "concluida"
           : r == Resultado::pendente  ? "pendente"
           : r == Resultado::cancelada ? "cancelada"
                                       : "falhou";
}

json ultimo_para_json(const UltimoLote& u) {
    if (!u.resultado) return u.texto_antigo;  // a frase de um inventário antigo fica como estava
    return {{"resultado", chave_resultado(*u.resultado)},
            {"quando", u.quando.time_since_epoch().count()},
            {"inicio", u.inicio},
            {"fim", u.fim},
            {"motivo", u.motivo}};
}

// Inventários antigos guardavam a frase pronta ("Concluída em ..."); ela é lida como está.
UltimoLote ultimo_de_json(const json& j) {
    UltimoLote u;
    if (j.is_string()) {
        u.texto_antigo = j.get<std::string>();
        return u;
    }
    if (!j.is_object()) return u;
    const std::string r = j.value("resultado", "");
    if (r == "concluida") u.resultado = Resultado::concluida;
    if (r == "pendente") u.resultado = Resultado::pendente;
    if (r == "cancelada") u.resultado = Resultado::cancelada;
    if (r == "falhou") u.resultado = Resultado::falhou;
    u.quando = std::chrono::sys_seconds(std::chrono::seconds(j.value("quando", std::int64_t{0})));
    u.inicio = j.value("inicio", "");
    u.fim = j.value("fim", "");
    u.motivo = j.value("motivo", "");
    return u;
}

json para_json(const Empresa& e) {
    json j = {{"cnpj", e.cnpj},
              {"titular", e.titular},
              {"filiais", e.filiais},
              {"no_lote", e.no_lote},
              {"ultimo_lote", ultimo_para_json(e.ultimo_lote)}};
    // Sem arquivo: cliente por procuração (a forma antiga sempre tinha o arquivo e a validade).
    if (!e.arquivo.empty()) j["arquivo"] = texto_utf8(e.arquivo);
    if (e.fora_de_arquivo) j["certificado"] = fonte_para_json(*e.fora_de_arquivo);
    if (!e.por_procuracao()) j["valido_ate"] = e.valido_ate.time_since_epoch().count();
    return j;
}

Empresa de_json(const json& j) {
    Empresa e;
    e.cnpj = j.at("cnpj").get<std::string>();
    const auto inscricao = Inscricao::ler(e.cnpj);
    if (!inscricao) throw ErroInventario("CNPJ inválido no inventário: '" + e.cnpj + "'.");
    e.cnpj = inscricao->valor();
    e.titular = j.value("titular", "");
    e.arquivo = caminho_de_utf8(j.value("arquivo", ""));
    e.fora_de_arquivo = fonte_de_json(j);
    e.valido_ate = std::chrono::sys_seconds(std::chrono::seconds(j.value("valido_ate", std::int64_t{0})));
    e.filiais = j.value("filiais", std::vector<std::string>{});
    e.no_lote = j.value("no_lote", true);
    if (j.contains("ultimo_lote")) e.ultimo_lote = ultimo_de_json(j.at("ultimo_lote"));
    return e;
}

json escritorio_para_json(const CertificadoEscritorio& c) {
    json j = {{"inscricao", c.inscricao},
              {"titular", c.titular},
              {"arquivo", texto_utf8(c.arquivo)},
              {"valido_ate", c.valido_ate.time_since_epoch().count()}};
    if (c.fora_de_arquivo) j["certificado"] = fonte_para_json(*c.fora_de_arquivo);
    return j;
}

CertificadoEscritorio escritorio_de_json(const json& j) {
    CertificadoEscritorio c;
    c.inscricao = j.at("inscricao").get<std::string>();
    if (!Inscricao::ler(c.inscricao))
        throw ErroInventario("Inscrição inválida no certificado do escritório: '" + c.inscricao + "'.");
    c.titular = j.value("titular", "");
    c.arquivo = caminho_de_utf8(j.value("arquivo", ""));
    c.fora_de_arquivo = fonte_de_json(j);
    c.valido_ate = std::chrono::sys_seconds(std::chrono::seconds(j.value("valido_ate", std::int64_t{0})));
    return c;
}

fs::path caminho_absoluto(const fs::path& arquivo) {
    std::error_code ec;
    const fs::path absoluto = fs::absolute(arquivo, ec);
    return ec ? arquivo : absoluto.lexically_normal();
}

// Um certificado que já venceu não entra no inventário (como o arquivo, que a abertura recusa).
api::IdentificacaoCertificado identificacao_valida(const api::FonteCertificado& fonte) {
    const auto id = api::identificar_sem_segredo(fonte);
    if (!id) throw ErroInventario("Certificado em arquivo pede a senha para ser lido.");
    if (vencido(id->valido_ate, agora_em_segundos()))
        throw api::ErroCertificado("O certificado venceu em " + data_br(id->valido_ate) + ".", id->valido_ate,
                                   id->titular);
    return *id;
}

}  // namespace

api::FonteCertificado Empresa::fonte() const {
    return fora_de_arquivo ? *fora_de_arquivo : api::FonteCertificado::arquivo(texto_utf8(arquivo));
}

api::FonteCertificado CertificadoEscritorio::fonte() const {
    return fora_de_arquivo ? *fora_de_arquivo : api::FonteCertificado::arquivo(texto_utf8(arquivo));
}

Empresa empresa_da_fonte(const api::FonteCertificado& fonte) {
    const api::IdentificacaoCertificado id = identificacao_valida(fonte);
    if (id.cnpj.empty())
        throw ErroInventario("O certificado " + texto_da_fonte(fonte) +
                             " não traz um CNPJ (é preciso o e-CNPJ da empresa).");
    Empresa e;
    e.cnpj = id.cnpj;
    e.titular = id.titular;
    e.fora_de_arquivo = fonte;
    e.valido_ate = id.valido_ate;
    return e;
}

CertificadoEscritorio escritorio_da_fonte(const api::FonteCertificado& fonte) {
    const api::IdentificacaoCertificado id = identificacao_valida(fonte);
    const std::string inscricao = !id.cnpj.empty() ? id.cnpj : id.cpf;
    if (inscricao.empty())
        throw ErroInventario("O certificado " + texto_da_fonte(fonte) +
                             " não traz CNPJ nem CPF (é preciso o e-CNPJ do escritório ou o e-CPF do contador).");
    CertificadoEscritorio c;
    c.inscricao = inscricao;
    c.titular = id.titular;
    c.valido_ate = id.valido_ate;
    c.fora_de_arquivo = fonte;
    return c;
}

std::string texto_da_fonte(const api::FonteCertificado& fonte) {
    switch (fonte.tipo) {
        case api::FonteCertificado::Tipo::token:
            return "token " + fonte.referencia + (fonte.modulo.empty() ? "" : " (módulo " + fonte.modulo + ")");
        case api::FonteCertificado::Tipo::repositorio_windows:
            return "repositório do Windows (impressão digital " + fonte.referencia + ")";
        case api::FonteCertificado::Tipo::arquivo:
            break;
    }
    return fonte.referencia;
}

const char* nome_resultado(Resultado r) {
    switch (r) {
        case Resultado::concluida:
            return "Concluída";
        case Resultado::pendente:
            return "Pendente";
        case Resultado::cancelada:
            return "Cancelada";
        case Resultado::falhou:
            break;
    }
    return "Falhou";
}

std::string texto_do_ultimo_lote(const UltimoLote& u) {
    if (!u.resultado) return u.texto_antigo;
    return std::string(nome_resultado(*u.resultado)) + " em " + data_hora_local(u.quando) + " (" + u.inicio + " a " +
           u.fim + ")" + (u.motivo.empty() ? "" : ": " + u.motivo);
}

std::chrono::sys_seconds agora_em_segundos() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string nome_curto(const std::string& titular) {
    std::istringstream palavras(titular);
    std::vector<std::string> lista;
    for (std::string p; palavras >> p;) lista.push_back(p);
    // A natureza jurídica no fim do nome não ajuda a reconhecer a empresa.
    static const char* const SUFIXOS[] = {"ltda", "ltda.", "me", "epp", "eireli", "s/a", "s.a.", "sa", "-", "slu"};
    while (lista.size() > 1) {
        const std::string ultima = minusculas(lista.back());
        if (std::find(std::begin(SUFIXOS), std::end(SUFIXOS), ultima) == std::end(SUFIXOS)) break;
        lista.pop_back();
    }
    static const char* const MINUSCULAS[] = {"de", "da", "do", "das", "dos", "e"};
    std::string r;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const std::string p = minusculas(lista[i]);
        const bool pequena =
            i > 0 && std::find(std::begin(MINUSCULAS), std::end(MINUSCULAS), p) != std::end(MINUSCULAS);
        if (!r.empty()) r += ' ';
        r += pequena ? p : inicial_maiuscula(p);
    }
    return r;
}

bool vencido(std::chrono::sys_seconds valido_ate, std::chrono::sys_seconds agora) {
    return valido_ate < agora;
}

bool vence_em_breve(std::chrono::sys_seconds valido_ate, std::chrono::sys_seconds agora) {
    return valido_ate - agora <= std::chrono::days(30);
}

std::string texto_validade(std::chrono::sys_seconds valido_ate, std::chrono::sys_seconds agora) {
    if (vencido(valido_ate, agora)) return "VENCIDO em " + data_br(valido_ate);
    if (!vence_em_breve(valido_ate, agora)) return "válido até " + data_br(valido_ate);
    const auto dias = std::chrono::floor<std::chrono::days>(valido_ate - agora).count();
    if (dias == 0) return "vence hoje";
    return "vence em " + std::to_string(dias) + (dias == 1 ? " dia" : " dias");
}

Inventario::Inventario(fs::path arquivo) : arquivo_(std::move(arquivo)) {
    std::error_code ec;
    if (!fs::exists(arquivo_, ec)) return;
    std::ifstream f(arquivo_, std::ios::binary);
    try {
        const json j = json::parse(f);
        for (const json& e : j.at("empresas")) empresas_.push_back(de_json(e));
        if (j.contains("escritorio") && !j.at("escritorio").is_null())
            escritorio_ = escritorio_de_json(j.at("escritorio"));
    } catch (const json::exception&) {
        throw ErroInventario("O inventário de empresas " + texto_utf8(arquivo_) +
                             " está ilegível; ele não foi alterado.");
    }
}

const Empresa* Inventario::procurar(const std::string& cnpj) const {
    const auto lido = Inscricao::ler(cnpj);
    if (!lido) return nullptr;
    for (const Empresa& e : empresas_)
        if (e.cnpj == lido->valor()) return &e;
    return nullptr;
}

Empresa* Inventario::procurar(const std::string& cnpj) {
    return const_cast<Empresa*>(std::as_const(*this).procurar(cnpj));
}

void Inventario::colocar(Empresa empresa) {
    if (Empresa* atual = procurar(empresa.cnpj)) {
        empresa.filiais = atual->filiais;
        empresa.no_lote = atual->no_lote;
        empresa.ultimo_lote = atual->ultimo_lote;
        *atual = std::move(empresa);
        return;
    }
    empresas_.push_back(std::move(empresa));
}

bool Inventario::remover(const std::string& cnpj) {
    const Empresa* e = procurar(cnpj);
    if (e == nullptr) return false;
    empresas_.erase(empresas_.begin() + (e - empresas_.data()));
    return true;
}

void Inventario::definir_filiais(const std::string& cnpj, const std::vector<std::string>& filiais) {
    Empresa* e = procurar(cnpj);
    if (e == nullptr) throw ErroInventario("Empresa não encontrada: " + cnpj + ".");
    std::vector<std::string> lidas;
    for (const std::string& f : filiais) {
        const auto filial = Cnpj::ler(f);
        if (!filial) throw ErroInventario("CNPJ de filial inválido: '" + f + "'.");
        if (e->cnpj.size() != 14 || filial->raiz() != e->cnpj.substr(0, 8))
            throw ErroInventario("A filial " + filial->formatado() + " não é da mesma raiz de " +
                                 api::formatar_cnpj(e->cnpj) + ".");
        if (filial->valor() == e->cnpj) continue;
        if (std::find(lidas.begin(), lidas.end(), filial->valor()) == lidas.end()) lidas.push_back(filial->valor());
    }
    e->filiais = std::move(lidas);
}

void Inventario::definir_no_lote(const std::string& cnpj, bool no_lote) {
    Empresa* e = procurar(cnpj);
    if (e == nullptr) throw ErroInventario("Empresa não encontrada: " + cnpj + ".");
    e->no_lote = no_lote;
}

void Inventario::gravar() const {
    json lista = json::array();
    for (const Empresa& e : empresas_) lista.push_back(para_json(e));
    json j = {{"versao", VERSAO_INVENTARIO}, {"empresas", lista}};
    if (escritorio_) j["escritorio"] = escritorio_para_json(*escritorio_);
    if (!arquivo_.parent_path().empty()) fs::create_directories(arquivo_.parent_path());
    gravar_com_troca(arquivo_, j.dump(2) + "\n");
}

void Inventario::gravar_ultimo_lote() const {
    Inventario atual(arquivo_);
    for (const Empresa& e : empresas_)
        if (Empresa* x = atual.procurar(e.cnpj)) {
            x->ultimo_lote = e.ultimo_lote;
            if (x->titular.empty()) x->titular = e.titular;
        }
    atual.gravar();
}

Empresa empresa_do_certificado(const fs::path& arquivo, std::string& senha) {
    const api::Certificado certificado = api::carregar_certificado(arquivo, senha);
    if (certificado.cnpj().empty())
        throw ErroInventario("O certificado " + texto_utf8(arquivo.filename()) +
                             " não traz um CNPJ (é preciso o e-CNPJ A1 da empresa).");
    Empresa e;
    e.cnpj = certificado.cnpj();
    e.titular = certificado.titular();
    e.arquivo = caminho_absoluto(arquivo);
    e.valido_ate = certificado.valido_ate();
    return e;
}

Empresa empresa_por_procuracao(const std::string& texto, const std::string& nome) {
    const auto inscricao = Inscricao::ler(texto);
    if (!inscricao) {
        // 11 dígitos: um CPF com o dígito errado; o resto, o que o CNPJ tem de errado.
        std::string digitos;
        for (const char c : texto)
            if (c >= '0' && c <= '9') digitos += c;
        const bool cpf =
            digitos.size() == 11 &&
            texto.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == std::string::npos;
        throw ErroInventario(cpf ? "CPF inválido: '" + texto + "' (os dígitos verificadores não conferem)."
                                 : Cnpj::problema(texto));
    }
    Empresa e;
    e.cnpj = inscricao->valor();
    e.titular = nome;
    return e;
}

CertificadoEscritorio escritorio_do_certificado(const fs::path& arquivo, std::string& senha) {
    const api::Certificado certificado = api::carregar_certificado(arquivo, senha);
    const auto inscricao = certificado.inscricao();
    if (!inscricao)
        throw ErroInventario("O certificado " + texto_utf8(arquivo.filename()) +
                             " não traz CNPJ nem CPF (é preciso o e-CNPJ do escritório ou o e-CPF do contador).");
    return {inscricao->valor(), certificado.titular(), caminho_absoluto(arquivo), certificado.valido_ate(), {}};
}

std::string texto_do_certificado(const Empresa& empresa, std::chrono::sys_seconds agora) {
    return empresa.por_procuracao() ? "por procuração" : texto_validade(empresa.valido_ate, agora);
}

std::vector<std::string> avisos_de_vencimento(const Inventario& inventario, std::chrono::sys_seconds agora) {
    std::vector<std::string> r;
    if (const auto& c = inventario.escritorio(); c && vence_em_breve(c->valido_ate, agora))
        r.push_back(texto_escritorio::certificado_vence_em_breve(c->titular, api::formatar_inscricao(c->inscricao),
                                                                 texto_validade(c->valido_ate, agora)));
    for (const Empresa& e : inventario.empresas())
        if (!e.por_procuracao() && vence_em_breve(e.valido_ate, agora))
            r.push_back(texto_escritorio::certificado_vence_em_breve(e.titular, api::formatar_cnpj(e.cnpj),
                                                                     texto_validade(e.valido_ate, agora)));
    return r;
}

std::string tabela_do_inventario(const Inventario& inventario, std::chrono::sys_seconds agora) {
    std::string r;
    if (const auto& c = inventario.escritorio()) {
        r += "Certificado do escritório: " + c->titular + " · " + (c->inscricao.size() == 11 ? "CPF " : "CNPJ ") +
             api::formatar_inscricao(c->inscricao) + " · " + texto_validade(c->valido_ate, agora) + "\n";
        r += c->fora_de_arquivo ? "    " + texto_da_fonte(*c->fora_de_arquivo) + "\n"
                                : "    arquivo: " + texto_utf8(c->arquivo) + "\n";
    }
    if (inventario.empresas().empty()) return r + "Nenhuma empresa no inventário.\n";
    for (const Empresa& e : inventario.empresas()) {
        const std::string nome = e.titular.empty() ? "(nome ainda não lido de nenhuma nota)" : e.titular;
        r += api::formatar_inscricao(e.cnpj) + " · " + nome + " · " + texto_do_certificado(e, agora) + " · " +
             (e.no_lote ? "no lote" : "fora do lote") + "\n";
        if (e.por_procuracao())
            r += std::string("    certificado: o do escritório") +
                 (inventario.escritorio() ? "" : " (ainda não definido: --escritorio-certificado)") + "\n";
        else
            r += "    certificado: próprio, " +
                 (e.fora_de_arquivo ? texto_da_fonte(*e.fora_de_arquivo) : texto_utf8(e.arquivo)) + "\n";
        if (!e.filiais.empty()) {
            r += "    filiais:";
            for (const std::string& f : e.filiais) r += " " + api::formatar_cnpj(f);
            r += "\n";
        }
        if (const std::string u = texto_do_ultimo_lote(e.ultimo_lote); !u.empty()) r += "    último lote: " + u + "\n";
    }
    return r;
}

}  // namespace quorvex::escritorio
