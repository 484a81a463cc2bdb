#include "escritorio/inventario.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "api/certificado.h"
#include "conversion/gravacao_com_troca.h"
#include "workfolder/caminho_nativo.h"
#include "workfolder/cnpj.h"
#include "workfolder/path_helper.h"

namespace quorvex::escritorio {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int VERSAO_INVENTARIO = 1;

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

json para_json(const Empresa& e) {
    return {{"cnpj", e.cnpj},
            {"titular", e.titular},
            {"arquivo", texto_utf8(e.arquivo)},
            {"valido_ate", e.valido_ate.time_since_epoch().count()},
            {"filiais", e.filiais},
            {"no_lote", e.no_lote},
            {"ultimo_lote", e.ultimo_lote}};
}

Empresa de_json(const json& j) {
    Empresa e;
    e.cnpj = j.at("cnpj").get<std::string>();
    if (!Cnpj::ler(e.cnpj)) throw ErroInventario("CNPJ inválido no inventário: '" + e.cnpj + "'.");
    e.titular = j.value("titular", "");
    e.arquivo = caminho_de_utf8(j.value("arquivo", ""));
    e.valido_ate = std::chrono::sys_seconds(std::chrono::seconds(j.value("valido_ate", std::int64_t{0})));
    e.filiais = j.value("filiais", std::vector<std::string>{});
    e.no_lote = j.value("no_lote", true);
    e.ultimo_lote = j.value("ultimo_lote", "");
    return e;
}

}  // namespace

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
    } catch (const json::exception&) {
        throw ErroInventario("O inventário de empresas " + texto_utf8(arquivo_) +
                             " está ilegível; ele não foi alterado.");
    }
}

const Empresa* Inventario::procurar(const std::string& cnpj) const {
    const auto lido = Cnpj::ler(cnpj);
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
        if (filial->raiz() != e->cnpj.substr(0, 8))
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
    const json j = {{"versao", VERSAO_INVENTARIO}, {"empresas", lista}};
    if (!arquivo_.parent_path().empty()) fs::create_directories(arquivo_.parent_path());
    gravar_com_troca(arquivo_, j.dump(2) + "\n");
}

void Inventario::gravar_ultimo_lote() const {
    Inventario atual(arquivo_);
    for (const Empresa& e : empresas_)
        if (Empresa* x = atual.procurar(e.cnpj)) x->ultimo_lote = e.ultimo_lote;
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
    std::error_code ec;
    const fs::path absoluto = fs::absolute(arquivo, ec);
    e.arquivo = ec ? arquivo : absoluto.lexically_normal();
    e.valido_ate = certificado.valido_ate();
    return e;
}

std::string tabela_do_inventario(const Inventario& inventario, std::chrono::sys_seconds agora) {
    if (inventario.empresas().empty()) return "Nenhuma empresa no inventário.\n";
    std::string r;
    for (const Empresa& e : inventario.empresas()) {
        r += api::formatar_cnpj(e.cnpj) + " · " + e.titular + " · " + texto_validade(e.valido_ate, agora) + " · " +
             (e.no_lote ? "no lote" : "fora do lote") + "\n";
        r += "    arquivo: " + texto_utf8(e.arquivo) + "\n";
        if (!e.filiais.empty()) {
            r += "    filiais:";
            for (const std::string& f : e.filiais) r += " " + api::formatar_cnpj(f);
            r += "\n";
        }
        if (!e.ultimo_lote.empty()) r += "    último lote: " + e.ultimo_lote + "\n";
    }
    return r;
}

}  // namespace quorvex::escritorio
