#include "tests/api/api_simulada.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/compactacao.h"
#include "workfolder/path_helper.h"

namespace quorvex::teste {

using nlohmann::json;

namespace {

std::string base64_gzip(const std::string& xml) {
    return api::codificar_base64(api::compactar_gzip(xml));
}

std::string minusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// CNPJ do certificado do cliente: o fim do CN "NOME:CNPJ".
std::string cnpj_do_cliente(const SSL* ssl) {
    if (ssl == nullptr) return {};
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (cert == nullptr) return {};
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    X509_free(cert);
    std::string texto = cn;
    const auto p = texto.rfind(':');
    return p == std::string::npos ? std::string() : texto.substr(p + 1);
}

// Dígitos verificadores conferidos aqui com uma conta própria (não a do programa): módulo 11, cada caractere valendo o
// código ASCII menos 48, pesos 2 a 9 (CNPJ) ou 2 a 11 (CPF) da direita para a esquerda.
char dv_modulo_11(const std::string& s, int peso_maximo) {
    int soma = 0, peso = 2;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        soma += (*it - 48) * peso;
        peso = peso == peso_maximo ? 2 : peso + 1;
    }
    return static_cast<char>('0' + (soma % 11 < 2 ? 0 : 11 - soma % 11));
}
bool dv_cnpj_confere(const std::string& c) {
    if (c.size() != 14) return false;
    for (std::size_t i = 0; i < 14; ++i)
        if (!(std::isdigit(static_cast<unsigned char>(c[i])) || (i < 12 && c[i] >= 'A' && c[i] <= 'Z'))) return false;
    const std::string b = c.substr(0, 12), d1 = b + dv_modulo_11(b, 9);
    return d1 + dv_modulo_11(d1, 9) == c;
}
bool dv_cpf_confere(const std::string& c) {
    if (c.size() != 11 || c.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string b = c.substr(0, 9), d1 = b + dv_modulo_11(b, 11);
    return d1 + dv_modulo_11(d1, 11) == c;
}

json erro(const std::string& codigo, const std::string& descricao) {
    return json::array({{{"Codigo", codigo}, {"Descricao", descricao}, {"Complemento", nullptr}}});
}

json corpo(const std::string& status) {
    return {{"StatusProcessamento", status},
            {"LoteDFe", json::array()},
            {"Alertas", json::array()},
            {"Erros", json::array()},
            {"TipoAmbiente", "PRODUCAO"},
            {"VersaoAplicativo", "simulada-1.0"},
            {"DataHoraProcessamento", "2025-04-01T10:00:00-03:00"},
            {"CampoDeVersaoFutura", {{"ignorado", true}}}};
}

}  // namespace

struct ApiSimulada::Impl {
    CenarioApi cenario;
    std::vector<std::string> arquivos;  // ArquivoXml de cada documento, pronto
    std::map<std::string, std::vector<std::string>> arquivos_por_cnpj;
    mutable std::mutex mutex;
    std::vector<std::string> pedidos;
    std::vector<std::string> aceites;
    std::set<std::string> clientes;
    std::function<void(int)> observador;
    // A espera das respostas lentas acaba quando o servidor para.
    std::condition_variable parar;
    bool parando = false;
    int contador = 0;
    std::unique_ptr<httplib::SSLServer> servidor;
    std::thread thread;
    std::atomic<bool> thread_terminou{false};
    int porta = 0;

    void preparar(const std::vector<DocumentoSimulado>& docs) {
        for (const auto& d : docs) arquivos.push_back(base64_gzip(xml_servido(d)));
    }
    void preparar_por_cnpj() {
        for (const auto& [cnpj, docs] : cenario.por_cnpj)
            for (const auto& d : docs) arquivos_por_cnpj[cnpj].push_back(base64_gzip(xml_servido(d)));
    }
    // O XML que vai no ArquivoXml: a NFS-e na forma de leiaute que o cenário pede.
    std::string xml_servido(const DocumentoSimulado& d) const {
        return cenario.leiaute_2026_11_24 && d.tipo == "NFSE" ? na_forma_2026_11_24(d.xml) : d.xml;
    }

    void esperar(int ms) {
        std::unique_lock trava(mutex);
        parar.wait_for(trava, std::chrono::milliseconds(ms), [this] { return parando; });
    }

    // O ArquivoXml do documento i, com os defeitos pedidos pelo cenário.
    std::string arquivo_xml(const DocumentoSimulado& d, const std::string& pronto, bool lote) const {
        const bool com_defeito = lote || cenario.defeito_tambem_avulso;
        if (com_defeito && cenario.base64_invalido.count(d.nsu)) return "H4sI%%%não-é-base64%%%";
        if (com_defeito && cenario.gzip_invalido.count(d.nsu)) return api::codificar_base64("isto não é gzip");
        return pronto;
    }

    json item(const DocumentoSimulado& d, const std::string& pronto, bool lote) const {
        const bool min = cenario.nomes_em_minusculas;
        std::string tipo = min ? minusculas(d.tipo) : d.tipo, evento = min ? minusculas(d.tipo_evento) : d.tipo_evento;
        return {{"NSU", d.nsu},
                {"ChaveAcesso", d.chave},
                {"TipoDocumento", tipo},
                {"TipoEvento", evento.empty() ? json(nullptr) : json(evento)},
                {"ArquivoXml", arquivo_xml(d, pronto, lote)},
                {"DataHoraGeracao", "2025-04-01T10:00:00-03:00"}};
    }

    // Os documentos da resposta: o lote depois (ou a partir) do NSU, ou só o NSU pedido.
    json documentos(std::uint64_t nsu, bool lote, const std::string& cnpj) {
        const CenarioApi& c = cenario;
        json lista = json::array();
        std::lock_guard trava(mutex);
        static const std::vector<DocumentoSimulado> nenhum;
        static const std::vector<std::string> nenhum_pronto;
        const bool por_cnpj = !c.por_cnpj.empty();
        const auto docs_cnpj = c.por_cnpj.find(cnpj);
        const auto& docs = !por_cnpj ? c.documentos : docs_cnpj == c.por_cnpj.end() ? nenhum : docs_cnpj->second;
        const auto prontos_cnpj = arquivos_por_cnpj.find(cnpj);
        const auto& prontos = !por_cnpj                                 ? arquivos
                              : prontos_cnpj == arquivos_por_cnpj.end() ? nenhum_pronto
                                                                        : prontos_cnpj->second;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const auto& d = docs[i];
            if (c.inexistentes.count(d.nsu)) continue;
            if (!lote) {
                if (d.nsu == nsu) lista.push_back(item(d, prontos[i], false));
                continue;
            }
            if (static_cast<int>(lista.size()) >= c.por_pagina) break;
            if (c.fora_do_lote.count(d.nsu)) continue;
            const std::uint64_t de = c.so_nsus_abaixo ? 1 : nsu;
            if (c.nsu_inclusivo || c.so_nsus_abaixo ? d.nsu < de : d.nsu <= de) continue;
            lista.push_back(item(d, prontos[i], true));
        }
        return lista;
    }

    void responder(const httplib::Request& req, httplib::Response& res) {
        int numero;
        std::function<void(int)> obs;
        {
            std::lock_guard trava(mutex);
            numero = ++contador;
            std::string endereco = req.path;
            if (!req.params.empty()) {
                endereco += "?";
                for (const auto& [k, v] : req.params) endereco += k + "=" + v + "&";
                endereco.pop_back();
            }
            pedidos.push_back(endereco);
            aceites.push_back(req.get_header_value("Accept"));
            obs = observador;
        }
        if (obs) obs(numero);
        const CenarioApi& c = cenario;
        if (c.latencia_ms > 0) esperar(c.latencia_ms);
        if (numero == c.requisicao_lenta) esperar(c.atraso_lento_ms);
        if (numero == c.requisicao_429) {
            if (!c.retry_after.empty()) res.set_header("Retry-After", c.retry_after);
            res.status = 429;
            res.set_content(R"({"mensagem":"Too Many Requests"})", "application/json");
            return;
        }
        if (c.requisicao_500 > 0 && numero >= c.requisicao_500 && numero < c.requisicao_500 + c.quantas_500) {
            res.status = 500;
            res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
            return;
        }
        if (numero == c.requisicao_404_html) {
            res.status = 404;
            res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
            return;
        }

        // Como a produção desde novembro de 2026: a inscrição consultada vai sempre (cnpjConsulta ou cpfConsulta, nunca
        // os dois); a do próprio certificado, outro estabelecimento da mesma raiz ou um contribuinte que deu
        // procuração ao titular do certificado.
        const std::string do_cliente = cnpj_do_cliente(req.ssl);
        {
            std::lock_guard trava(mutex);
            clientes.insert(do_cliente);
        }
        const bool tem_cnpj = req.has_param("cnpjConsulta"), tem_cpf = req.has_param("cpfConsulta");
        auto rejeitar = [&](json erros) {
            json j = corpo("REJEICAO");
            j["Erros"] = std::move(erros);
            res.status = 400;
            res.set_content(j.dump(), "application/json");
        };
        if (tem_cnpj && tem_cpf)
            return rejeitar(erro("E2244", "Informe apenas um dos parâmetros cnpjConsulta ou cpfConsulta"));
        if (!tem_cnpj && !tem_cpf && !c.aceita_sem_inscricao) return rejeitar(json::array());
        const std::string cnpj = tem_cnpj  ? req.get_param_value("cnpjConsulta")
                                 : tem_cpf ? req.get_param_value("cpfConsulta")
                                           : do_cliente;
        if (tem_cnpj && !dv_cnpj_confere(cnpj))
            return rejeitar(erro("E2246", "CNPJ consultado com dígito verificador inválido"));
        if (tem_cpf && !dv_cpf_confere(cnpj))
            return rejeitar(erro("E2247", "CPF consultado com dígito verificador inválido"));
        std::string tipo_consulta;
        if (cnpj == do_cliente)
            tipo_consulta = "InscricaoCertificado";
        else if (cnpj.size() == 14 && do_cliente.size() == 14 && cnpj.substr(0, 8) == do_cliente.substr(0, 8))
            tipo_consulta = "CnpjBase";
        else if (auto it = c.procuracoes.find(do_cliente); it != c.procuracoes.end() && it->second.count(cnpj))
            tipo_consulta = "Procuracao";
        else
            return rejeitar(
                erro("E2245", "Não há procuração da inscrição " + cnpj + " para a inscrição " + do_cliente));
        if (c.cnpjs_sem_resposta.count(cnpj)) {
            res.status = 503;
            res.set_content("<html><body>Service Unavailable</body></html>", "text/html");
            return;
        }
        if (c.rejeicao_sem_erros) return rejeitar(json::array());
        if (c.rejeicao) {
            json j = corpo("REJEICAO");
            j["Erros"] = erro("E1235", "Parâmetro lote inválido para o contribuinte");
            res.status = 400;
            res.set_content(j.dump(), "application/json");
            return;
        }

        const std::uint64_t nsu = std::stoull(req.matches[1]);
        const bool lote = req.get_param_value("lote") != "false";
        json j = corpo(c.nomes_em_minusculas ? "documentos_localizados" : "DOCUMENTOS_LOCALIZADOS");
        j["LoteDFe"] = documentos(nsu, lote, cnpj);
        j["TipoConsulta"] = tipo_consulta;
        if (j["LoteDFe"].empty()) {
            j = corpo(c.nomes_em_minusculas ? "nenhum_documento_localizado" : "NENHUM_DOCUMENTO_LOCALIZADO");
            j["TipoConsulta"] = tipo_consulta;
            j["Erros"] = lote ? erro("E2220", "Nenhum documento localizado a partir do NSU informado")
                              : erro("E2230", "Nenhum documento localizado com o NSU informado");
            res.status = 404;
        }
        std::string texto = j.dump();
        if (numero == c.requisicao_json_malformado) texto.resize(texto.size() / 2);
        res.set_content(texto, "application/json");
    }
};

ApiSimulada::ApiSimulada(CenarioApi cenario, const MaterialTls& material, int porta) : impl_(std::make_unique<Impl>()) {
    Impl& p = *impl_;
    p.cenario = std::move(cenario);
    p.preparar(p.cenario.documentos);
    p.preparar_por_cnpj();

    X509_STORE* confiaveis = X509_STORE_new();
    X509_STORE_add_cert(confiaveis, material.ac.certificado.get());
    p.servidor = std::make_unique<httplib::SSLServer>(material.servidor.certificado.get(),
                                                      material.servidor.chave.get(), confiaveis);
    if (!p.servidor->is_valid()) throw std::runtime_error("API simulada: contexto TLS inválido");
    // Com verificação do cliente, a retomada de sessão TLS exige um contexto de sessão (sem ele: "internal error").
    static const unsigned char contexto[] = "quorvex-api-simulada";
    SSL_CTX_set_session_id_context(p.servidor->ssl_context(), contexto, sizeof contexto - 1);
    // Sem o algoritmo de Nagle: a resposta sai em vários pedaços e, com ele, o último esperaria o ACK atrasado do
    // cliente (cerca de 40 ms por resposta, que as medições contariam como tempo do lote).
    p.servidor->set_tcp_nodelay(true);
    p.servidor->Get(R"(/contribuintes/DFe/(\d+))",
                    [&p](const httplib::Request& req, httplib::Response& res) { p.responder(req, res); });
    if (porta == 0) {
        p.porta = p.servidor->bind_to_any_port("127.0.0.1");
    } else {
        if (!p.servidor->bind_to_port("127.0.0.1", porta))
            throw std::runtime_error("API simulada: porta " + std::to_string(porta) + " indisponível");
        p.porta = porta;
    }
    if (p.porta <= 0) throw std::runtime_error("API simulada: nenhuma porta livre");
    p.thread = std::thread([&p] {
        p.servidor->listen_after_bind();
        p.thread_terminou = true;
    });
}

ApiSimulada::~ApiSimulada() {
    {
        std::lock_guard trava(impl_->mutex);
        impl_->parando = true;
    }
    impl_->parar.notify_all();
    while (!impl_->servidor->is_running() && !impl_->thread_terminou)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->servidor->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string ApiSimulada::url_base() const {
    return "https://127.0.0.1:" + std::to_string(impl_->porta) + "/contribuintes";
}
int ApiSimulada::porta() const {
    return impl_->porta;
}

std::vector<std::string> ApiSimulada::pedidos() const {
    std::lock_guard trava(impl_->mutex);
    return impl_->pedidos;
}

std::set<std::string> ApiSimulada::clientes() const {
    std::lock_guard trava(impl_->mutex);
    return impl_->clientes;
}

std::vector<std::string> ApiSimulada::aceites() const {
    std::lock_guard trava(impl_->mutex);
    return impl_->aceites;
}

void ApiSimulada::acrescentar(const std::vector<DocumentoSimulado>& documentos) {
    std::lock_guard trava(impl_->mutex);
    impl_->cenario.documentos.insert(impl_->cenario.documentos.end(), documentos.begin(), documentos.end());
    impl_->preparar(documentos);
}

void ApiSimulada::ao_receber(std::function<void(int)> observador) {
    std::lock_guard trava(impl_->mutex);
    impl_->observador = std::move(observador);
}

std::string xml_evento(const std::string& chave_nota, const std::string& codigo, const std::string& chave_substituta) {
    std::string grupo = "<" + codigo + "><xDesc>" +
                        (codigo == "e105102" ? "Cancelamento de NFS-e por Substituição" : "Cancelamento de NFS-e") +
                        "</xDesc><cMotivo>1</cMotivo><xMotivo>Erro na emissão</xMotivo>";
    if (!chave_substituta.empty()) grupo += "<chSubstituta>" + chave_substituta + "</chSubstituta>";
    grupo += "</" + codigo + ">";
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + "<evento xmlns=\"" + NAMESPACE_NFSE +
           "\" versao=\"1.00\"><infEvento Id=\"EVT" + chave_nota + codigo.substr(1) +
           "001\"><verAplic>SefinNac_1.2.0</verAplic><ambGer>2</ambGer><nSeqEvento>1</nSeqEvento>"
           "<dhProc>2025-04-01T10:00:00-03:00</dhProc><nDFSe>1</nDFSe><pedRegEvento versao=\"1.00\"><infPedReg "
           "Id=\"PRE" +
           chave_nota + codigo.substr(1) +
           "001\"><tpAmb>1</tpAmb><verAplic>EmissorWeb_1.4.2</verAplic>"
           "<dhEvento>2025-04-01T09:59:00-03:00</dhEvento><CNPJAutor>" +
           CNPJ_NOSSA_EMPRESA + "</CNPJAutor><chNFSe>" + chave_nota + "</chNFSe><nPedRegEvento>1</nPedRegEvento>" +
           grupo + "</infPedReg></pedRegEvento></infEvento></evento>";
}

MovimentoSimulado gerar_movimento(int emitidas, int recebidas, int maximo_eventos, unsigned semente) {
    MovimentoSimulado m;
    m.emitidas = gerar_notas(emitidas, "emitidas", semente);
    m.recebidas = gerar_notas(recebidas, "recebidas", semente);
    std::vector<const NotaGerada*> todas;
    for (const auto& n : m.emitidas) todas.push_back(&n);
    for (const auto& n : m.recebidas) todas.push_back(&n);
    std::stable_sort(todas.begin(), todas.end(),
                     [](const NotaGerada* a, const NotaGerada* b) { return a->data_emissao < b->data_emissao; });

    // Quem substitui quem: a nota nova traz <chSubstda> com a chave da anterior.
    std::map<std::string, std::string> substituta_de;
    for (const NotaGerada* n : todas) {
        const auto ini = n->xml.find("<chSubstda>");
        if (ini != std::string::npos) substituta_de[n->xml.substr(ini + 11, 50)] = n->chave;
    }

    std::uint64_t nsu = 0;
    std::vector<DocumentoSimulado> adiados;
    int ordem = 0;
    for (const NotaGerada* n : todas) {
        m.documentos.push_back({++nsu, n->chave, "NFSE", "", n->xml});
        m.situacao[n->chave] = "NFS-e Gerada";
        const bool cancelada = n->situacao == "NFS-e Cancelada";
        const bool substituida = n->situacao == "NFS-e Substituída" && substituta_de.count(n->chave);
        if ((!cancelada && !substituida) || m.eventos >= maximo_eventos) continue;
        ++m.eventos;
        m.situacao[n->chave] = substituida ? "NFS-e Substituída" : "NFS-e Cancelada";
        DocumentoSimulado e{
            0, n->chave, "EVENTO", substituida ? "CANCELAMENTO_POR_SUBSTITUICAO" : "CANCELAMENTO",
            xml_evento(n->chave, substituida ? "e105102" : "e101101", substituida ? substituta_de[n->chave] : "")};
        if (ordem++ % 2 == 0) {
            e.nsu = ++nsu;
            m.documentos.push_back(std::move(e));
        } else {
            adiados.push_back(std::move(e));
        }
    }
    for (auto& e : adiados) {
        e.nsu = ++nsu;
        m.documentos.push_back(std::move(e));
    }
    return m;
}

std::string trocar_todos(std::string texto, const std::string& de, const std::string& para) {
    for (std::size_t p = texto.find(de); p != std::string::npos; p = texto.find(de, p + para.size()))
        texto.replace(p, de.size(), para);
    return texto;
}

MovimentoSimulado movimento_da_empresa(const std::string& cnpj, int emitidas, int recebidas, int maximo_eventos,
                                       unsigned semente) {
    MovimentoSimulado m = gerar_movimento(emitidas, recebidas, maximo_eventos, semente);
    const std::string nosso = CNPJ_NOSSA_EMPRESA;
    for (auto& d : m.documentos) d.xml = trocar_todos(d.xml, nosso, cnpj), d.chave = trocar_todos(d.chave, nosso, cnpj);
    for (auto* lista : {&m.emitidas, &m.recebidas})
        for (auto& n : *lista) n.xml = trocar_todos(n.xml, nosso, cnpj), n.chave = trocar_todos(n.chave, nosso, cnpj);
    std::map<std::string, std::string> situacao;
    for (const auto& [chave, s] : m.situacao) situacao[trocar_todos(chave, nosso, cnpj)] = s;
    m.situacao = std::move(situacao);
    return m;
}

std::string cnpj_de_teste(int ordem) {
    std::string base = std::to_string(30000000 + ordem) + "0001";
    for (const auto& pesos : {std::vector<int>{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2},
                              std::vector<int>{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}}) {
        int soma = 0;
        for (std::size_t i = 0; i < pesos.size(); ++i) soma += (base[i] - '0') * pesos[i];
        const int resto = soma % 11;
        base += static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
    }
    return base;
}

std::string cnpj_alfanumerico_de_teste(int ordem) {
    std::string base = std::to_string(1000000 + ordem).substr(1);
    base = "Q" + base.substr(0, 1) + "X" + base.substr(1) + "0A01";
    const std::string d1 = base + dv_modulo_11(base, 9);
    return d1 + dv_modulo_11(d1, 9);
}

std::vector<std::uint64_t> nsus_do_movimento(const MovimentoSimulado& movimento) {
    std::vector<std::uint64_t> r;
    for (const auto& d : movimento.documentos) r.push_back(d.nsu);
    return r;
}

std::vector<std::uint64_t> nsus_no_acervo(const std::filesystem::path& banco) {
    sqlite3* db = nullptr;
    sqlite3_open(texto_utf8(banco).c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT nsu FROM documentos ORDER BY nsu", -1, &st, nullptr);
    std::vector<std::uint64_t> r;
    while (sqlite3_step(st) == SQLITE_ROW) r.push_back(static_cast<std::uint64_t>(sqlite3_column_int64(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
}

// ---- Eventos da reforma -------------------------------------------------------------------------------------
// O grupo de cada código, o xDesc e o mínimo de cada TE do tiposEventos_v1.01.xsd; o TipoEvento do swagger do ADN.

namespace {

struct GrupoDaReforma {
    const char* codigo;
    const char* tipo_evento;
    const char* x_desc;
    const char* minimo;  // os filhos obrigatórios depois do xDesc
};

const GrupoDaReforma GRUPOS_DA_REFORMA[] = {
    {"e101103", "SOLICITACAO_CANCELAMENTO_ANALISE_FISCAL", "Solicitacao de Analise Fiscal para Cancelamento de NFS-e",
     "<cMotivo>1</cMotivo><xMotivo>Erro na emissão da nota fiscal</xMotivo>"},
    {"e105104", "CANCELAMENTO_DEFERIDO_ANALISE_FISCAL", "Cancelamento de NFS-e Deferido por Análise Fiscal",
     "<CPFAgTrib>12345678909</CPFAgTrib><cMotivo>1</cMotivo><xMotivo>Cancelamento extemporâneo deferido</xMotivo>"},
    {"e105105", "CANCELAMENTO_INDEFERIDO_ANALISE_FISCAL", "Cancelamento de NFS-e Indeferido por Análise Fiscal",
     "<CPFAgTrib>12345678909</CPFAgTrib><cMotivo>1</cMotivo><xMotivo>Cancelamento extemporâneo indeferido</xMotivo>"},
    {"e202201", "CONFIRMACAO_PRESTADOR", "Confirmação do Prestador", ""},
    {"e203202", "CONFIRMACAO_TOMADOR", "Confirmação do Tomador", ""},
    {"e204203", "CONFIRMACAO_INTERMEDIARIO", "Confirmação do Intermediário", ""},
    {"e205204", "CONFIRMACAO_TACITA", "Confirmação Tácita", ""},
    {"e202205", "REJEICAO_PRESTADOR", "Rejeição do Prestador", "<infRej><cMotivo>9</cMotivo></infRej>"},
    {"e203206", "REJEICAO_TOMADOR", "Rejeição do Tomador", "<infRej><cMotivo>9</cMotivo></infRej>"},
    {"e204207", "REJEICAO_INTERMEDIARIO", "Rejeição do Intermediário", "<infRej><cMotivo>9</cMotivo></infRej>"},
    {"e205208", "ANULACAO_REJEICAO", "Anulação da Rejeição",
     "<infAnRej><CPFAgTrib>12345678909</CPFAgTrib><idEvManifRej>00000000000000000000000000000000000000000000000000"
     "203206001</idEvManifRej><xMotivo>Rejeição registrada por engano</xMotivo></infAnRej>"},
    {"e305101", "CANCELAMENTO_POR_OFICIO", "Cancelamento de NFS-e por Ofício",
     "<CPFAgTrib>12345678909</CPFAgTrib><nProcAdm>2025001</nProcAdm><xProcAdm>Processo administrativo "
     "municipal</xProcAdm>"},
    {"e305102", "BLOQUEIO_POR_OFICIO", "Bloqueio de NFS-e por Ofício",
     "<CPFAgTrib>12345678909</CPFAgTrib><xMotivo>Bloqueio determinado pelo fisco</xMotivo><codEvento>e101101"
     "</codEvento>"},
    {"e305103", "DESBLOQUEIO_POR_OFICIO", "Desbloqueio de NFS-e por Ofício",
     "<CPFAgTrib>12345678909</CPFAgTrib><idBloqOfic>00000000000000000000000000000000000000000000000000305102001"
     "</idBloqOfic>"},
    {"e101101", "CANCELAMENTO", "Cancelamento de NFS-e", "<cMotivo>1</cMotivo><xMotivo>Erro na emissão</xMotivo>"},
    {"e105102", "CANCELAMENTO_POR_SUBSTITUICAO", "Cancelamento de NFS-e por Substituicao", "<cMotivo>01</cMotivo>"},
};

const GrupoDaReforma* grupo_da_reforma(const std::string& codigo) {
    for (const GrupoDaReforma& g : GRUPOS_DA_REFORMA)
        if (codigo == g.codigo) return &g;
    return nullptr;
}

}  // namespace

std::string infrej(const std::string& codigo, const std::string& texto) {
    return "<infRej><cMotivo>" + codigo + "</cMotivo>" + (texto.empty() ? "" : "<xMotivo>" + texto + "</xMotivo>") +
           "</infRej>";
}

std::string xml_evento_da_reforma(const std::string& chave_nota, const EventoDaReforma& e) {
    std::string grupo;
    if (!e.codigo.empty()) {
        const GrupoDaReforma* g = grupo_da_reforma(e.codigo);
        // Código fora da tabela (um evento que o programa não conhece): só o xDesc.
        grupo = "<" + e.codigo + "><xDesc>" + (g != nullptr ? g->x_desc : "Evento desconhecido") + "</xDesc>" +
                (e.conteudo.empty() && g != nullptr ? std::string(g->minimo) : e.conteudo) + "</" + e.codigo + ">";
    }
    const std::string tipo = e.codigo.size() == 7 ? e.codigo.substr(1) : std::string("000000");
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + "<evento xmlns=\"" + NAMESPACE_NFSE +
           "\" versao=\"1.01\"><infEvento Id=\"EVT" + chave_nota + tipo +
           "001\"><verAplic>SefinNac_1.2.0</verAplic><ambGer>2</ambGer><nSeqEvento>1</nSeqEvento><dhProc>" + e.dh_proc +
           "</dhProc><nDFe>1</nDFe><pedRegEvento versao=\"1.01\"><infPedReg Id=\"PRE" + chave_nota + tipo +
           "001\"><tpAmb>1</tpAmb><verAplic>EmissorWeb_1.4.2</verAplic><dhEvento>" + e.dh_proc +
           "</dhEvento><CNPJAutor>" + CNPJ_NOSSA_EMPRESA + "</CNPJAutor><chNFSe>" + chave_nota +
           "</chNFSe><nPedRegEvento>1</nPedRegEvento>" + grupo + "</infPedReg></pedRegEvento></infEvento></evento>";
}

DocumentoSimulado documento_de_evento(std::uint64_t nsu, const std::string& chave_nota, const EventoDaReforma& e) {
    std::string tipo = e.tipo_evento;
    if (tipo.empty())
        if (const GrupoDaReforma* g = grupo_da_reforma(e.codigo)) tipo = g->tipo_evento;
    return {nsu, chave_nota, "EVENTO", tipo, xml_evento_da_reforma(chave_nota, e)};
}

int acrescentar_eventos_da_reforma(MovimentoSimulado& m) {
    if (m.emitidas.size() < 9) return 0;
    auto hora = [](const char* h) { return std::string("2025-04-01T") + h + ":00-03:00"; };
    const std::pair<std::size_t, EventoDaReforma> eventos[] = {
        {0, {"e203206", hora("10:00"), infrej("3"), ""}},
        {0, {"e205208", hora("11:00"), "", ""}},
        {1, {"e203206", hora("10:00"), infrej("3"), ""}},
        {2, {"e101103", hora("10:00"), "", ""}},
        {2, {"e105104", hora("11:00"), "", ""}},
        {3, {"e101103", hora("10:00"), "", ""}},
        {3, {"e105105", hora("11:00"), "", ""}},
        {4, {"e101103", hora("10:00"), "", ""}},
        {5, {"e305102", hora("10:00"), "", ""}},
        {5, {"e305103", hora("11:00"), "", ""}},
        {6, {"e305102", hora("10:00"), "", ""}},
        {7, {"e205204", hora("10:00"), "", ""}},
        {8, {"", hora("10:00"), "", "INCLUSAO_NFSE_DAN"}},
        {8, {"e999999", hora("10:00"), "", ""}},  // código fictício, de propósito
    };
    std::uint64_t nsu = m.documentos.empty() ? 0 : m.documentos.back().nsu;
    for (const auto& [nota, evento] : eventos)
        m.documentos.push_back(documento_de_evento(++nsu, m.emitidas[nota].chave, evento));
    // O deferimento cancela; uma substituição que a nota já tenha prevalece.
    if (std::string& situacao = m.situacao[m.emitidas[2].chave]; situacao == "NFS-e Gerada")
        situacao = "NFS-e Cancelada";
    m.eventos += static_cast<int>(std::size(eventos));
    return static_cast<int>(std::size(eventos));
}

}  // namespace quorvex::teste
