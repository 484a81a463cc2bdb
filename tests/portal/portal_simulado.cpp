#include "tests/portal/portal_simulado.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace quorvex::teste {
namespace {

constexpr const char* CAMINHO_LOGIN = "/EmissorNacional/Login";
constexpr const char* CAMINHO_INICIO = "/EmissorNacional";
constexpr const char* PREFIXO_DOWNLOAD = "/EmissorNacional/Notas/Download/NFSe/";
// Com o charset o httplib não comprime a resposta: o download lento chega aos poucos de verdade.
constexpr const char* TIPO_XML = "application/xml; charset=utf-8";

struct TipoLista {
    const char* tipo;         // "emitidas" | "recebidas"
    const char* caminho;      // endereço da lista
    const char* titulo;       // texto do menu e do título
    const char* contraparte;  // cabeçalho da coluna do outro participante
};

constexpr TipoLista TIPOS[] = {
    {"emitidas", "/EmissorNacional/Notas/Emitidas", "NFS-e Emitidas", "Tomador"},
    {"recebidas", "/EmissorNacional/Notas/Recebidas", "NFS-e Recebidas", "Emitente"},
};

std::string html(const std::string& texto) {
    std::string s;
    s.reserve(texto.size());
    for (char c : texto) {
        switch (c) {
            case '&':
                s += "&amp;";
                break;
            case '<':
                s += "&lt;";
                break;
            case '>':
                s += "&gt;";
                break;
            case '"':
                s += "&quot;";
                break;
            case '\'':
                s += "&#39;";
                break;
            default:
                s.push_back(c);
        }
    }
    return s;
}

std::string codificar_url(const std::string& texto) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : texto) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            s.push_back(static_cast<char>(c));
        } else {
            s.push_back('%');
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
    }
    return s;
}

// "dd/mm/yyyy" -> "yyyy-mm-dd" (comparável com o começo de dhEmi); vazio continua vazio; inválida -> nullopt.
std::optional<std::string> data_iso(const std::string& data) {
    if (data.empty()) return std::string{};
    if (data.size() != 10 || data[2] != '/' || data[5] != '/') return std::nullopt;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (data[static_cast<std::size_t>(i)] < '0' || data[static_cast<std::size_t>(i)] > '9') return std::nullopt;
    const int dia = std::stoi(data.substr(0, 2));
    const int mes = std::stoi(data.substr(3, 2));
    if (dia < 1 || dia > 31 || mes < 1 || mes > 12) return std::nullopt;
    return data.substr(6, 4) + "-" + data.substr(3, 2) + "-" + data.substr(0, 2);
}

std::string dinheiro_br(const std::string& valor) {
    // "1234.56" -> "1.234,56"
    const auto ponto = valor.find('.');
    std::string inteiro = valor.substr(0, ponto);
    for (int i = static_cast<int>(inteiro.size()) - 3; i > 0; i -= 3) inteiro.insert(static_cast<std::size_t>(i), ".");
    return inteiro + "," + (ponto == std::string::npos ? "00" : valor.substr(ponto + 1));
}

std::string data_br(const std::string& dh) {
    return dh.size() >= 10 ? dh.substr(8, 2) + "/" + dh.substr(5, 2) + "/" + dh.substr(0, 4) : dh;
}

const char* icone_situacao(const std::string& situacao) {
    if (situacao == "NFS-e Cancelada") return "/EmissorNacional/img/tb-cancelada.svg";
    if (situacao == "NFS-e Substituída") return "/EmissorNacional/img/tb-substituida.svg";
    return "/EmissorNacional/img/tb-gerada.svg";
}

constexpr const char* ESTILO = R"(<style>
body{margin:0;font-family:"Segoe UI",Roboto,Arial,sans-serif;font-size:14px;color:#212529;background:#f4f6f9}
.navbar{display:flex;align-items:center;gap:24px;background:#1351b4;color:#fff;padding:10px 24px}
.navbar a{color:#fff;text-decoration:none;font-weight:600}
.navbar .marca{font-size:18px;font-weight:700;margin-right:24px}
.container{max-width:1140px;margin:0 auto;padding:16px 24px}
.card{background:#fff;border:1px solid #dee2e6;border-radius:4px;padding:16px;margin-bottom:16px}
.row{display:flex;flex-wrap:wrap}.col-md-12{width:100%}
.descricao{color:#555;margin:8px 0}
.form-inline{display:flex;align-items:flex-end;gap:12px;flex-wrap:wrap}
.form-group{display:flex;flex-direction:column}
.form-control{padding:6px 10px;border:1px solid #ced4da;border-radius:4px;width:130px}
.btn{padding:7px 16px;border:1px solid transparent;border-radius:4px;cursor:pointer}
.btn-primary{background:#1351b4;color:#fff}.btn-secondary{background:#6c757d;color:#fff}
.table{width:100%;border-collapse:collapse;background:#fff}
.table th,.table td{padding:8px;border-top:1px solid #dee2e6;text-align:left;vertical-align:middle}
.td-opcoes{position:relative;width:40px}
.popover{position:absolute;right:44px;top:-4px;z-index:10;background:#fff;border:1px solid #ccc;border-radius:4px;
padding:6px 8px;box-shadow:0 2px 8px rgba(0,0,0,.2);white-space:nowrap}
.popover a{display:inline-block;margin:0 4px}
.pagination{display:flex;list-style:none;padding:0;gap:2px}
.page-link{display:block;padding:6px 12px;border:1px solid #dee2e6;background:#fff;color:#1351b4;text-decoration:none}
.page-item.active .page-link{background:#1351b4;color:#fff}
.page-item.disabled .page-link{color:#6c757d;pointer-events:none}
.alert{padding:10px 16px;border-radius:4px;background:#fff3cd;border:1px solid #ffe69c;margin-bottom:12px}
</style>)";

// Ícone de opções abre o popover da própria linha; Esc (em qualquer lugar) fecha todos.
constexpr const char* SCRIPT_LISTA = R"(<script>
document.addEventListener('click', function (ev) {
  var gatilho = ev.target.closest ? ev.target.closest('a.icone-trigger') : null;
  if (!gatilho) return;
  ev.preventDefault();
  var popover = gatilho.parentNode.querySelector('div.popover');
  var aberto = (popover.getAttribute('style') || '').indexOf('display: block') >= 0;
  popover.setAttribute('style', aberto ? 'display: none;' : 'display: block;');
});
document.addEventListener('keydown', function (ev) {
  if (ev.key !== 'Escape' && ev.key !== 'Esc') return;
  document.querySelectorAll('div.popover').forEach(function (p) { p.setAttribute('style', 'display: none;'); });
});
</script>)";

constexpr const char* SCRIPT_PROXIMA_COM_ERRO = R"(<script>
document.querySelectorAll("a[data-original-title='Próxima']").forEach(function (a) {
  a.click = function () { throw new Error('falha simulada na paginação'); };
});
</script>)";

std::string svg(const char* cor, const char* conteudo) {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)") +
           "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"4\" fill=\"" + cor + "\"/>" + conteudo + "</svg>";
}

const std::map<std::string, std::string>& imagens() {
    static const std::map<std::string, std::string> mapa{
        {"op-xml.svg",
         svg("#2e7d32", R"(<text x="12" y="16" font-size="8" text-anchor="middle" fill="#fff">XML</text>)")},
        {"op-pdf.svg",
         svg("#c62828", R"(<text x="12" y="16" font-size="8" text-anchor="middle" fill="#fff">PDF</text>)")},
        {"op-menu.svg", svg("#e9ecef", R"(<circle cx="12" cy="6" r="2" fill="#333"/><circle cx="12" cy="12" r="2" )"
                                       R"(fill="#333"/><circle cx="12" cy="18" r="2" fill="#333"/>)")},
        {"tb-gerada.svg", svg("#2e7d32", "")},
        {"tb-cancelada.svg", svg("#c62828", "")},
        {"tb-substituida.svg", svg("#f9a825", "")},
    };
    return mapa;
}

}  // namespace

struct PortalSimulado::Impl {
    CenarioPortal cenario;
    // Em ordem de lista: dhEmi decrescente.
    std::map<std::string, std::vector<NotaGerada>> notas;
    std::unordered_map<std::string, std::pair<std::string, std::size_t>> por_chave;  // chave -> (tipo, posição)
    httplib::Server servidor;
    std::thread thread;
    std::atomic<bool> thread_terminou{false};
    int porta = 0;

    std::mutex mutex;
    std::condition_variable parar_cv;
    bool parando = false;
    std::map<std::string, std::pair<std::string, std::string>> ultimo_periodo;  // tipo -> (início, fim)
    std::atomic<bool> entrou{false};            // o início já foi mostrado: a pessoa fez o login
    std::atomic<bool> sessao_encerrada{false};  // cenário indice_sessao_encerrada já disparado
    std::atomic<bool> redirecionou_login{false};

    bool sessao_valida() const { return cenario.login_concluido && !sessao_encerrada; }

    // Espera interrompível pelo destrutor; true se o servidor está parando.
    bool esperar(std::chrono::milliseconds tempo) {
        std::unique_lock<std::mutex> trava(mutex);
        return parar_cv.wait_for(trava, tempo, [this] { return parando; });
    }

    std::vector<const NotaGerada*> filtrar(const std::string& tipo, const std::string& inicio_iso,
                                           const std::string& fim_iso) const {
        std::vector<const NotaGerada*> lista;
        for (const NotaGerada& n : notas.at(tipo)) {
            const std::string dia = n.data_emissao.substr(0, 10);
            if (!inicio_iso.empty() && dia < inicio_iso) continue;
            if (!fim_iso.empty() && dia > fim_iso) continue;
            lista.push_back(&n);
        }
        return lista;
    }

    std::string pagina(const std::string& titulo, const std::string& corpo, bool com_menu,
                       const std::string& extra = "") const {
        std::string s =
            "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
        s += html(titulo);
        s += "</title>";
        s += ESTILO;
        s += "</head><body><nav class=\"navbar\"><span class=\"marca\">NFS-e &middot; Emissor Nacional</span>";
        if (com_menu) {
            for (const TipoLista& t : TIPOS) {
                s += "<a class=\"nav-link\" href=\"";
                s += t.caminho;
                s += "\">";
                s += t.titulo;
                s += "</a>";
            }
            s += "<span style=\"margin-left:auto\">";
            s += html(NOME_NOSSA_EMPRESA);
            s += "</span>";
        }
        s += "</nav><div class=\"container\">";
        s += corpo;
        s += "</div>";
        s += extra;
        s += "</body></html>";
        return s;
    }

    void responder_login(httplib::Response& res, bool tentou) const {
        std::string corpo =
            "<div class=\"card\" style=\"max-width:420px;margin:40px auto\"><h1 style=\"font-size:22px\">"
            "Acesso ao Emissor Nacional</h1>";
        if (tentou) corpo += "<div class=\"alert\">Usuário ou senha inválidos.</div>";
        corpo +=
            "<form method=\"post\" action=\"/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional\">"
            "<div class=\"form-group\"><label for=\"Inscricao\">CPF/CNPJ</label>"
            "<input class=\"form-control\" style=\"width:100%\" id=\"Inscricao\" name=\"Inscricao\" type=\"text\">"
            "</div><div class=\"form-group\" style=\"margin-top:8px\"><label for=\"Senha\">Senha</label>"
            "<input class=\"form-control\" style=\"width:100%\" id=\"Senha\" name=\"Senha\" type=\"password\">"
            "</div><p><button type=\"submit\" class=\"btn btn-primary\">Entrar</button></p></form>"
            "<p><a href=\"/EmissorNacional/Certificado\">Acesso via certificado digital</a></p></div>";
        // Login "feito pelo usuário": a página segue sozinha para o início.
        const std::string script =
            sessao_valida() && !entrou
                ? "<script>setTimeout(function () { window.location.href = '/EmissorNacional'; }, " +
                      std::to_string(std::max(0, cenario.atraso_login_ms)) + ");</script>"
                : "";
        res.set_content(pagina("NFS-e - Emissor Nacional - Acesso", corpo, false, script), "text/html; charset=utf-8");
    }

    void redirecionar_login(httplib::Response& res) const {
        res.set_redirect("/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional");
    }

    void responder_inicio(httplib::Response& res) {
        if (!sessao_valida()) return redirecionar_login(res);
        entrou = true;
        std::string corpo =
            "<div class=\"card\"><h1 style=\"font-size:22px\">Bem-vindo ao Emissor Nacional</h1>"
            "<p>Contribuinte: ";
        corpo += html(NOME_NOSSA_EMPRESA);
        corpo += " &ndash; CNPJ ";
        corpo += CNPJ_NOSSA_EMPRESA;
        corpo += "</p><p>Use o menu acima para consultar as notas emitidas e recebidas.</p></div>";
        res.set_content(pagina("NFS-e - Emissor Nacional - Página inicial", corpo, true), "text/html; charset=utf-8");
    }

    std::string link_lista(const TipoLista& t, const std::string& inicio, const std::string& fim, int pg) const {
        std::string s = t.caminho;
        char sep = '?';
        if (!inicio.empty()) {
            s += sep;
            s += "datainicio=" + codificar_url(inicio);
            sep = '&';
        }
        if (!fim.empty()) {
            s += sep;
            s += "datafim=" + codificar_url(fim);
            sep = '&';
        }
        s += sep;
        s += "pg=" + std::to_string(pg);
        return html(s);
    }

    void responder_lista(const TipoLista& t, const httplib::Request& req, httplib::Response& res) {
        if (!sessao_valida()) return redirecionar_login(res);
        const std::string inicio = req.get_param_value("datainicio");
        const std::string fim = req.get_param_value("datafim");
        std::string avisos;
        auto inicio_iso = data_iso(inicio);
        auto fim_iso = data_iso(fim);
        if (!inicio_iso) avisos += "<div class=\"alert\">Data inicial inválida: " + html(inicio) + "</div>";
        if (!fim_iso) avisos += "<div class=\"alert\">Data final inválida: " + html(fim) + "</div>";
        const std::string ini_valida = inicio_iso ? inicio : "";
        const std::string fim_valida = fim_iso ? fim : "";
        {
            std::lock_guard<std::mutex> trava(mutex);
            ultimo_periodo[t.tipo] = {ini_valida, fim_valida};
        }
        const auto lista = filtrar(t.tipo, inicio_iso.value_or(""), fim_iso.value_or(""));

        const int por_pagina = std::max(1, cenario.linhas_por_pagina);
        const int total = static_cast<int>(lista.size());
        const int paginas = std::max(1, (total + por_pagina - 1) / por_pagina);
        int pg = 1;
        try {
            if (req.has_param("pg")) pg = std::stoi(req.get_param_value("pg"));
        } catch (const std::exception&) {
            pg = 1;
        }
        pg = std::clamp(pg, 1, paginas + 1);  // além do fim: página vazia, sem estourar a conta

        std::string corpo = "<h1 style=\"font-size:22px\">";
        corpo += t.titulo;
        corpo += "</h1><div class=\"card\">";
        corpo += avisos;
        corpo += "<form method=\"get\" action=\"";
        corpo += t.caminho;
        corpo +=
            "\" class=\"form-inline\"><div class=\"form-group\"><label for=\"datainicio\">Data inicial</label>"
            "<input type=\"text\" class=\"form-control\" id=\"datainicio\" name=\"datainicio\" "
            "placeholder=\"dd/mm/aaaa\" value=\"";
        corpo += html(inicio);
        corpo +=
            "\"></div><div class=\"form-group\"><label for=\"datafim\">Data final</label>"
            "<input type=\"text\" class=\"form-control\" id=\"datafim\" name=\"datafim\" "
            "placeholder=\"dd/mm/aaaa\" value=\"";
        corpo += html(fim);
        corpo +=
            "\"></div><button type=\"button\" class=\"btn btn-secondary\" onclick=\"document.getElementById("
            "'datainicio').value='';document.getElementById('datafim').value='';\">Limpar</button>"
            "<button type=\"submit\" class=\"btn btn-primary\">Filtrar</button></form></div>";

        if (!cenario.sem_contagem) {
            std::string texto;
            if (cenario.texto_contagem) {
                texto = *cenario.texto_contagem;
            } else {
                const int exibido = total + cenario.ajuste_contagem;
                texto = "Total de " + std::to_string(exibido) + (exibido == 1 ? " registro" : " registros");
            }
            corpo += "<div class=\"row\"><div class=\"col-md-12 descricao\">" + html(texto) + "</div></div>";
        }

        corpo += "<table class=\"table table-striped\"><thead><tr><th>Emissão</th><th>Número</th><th>";
        corpo += t.contraparte;
        corpo += "</th><th>Competência</th><th>Valor do serviço</th><th>Situação</th><th></th></tr></thead><tbody>";
        const int primeiro = (pg - 1) * por_pagina;
        const int ultimo = std::min(total, primeiro + por_pagina);
        if (primeiro >= ultimo) corpo += "<tr><td colspan=\"7\">Nenhum registro encontrado.</td></tr>";
        for (int i = primeiro; i < ultimo; ++i) {
            const NotaGerada& n = *lista[static_cast<std::size_t>(i)];
            corpo += "<tr><td class=\"td-data\">" + data_br(n.data_emissao) + "</td><td class=\"td-numero\">" +
                     n.numero + "</td><td class=\"td-contribuinte\">" + html(n.nome_contraparte) +
                     "</td><td class=\"td-competencia\">\n                " + n.competencia +
                     "\n            </td><td class=\"td-valor\">R$ " + dinheiro_br(n.valor_servico) +
                     "</td><td class=\"td-situacao\">";
            if (i != cenario.indice_sem_situacao) {
                corpo += "<img src=\"";
                corpo += icone_situacao(n.situacao);
                corpo += "\" width=\"20\" height=\"20\" alt=\"\" data-toggle=\"tooltip\" data-original-title=\"" +
                         html(n.situacao) + "\">";
            }
            corpo +=
                "</td><td class=\"td-opcoes\"><a class=\"icone-trigger\" href=\"#\" title=\"Opções\">"
                "<img src=\"/EmissorNacional/img/op-menu.svg\" width=\"20\" height=\"20\" alt=\"Opções\"></a>"
                "<div class=\"popover bs-popover-left\" role=\"tooltip\" style=\"display: none;\">"
                "<div class=\"popover-body\"><a href=\"";
            corpo += PREFIXO_DOWNLOAD + n.chave;
            corpo +=
                "\" title=\"Download XML\"><img src=\"/EmissorNacional/img/op-xml.svg\" width=\"24\" "
                "height=\"24\" alt=\"XML\"></a><a href=\"/EmissorNacional/Notas/Download/DANFSe/";
            corpo += n.chave;
            corpo +=
                "\" title=\"Download DANFSe\"><img src=\"/EmissorNacional/img/op-pdf.svg\" width=\"24\" "
                "height=\"24\" alt=\"PDF\"></a></div></div></td></tr>";
        }
        corpo += "</tbody></table>";

        // Paginação no estilo do Bootstrap; a "Próxima" fica no item desabilitado na última página.
        corpo += "<nav aria-label=\"Paginação\"><ul class=\"pagination\">";
        corpo += std::string("<li class=\"page-item") + (pg <= 1 ? " disabled" : "") +
                 "\"><a class=\"page-link\" data-toggle=\"tooltip\" data-original-title=\"Anterior\" href=\"" +
                 link_lista(t, ini_valida, fim_valida, std::max(1, pg - 1)) + "\">&laquo;</a></li>";
        for (int p = std::max(1, pg - 3); p <= std::min(paginas, pg + 3); ++p) {
            if (p == pg) {
                corpo +=
                    "<li class=\"page-item active\"><span class=\"page-link\">" + std::to_string(p) + "</span></li>";
            } else {
                corpo += "<li class=\"page-item\"><a class=\"page-link\" href=\"" +
                         link_lista(t, ini_valida, fim_valida, p) + "\">" + std::to_string(p) + "</a></li>";
            }
        }
        corpo += std::string("<li class=\"page-item") + (pg >= paginas ? " disabled" : "") +
                 "\"><a class=\"page-link\" data-toggle=\"tooltip\" data-original-title=\"Próxima\" href=\"" +
                 link_lista(t, ini_valida, fim_valida, pg + 1) + "\">&raquo;</a></li></ul></nav>";

        std::string scripts = SCRIPT_LISTA;
        if (cenario.proxima_com_erro && pg == 1) scripts += SCRIPT_PROXIMA_COM_ERRO;
        res.set_content(pagina(std::string("NFS-e - Emissor Nacional - ") + t.titulo, corpo, true, scripts),
                        "text/html; charset=utf-8");
    }

    // Posição da nota na lista que o navegador viu por último para aquele tipo.
    int indice_na_lista_vista(const std::string& tipo, const std::string& chave) {
        std::pair<std::string, std::string> periodo;
        {
            std::lock_guard<std::mutex> trava(mutex);
            periodo = ultimo_periodo[tipo];
        }
        const auto lista = filtrar(tipo, data_iso(periodo.first).value_or(""), data_iso(periodo.second).value_or(""));
        for (std::size_t i = 0; i < lista.size(); ++i)
            if (lista[i]->chave == chave) return static_cast<int>(i);
        return -1;
    }

    void responder_download(const httplib::Request& req, httplib::Response& res) {
        if (!sessao_valida()) return redirecionar_login(res);
        const std::string chave = req.matches[1];
        const auto it = por_chave.find(chave);
        if (it == por_chave.end()) {
            res.status = 404;
            res.set_content("NFS-e não encontrada.", "text/plain; charset=utf-8");
            return;
        }
        const NotaGerada& nota = notas.at(it->second.first)[it->second.second];
        const int indice = indice_na_lista_vista(it->second.first, chave);
        const std::string disposicao =
            "attachment; filename=\"" +
            (indice >= 0 && indice == cenario.indice_download_sem_chave ? std::string("nfse") : chave) + ".xml\"";
        if (indice >= 0 && indice == cenario.indice_sessao_encerrada) {
            sessao_encerrada = true;
            return redirecionar_login(res);
        }
        if (indice >= 0 && indice == cenario.indice_download_login && !redirecionou_login.exchange(true))
            return redirecionar_login(res);
        if (indice >= 0 && indice == cenario.indice_download_pagina_erro) {
            res.status = 500;
            res.set_content(
                "<html><head><title>Erro</title></head><body><h1>Erro no servidor</h1>"
                "<p>Não foi possível processar a solicitação.</p></body></html>",
                "text/html; charset=utf-8");
            return;
        }
        if (indice >= 0 && indice == cenario.indice_download_falha) {
            // O download começa (cabeçalhos de anexo) e a conexão cai no meio: o navegador fica na lista e o
            // arquivo nunca se completa.
            res.set_header("Content-Disposition", disposicao);
            const std::string* corpo = &nota.xml;
            res.set_content_provider(corpo->size(), TIPO_XML,
                                     [corpo](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         return sink.write(corpo->data(), corpo->size() / 3);
                                     });
            return;
        }
        res.set_header("Content-Disposition", disposicao);
        if (indice >= 0 && indice == cenario.indice_download_xml_cortado) {
            res.set_content(nota.xml.substr(0, nota.xml.size() / 2), TIPO_XML);
            return;
        }
        if (indice < 0 || indice != cenario.indice_download_lento) {
            res.set_content(nota.xml, TIPO_XML);
            return;
        }
        // Download lento: um pedaço na hora (o navegador já cria o arquivo temporário), o resto ao longo do atraso.
        const std::string* corpo = &nota.xml;
        const int partes = 10;
        const auto pausa = std::chrono::milliseconds(std::max(0, cenario.atraso_download_ms) / partes);
        const std::size_t tamanho_parte = corpo->size() / (partes + 1) + 1;
        res.set_chunked_content_provider(
            TIPO_XML, [this, corpo, pausa, tamanho_parte](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= corpo->size()) {
                    sink.done();
                    return true;
                }
                if (offset > 0 && esperar(pausa)) return false;
                const std::size_t n = std::min(tamanho_parte, corpo->size() - offset);
                return sink.write(corpo->data() + offset, n);
            });
    }
};

namespace {
// As notas do portal na forma do pacote de esquemas de 24/11/2026.
void passar_para_2026_11_24(std::vector<NotaGerada>& notas) {
    for (NotaGerada& n : notas) n.xml = na_forma_2026_11_24(std::move(n.xml));
}
}  // namespace

PortalSimulado::PortalSimulado(CenarioPortal cenario, int porta) : impl_(std::make_unique<Impl>()) {
    Impl& p = *impl_;
    p.cenario = std::move(cenario);
    for (const TipoLista& t : TIPOS) {
        const int quantidade = std::string(t.tipo) == "emitidas" ? p.cenario.notas_emitidas : p.cenario.notas_recebidas;
        auto notas = gerar_notas(quantidade, t.tipo, p.cenario.semente);
        if (p.cenario.leiaute_2026_11_24) passar_para_2026_11_24(notas);
        std::reverse(notas.begin(), notas.end());
        for (std::size_t i = 0; i < notas.size(); ++i) p.por_chave[notas[i].chave] = {t.tipo, i};
        p.notas[t.tipo] = std::move(notas);
    }

    httplib::Server& s = p.servidor;
    // Conexões ociosas do navegador não seguram o destrutor por muito tempo.
    s.set_keep_alive_timeout(1);
    // Sem SO_REUSEPORT (padrão do httplib no Linux): porta ocupada por outro portal tem de falhar, não ser dividida.
    s.set_socket_options([](socket_t sock) {
        int sim = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&sim), sizeof(sim));
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof(sim));
#endif
    });
    s.Get("/", [&p](const httplib::Request&, httplib::Response& res) { p.redirecionar_login(res); });
    s.Get(CAMINHO_LOGIN, [&p](const httplib::Request&, httplib::Response& res) { p.responder_login(res, false); });
    s.Post(CAMINHO_LOGIN, [&p](const httplib::Request&, httplib::Response& res) {
        if (p.cenario.login_concluido)
            res.set_redirect(CAMINHO_INICIO);
        else
            p.responder_login(res, true);
    });
    s.Get(CAMINHO_INICIO, [&p](const httplib::Request&, httplib::Response& res) { p.responder_inicio(res); });
    s.Get("/EmissorNacional/", [&p](const httplib::Request&, httplib::Response& res) { p.responder_inicio(res); });
    for (const TipoLista& t : TIPOS) {
        s.Get(t.caminho,
              [&p, &t](const httplib::Request& req, httplib::Response& res) { p.responder_lista(t, req, res); });
    }
    s.Get(R"(/EmissorNacional/Notas/Download/NFSe/([0-9A-Za-z]+))",
          [&p](const httplib::Request& req, httplib::Response& res) { p.responder_download(req, res); });
    s.Get(R"(/EmissorNacional/Notas/Download/DANFSe/([0-9A-Za-z]+))",
          [](const httplib::Request&, httplib::Response& res) {
              res.status = 404;
              res.set_content("DANFSe indisponível neste ambiente.", "text/plain; charset=utf-8");
          });
    s.Get(R"(/EmissorNacional/img/([a-z-]+\.svg))", [](const httplib::Request& req, httplib::Response& res) {
        const auto it = imagens().find(req.matches[1]);
        if (it == imagens().end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second, "image/svg+xml");
    });

    if (porta == 0) {
        p.porta = s.bind_to_any_port("127.0.0.1");
        if (p.porta < 0) throw std::runtime_error("Portal simulado: não foi possível abrir uma porta livre");
    } else {
        if (!s.bind_to_port("127.0.0.1", porta))
            throw std::runtime_error("Portal simulado: não foi possível abrir a porta " + std::to_string(porta));
        p.porta = porta;
    }
    // O socket já escuta: conexões feitas antes da thread começar ficam na fila.
    p.thread = std::thread([&p] {
        p.servidor.listen_after_bind();
        p.thread_terminou = true;
    });
}

PortalSimulado::~PortalSimulado() {
    {
        std::lock_guard<std::mutex> trava(impl_->mutex);
        impl_->parando = true;
    }
    impl_->parar_cv.notify_all();
    // stop() só age com o servidor já no laço de aceitação.
    while (!impl_->servidor.is_running() && !impl_->thread_terminou)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->servidor.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string PortalSimulado::url_base() const {
    return "http://127.0.0.1:" + std::to_string(impl_->porta);
}

int PortalSimulado::porta() const {
    return impl_->porta;
}

std::vector<NotaGerada> PortalSimulado::notas_filtradas(const std::string& tipo_nota, const std::string& data_inicio,
                                                        const std::string& data_fim) const {
    if (!impl_->notas.count(tipo_nota)) throw std::invalid_argument("tipo de nota desconhecido: " + tipo_nota);
    const auto inicio = data_iso(data_inicio);
    const auto fim = data_iso(data_fim);
    if (!inicio || !fim) throw std::invalid_argument("data inválida (esperado dd/mm/aaaa)");
    std::vector<NotaGerada> lista;
    for (const NotaGerada* n : impl_->filtrar(tipo_nota, *inicio, *fim)) lista.push_back(*n);
    return lista;
}

}  // namespace quorvex::teste
