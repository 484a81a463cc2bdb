#include "converter_xml_para_xlsx.h"

#include <libxml/tree.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "formatos.h"
#include "xml_seguro.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Namespace do leiaute nacional da NFS-e: os elementos são procurados por ele, qualquer que seja o prefixo.
constexpr const char* NAMESPACE_NFSE = "http://www.sped.fazenda.gov.br/nfse";

const std::string SEPARADOR(60, '=');

class ErroLeitura : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string_view nome_de(const xmlNode* no) {
    return reinterpret_cast<const char*>(no->name);
}

bool eh_elemento_nfse(const xmlNode* no, std::string_view nome) {
    return no->type == XML_ELEMENT_NODE && no->ns != nullptr && no->ns->href != nullptr &&
           std::string_view(reinterpret_cast<const char*>(no->ns->href)) == NAMESPACE_NFSE && nome_de(no) == nome;
}

bool eh_elemento_sem_namespace(const xmlNode* no, std::string_view nome) {
    return no->type == XML_ELEMENT_NODE && no->ns == nullptr && nome_de(no) == nome;
}

// Primeiro filho direto com esse nome, em ordem de documento.
const xmlNode* filho(const xmlNode* pai, std::string_view nome) {
    if (pai == nullptr) return nullptr;
    for (const xmlNode* no = pai->children; no != nullptr; no = no->next)
        if (eh_elemento_nfse(no, nome)) return no;
    return nullptr;
}

// Próximo nó em pré-ordem dentro de raiz (só desce por elementos).
const xmlNode* proximo_em_ordem(const xmlNode* no, const xmlNode* raiz) {
    if (no->type == XML_ELEMENT_NODE && no->children != nullptr) return no->children;
    while (no != raiz) {
        if (no->next != nullptr) return no->next;
        no = no->parent;
    }
    return nullptr;
}

// Primeiro elemento, a qualquer profundidade abaixo de raiz, que satisfaz o critério.
template <typename Criterio>
const xmlNode* primeiro_abaixo_se(const xmlNode* raiz, Criterio criterio) {
    if (raiz == nullptr || raiz->children == nullptr) return nullptr;
    for (const xmlNode* no = raiz->children; no != nullptr && no != raiz; no = proximo_em_ordem(no, raiz))
        if (no->type == XML_ELEMENT_NODE && criterio(no)) return no;
    return nullptr;
}

const xmlNode* primeiro_abaixo(const xmlNode* raiz, std::string_view nome) {
    return primeiro_abaixo_se(raiz, [nome](const xmlNode* no) { return eh_elemento_nfse(no, nome); });
}

// Texto do elemento até o primeiro filho elemento; std::nullopt quando não há texto algum.
std::optional<std::string> texto_de(const xmlNode* elemento) {
    std::optional<std::string> texto;
    for (const xmlNode* no = elemento->children; no != nullptr; no = no->next) {
        if (no->type == XML_ELEMENT_NODE) break;
        if ((no->type == XML_TEXT_NODE || no->type == XML_CDATA_SECTION_NODE) && no->content != nullptr) {
            if (!texto) texto.emplace();
            texto->append(reinterpret_cast<const char*>(no->content));
        }
    }
    if (texto && texto->empty()) return std::nullopt;
    return texto;
}

void ler_texto(const xmlNode* elemento, std::string& campo) {
    if (elemento == nullptr) return;
    if (auto texto = texto_de(elemento)) campo = std::move(*texto);
}

void ler_numero(const xmlNode* elemento, double& campo) {
    if (elemento == nullptr) return;
    const std::string nome(nome_de(elemento));
    auto texto = texto_de(elemento);
    if (!texto) throw ErroLeitura("elemento " + nome + " sem valor");
    auto valor = formato::ler_numero_estrito(*texto);
    if (!valor) throw ErroLeitura("valor numérico inválido em " + nome + ": '" + *texto + "'");
    campo = *valor;
}

DadosNfse extrair_ou_lancar(const fs::path& arquivo_xml) {
    DocumentoXml doc = ler_xml_seguro(arquivo_xml);
    const xmlNode* raiz = xmlDocGetRootElement(doc.get());

    DadosNfse dados;
    dados.arquivo = caminho_para_texto(arquivo_xml.filename());

    // Situação e competência: filhos da raiz, sem namespace (gravados pela anotação).
    for (const xmlNode* no = raiz->children; no != nullptr; no = no->next) {
        if (eh_elemento_sem_namespace(no, "Situacao")) {
            ler_texto(no, dados.situacao);
            break;
        }
    }
    for (const xmlNode* no = raiz->children; no != nullptr; no = no->next) {
        if (eh_elemento_sem_namespace(no, "Competencia")) {
            ler_texto(no, dados.competencia);
            break;
        }
    }

    const xmlNode* inf_nfse = primeiro_abaixo(raiz, "infNFSe");
    ler_texto(filho(inf_nfse, "nNFSe"), dados.numero_nfse);
    ler_texto(filho(inf_nfse, "xLocPrestacao"), dados.cidade_prestacao);
    ler_texto(filho(inf_nfse, "cStat"), dados.status);
    ler_texto(filho(inf_nfse, "dhProc"), dados.data_processamento);

    const xmlNode* emit = primeiro_abaixo(raiz, "emit");
    ler_texto(filho(emit, "CNPJ"), dados.cnpj_emitente);
    ler_texto(filho(emit, "xNome"), dados.nome_emitente);

    // Os valores da nota ficam no "valores" filho de infNFSe; o de infDPS só alimenta valor_servico.
    const xmlNode* valores = primeiro_abaixo_se(raiz, [](const xmlNode* no) {
        return eh_elemento_nfse(no, "valores") && no->parent != nullptr && eh_elemento_nfse(no->parent, "infNFSe");
    });
    ler_numero(filho(valores, "vBC"), dados.base_calculo);
    ler_numero(filho(valores, "pAliqAplic"), dados.aliquota);
    ler_numero(filho(valores, "vISSQN"), dados.valor_issqn);
    ler_numero(filho(valores, "vTotalRet"), dados.valor_total_retencao);
    ler_numero(filho(valores, "vLiq"), dados.valor_liquido);

    ler_texto(filho(primeiro_abaixo(raiz, "infDPS"), "dhEmi"), dados.data_emissao);

    const xmlNode* toma = primeiro_abaixo(raiz, "toma");
    ler_texto(filho(toma, "CNPJ"), dados.cnpj_tomador);
    ler_texto(filho(toma, "xNome"), dados.nome_tomador);
    ler_texto(filho(toma, "IM"), dados.inscricao_municipal_tomador);

    const xmlNode* c_serv = primeiro_abaixo(primeiro_abaixo(raiz, "serv"), "cServ");
    ler_texto(filho(c_serv, "cTribNac"), dados.codigo_servico_nacional);
    ler_texto(filho(c_serv, "cTribMun"), dados.codigo_servico_municipal);
    if (const xmlNode* descricao = filho(c_serv, "xDescServ")) {
        auto texto = texto_de(descricao);
        if (!texto) throw ErroLeitura("elemento xDescServ sem texto");
        dados.descricao_servico = formato::colapsar_espacos(*texto);
    }

    // vServ só vale no caminho infDPS/valores/vServPrest/vServ.
    const xmlNode* v_serv = primeiro_abaixo_se(raiz, [](const xmlNode* no) {
        const xmlNode* p1 = no->parent;
        const xmlNode* p2 = p1 ? p1->parent : nullptr;
        const xmlNode* p3 = p2 ? p2->parent : nullptr;
        return eh_elemento_nfse(no, "vServ") && p1 && eh_elemento_nfse(p1, "vServPrest") && p2 &&
               eh_elemento_nfse(p2, "valores") && p3 && eh_elemento_nfse(p3, "infDPS");
    });
    ler_numero(v_serv, dados.valor_servico);
    return dados;
}

// Extrai com a linha de console da falha; devolve também o motivo, para o registro do construtor.
std::optional<DadosNfse> extrair_com_motivo(const fs::path& arquivo_xml, std::string& motivo) {
    try {
        return extrair_ou_lancar(arquivo_xml);
    } catch (const std::exception& e) {
        motivo = e.what();
    } catch (...) {
        motivo = "erro desconhecido";
    }
    std::cout << "Erro ao processar " << caminho_para_texto(arquivo_xml) << ": " << motivo << std::endl;
    return std::nullopt;
}

// ---- Planilha ----

struct Linha {
    DadosNfse dados;
    std::optional<double> numero;
    std::string data_emissao;
    std::string data_processamento;
};

constexpr std::array<const char*, 22> TITULOS = {"arquivo",
                                                 "numero_nfse",
                                                 "situacao",
                                                 "competencia",
                                                 "data_emissao",
                                                 "data_processamento",
                                                 "cnpj_emitente",
                                                 "nome_emitente",
                                                 "cnpj_tomador",
                                                 "nome_tomador",
                                                 "inscricao_municipal_tomador",
                                                 "cidade_prestacao",
                                                 "descricao_servico",
                                                 "valor_servico",
                                                 "base_calculo",
                                                 "aliquota",
                                                 "valor_issqn",
                                                 "valor_total_retencao",
                                                 "valor_liquido",
                                                 "codigo_servico_nacional",
                                                 "codigo_servico_municipal",
                                                 "status"};

// Uma célula: texto (vazio = célula vazia), número, ou número ausente.
struct Celula {
    enum class Tipo { texto, numero, vazia } tipo = Tipo::vazia;
    const std::string* texto = nullptr;
    double numero = 0.0;
};

Celula celula_texto(const std::string& s) {
    return s.empty() ? Celula{} : Celula{Celula::Tipo::texto, &s, 0.0};
}
Celula celula_numero(double v) {
    return Celula{Celula::Tipo::numero, nullptr, v};
}

std::array<Celula, 22> celulas_da_linha(const Linha& l) {
    const DadosNfse& d = l.dados;
    return {celula_texto(d.arquivo),
            l.numero ? celula_numero(*l.numero) : Celula{},
            celula_texto(d.situacao),
            celula_texto(d.competencia),
            celula_texto(l.data_emissao),
            celula_texto(l.data_processamento),
            celula_texto(d.cnpj_emitente),
            celula_texto(d.nome_emitente),
            celula_texto(d.cnpj_tomador),
            celula_texto(d.nome_tomador),
            celula_texto(d.inscricao_municipal_tomador),
            celula_texto(d.cidade_prestacao),
            celula_texto(d.descricao_servico),
            celula_numero(d.valor_servico),
            celula_numero(d.base_calculo),
            celula_numero(d.aliquota),
            celula_numero(d.valor_issqn),
            celula_numero(d.valor_total_retencao),
            celula_numero(d.valor_liquido),
            celula_texto(d.codigo_servico_nacional),
            celula_texto(d.codigo_servico_municipal),
            celula_texto(d.status)};
}

constexpr std::size_t COLUNA_NUMERO = 1;
constexpr std::size_t LIMITE_CELULA_EXCEL = 32767;  // caracteres que uma célula do Excel aceita

// Largura de cada coluna: min(L + 2, 50), L = maior texto da coluna (título incluído) em caracteres.
std::array<double, 22> calcular_larguras(const std::vector<Linha>& linhas) {
    std::array<std::size_t, 22> maior{};
    for (std::size_t c = 0; c < TITULOS.size(); ++c) maior[c] = formato::contar_caracteres(TITULOS[c]);
    // numero_nfse conta como inteiro só quando toda linha tem número inteiro; senão, como double ("123.0").
    const bool numeros_inteiros = std::all_of(linhas.begin(), linhas.end(), [](const Linha& l) {
        return l.numero && std::trunc(*l.numero) == *l.numero && std::abs(*l.numero) < 9.2e18;
    });
    for (const Linha& l : linhas) {
        const auto celulas = celulas_da_linha(l);
        for (std::size_t c = 0; c < celulas.size(); ++c) {
            const Celula& cel = celulas[c];
            std::size_t tamanho = 0;
            if (cel.tipo == Celula::Tipo::texto) {
                tamanho = formato::contar_caracteres(*cel.texto);
            } else if (cel.tipo == Celula::Tipo::numero) {
                tamanho = (c == COLUNA_NUMERO && numeros_inteiros)
                              ? std::to_string(static_cast<long long>(cel.numero)).size()
                              : formato::texto_do_double(cel.numero).size();
            }
            maior[c] = std::max(maior[c], tamanho);
        }
    }
    std::array<double, 22> larguras{};
    for (std::size_t c = 0; c < maior.size(); ++c)
        larguras[c] = static_cast<double>(std::min<std::size_t>(maior[c] + 2, 50));
    return larguras;
}

// Corta um texto UTF-8 em n caracteres.
std::string cortar_caracteres(const std::string& s, std::size_t n) {
    std::size_t contados = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (contados == n) return s.substr(0, i);
            ++contados;
        }
    }
    return s;
}

struct LiberaWorkbook {
    void operator()(lxw_workbook* w) const noexcept { lxw_workbook_free(w); }
};

void verificar(lxw_error erro, const char* etapa) {
    if (erro != LXW_NO_ERROR) throw std::runtime_error(std::string(etapa) + ": " + lxw_strerror(erro));
}

void gravar_planilha(const fs::path& destino, const std::vector<Linha>& linhas,
                     const std::function<void(const std::string&)>& log) {
    const std::string nome = caminho_para_texto(destino);
    lxw_workbook_options opcoes{};
    opcoes.constant_memory = LXW_TRUE;  // as linhas vão para o disco à medida que são escritas
    std::unique_ptr<lxw_workbook, LiberaWorkbook> workbook(workbook_new_opt(nome.c_str(), &opcoes));
    if (!workbook) throw std::runtime_error("não foi possível criar a planilha");
    lxw_worksheet* planilha = workbook_add_worksheet(workbook.get(), "Notas Fiscais");
    if (planilha == nullptr) throw std::runtime_error("não foi possível criar a aba \"Notas Fiscais\"");
    lxw_format* negrito = workbook_add_format(workbook.get());
    format_set_bold(negrito);

    const auto larguras = calcular_larguras(linhas);
    for (std::size_t c = 0; c < larguras.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        verificar(worksheet_set_column(planilha, col, col, larguras[c], nullptr), "largura de coluna");
        verificar(worksheet_write_string(planilha, 0, col, TITULOS[c], negrito), "cabeçalho");
    }

    lxw_row_t linha_planilha = 1;
    for (const Linha& l : linhas) {
        const auto celulas = celulas_da_linha(l);
        for (std::size_t c = 0; c < celulas.size(); ++c) {
            const Celula& cel = celulas[c];
            const auto col = static_cast<lxw_col_t>(c);
            if (cel.tipo == Celula::Tipo::numero) {
                verificar(worksheet_write_number(planilha, linha_planilha, col, cel.numero, nullptr), "célula");
            } else if (cel.tipo == Celula::Tipo::texto) {
                // Sempre texto: nada de fórmula ou número, mesmo para "=..." ou "0101".
                if (formato::contar_caracteres(*cel.texto) > LIMITE_CELULA_EXCEL) {
                    log("⚠️  Texto longo demais para uma célula foi cortado em " +
                        std::to_string(LIMITE_CELULA_EXCEL) + " caracteres: " + l.dados.arquivo + ", coluna " +
                        TITULOS[c]);
                    const std::string cortado = cortar_caracteres(*cel.texto, LIMITE_CELULA_EXCEL);
                    verificar(worksheet_write_string(planilha, linha_planilha, col, cortado.c_str(), nullptr),
                              "célula");
                } else {
                    verificar(worksheet_write_string(planilha, linha_planilha, col, cel.texto->c_str(), nullptr),
                              "célula");
                }
            }
        }
        ++linha_planilha;
    }

    // workbook_close grava o arquivo e libera o workbook, com ou sem erro.
    const lxw_error erro = workbook_close(workbook.release());
    if (erro != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(erro));
}

std::string sufixo_aleatorio() {
    std::random_device rd;
    std::uniform_int_distribution<unsigned> dist(0, 0xFFFFFF);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", dist(rd));
    return buf;
}

// Grava num arquivo temporário da mesma pasta e só então substitui o destino: uma falha deixa a planilha
// anterior intacta e chega ao chamador como exceção.
void gravar_planilha_com_troca(const fs::path& caminho_saida, const std::vector<Linha>& linhas,
                               const std::function<void(const std::string&)>& log) {
    const fs::path temporario = caminho_saida.parent_path() / ("~" + caminho_para_texto(caminho_saida.filename()) +
                                                               "." + sufixo_aleatorio() + ".tmp");
    try {
        gravar_planilha(temporario, linhas, log);
        fs::rename(temporario, caminho_saida);
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove(temporario, ec);
        throw std::runtime_error("não foi possível gravar a planilha " + caminho_para_texto(caminho_saida) + ": " +
                                 e.what());
    }
}

// Apaga uma entrada listada como arquivo; uma pasta com nome ".xml" não é apagada.
bool remover_arquivo(const fs::path& caminho, std::string& erro) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(caminho, ec))) {
        erro = std::make_error_code(std::errc::is_a_directory).message();
        return false;
    }
    if (!fs::remove(caminho, ec)) {
        erro = (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message();
        return false;
    }
    return true;
}

std::vector<fs::path> listar_xml(const fs::path& pasta) {
    std::vector<fs::path> arquivos;
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (tem_extensao_xml(it->path())) arquivos.push_back(it->path());
    return arquivos;
}

std::string barras_normais(const fs::path& caminho) {
    std::string texto = caminho_para_texto(caminho);
    if constexpr (fs::path::preferred_separator != '/')
        std::replace(texto.begin(), texto.end(), static_cast<char>(fs::path::preferred_separator), '/');
    return texto;
}

}  // namespace

std::optional<DadosNfse> extrair_dados_nfse(const fs::path& arquivo_xml) {
    std::string motivo;
    return extrair_com_motivo(arquivo_xml, motivo);
}

std::optional<fs::path> converter_xmls_para_xlsx(const std::optional<fs::path>& pasta_origem_opcional,
                                                 const std::string& arquivo_saida, const CallbackLog& callback_log,
                                                 int total_esperado, const std::optional<fs::path>& pasta_base) {
    auto log = [&](const std::string& mensagem) {
        std::cout << mensagem << std::endl;
        if (callback_log) callback_log(mensagem);
    };

    const fs::path pasta_origem = pasta_origem_opcional.value_or(get_xml_folder_path());
    log("Processando arquivos XML em: " + caminho_para_texto(pasta_origem));

    const std::vector<fs::path> arquivos = listar_xml(pasta_origem);
    if (arquivos.empty()) {
        log("Nenhum arquivo XML encontrado na pasta!");
        return std::nullopt;
    }

    const int total_encontrado = static_cast<int>(arquivos.size());
    if (total_esperado > 0 && total_encontrado != total_esperado) {
        const std::string barra = [] {
            std::string b;
            for (int i = 0; i < 60; ++i) b += "█";
            return b;
        }();
        const int diferenca = std::abs(total_encontrado - total_esperado);
        const char* sentido = total_encontrado < total_esperado ? " arquivo(s) FALTANDO!" : " arquivo(s) A MAIS!";
        for (const std::string& linha :
             {std::string(),
              std::string(),
              barra,
              barra,
              std::string("█████  ⚠️  ERRO CRÍTICO - DIVERGÊNCIA DETECTADA  ⚠️  █████"),
              barra,
              barra,
              std::string(),
              "❌ ARQUIVOS ESPERADOS: " + std::to_string(total_esperado),
              "❌ ARQUIVOS ENCONTRADOS: " + std::to_string(total_encontrado),
              "❌ DIFERENÇA: " + std::to_string(diferenca) + sentido,
              std::string(),
              std::string("🚫 O ARQUIVO EXCEL NÃO SERÁ GERADO!"),
              std::string("🗑️  OS ARQUIVOS XML SERÃO REMOVIDOS!"),
              std::string(),
              std::string("🔄 AÇÃO NECESSÁRIA:"),
              std::string("   1. Verifique sua conexão com a internet"),
              std::string("   2. Execute o download novamente"),
              std::string("   3. Certifique-se que todos os arquivos foram baixados"),
              std::string(),
              barra,
              barra,
              std::string(),
              std::string("🗑️  Removendo arquivos XML incompletos...")})
            log(linha);
        int removidos = 0;
        for (const fs::path& arquivo : arquivos) {
            std::string erro;
            if (remover_arquivo(arquivo, erro))
                ++removidos;
            else
                log("  ⚠️  Erro ao remover " + caminho_para_texto(arquivo.filename()) + ": " + erro);
        }
        log("✓ " + std::to_string(removidos) + " arquivo(s) XML removido(s)");
        log("");
        log("⚠️⚠️⚠️  PROCESSO INTERROMPIDO - EXECUTE NOVAMENTE  ⚠️⚠️⚠️");
        log("");
        return std::nullopt;
    }

    if (total_esperado > 0)
        log("✓ Validação OK: " + std::to_string(total_encontrado) +
            " arquivo(s) encontrado(s) (esperado: " + std::to_string(total_esperado) + ")");
    log("Encontrados " + std::to_string(total_encontrado) + " arquivo(s) XML");

    std::vector<Linha> linhas;
    linhas.reserve(arquivos.size());
    std::vector<std::string> motivos(arquivos.size());  // vazio = lido
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        log("Processando " + std::to_string(i + 1) + "/" + std::to_string(total_encontrado) + ": " +
            caminho_para_texto(arquivos[i].filename()));
        if (auto dados = extrair_com_motivo(arquivos[i], motivos[i])) {
            Linha linha;
            linha.numero = formato::ler_numero_estrito(dados->numero_nfse);
            linha.data_emissao = formato::data_iso_para_br(dados->data_emissao).value_or("");
            linha.data_processamento = formato::data_iso_para_br(dados->data_processamento).value_or("");
            linha.dados = std::move(*dados);
            linhas.push_back(std::move(linha));
        } else if (motivos[i].empty()) {
            motivos[i] = "erro desconhecido";
        }
    }

    if (linhas.empty()) {
        log("Nenhum dado foi extraído dos arquivos XML!");
        return std::nullopt;
    }

    // Por número, crescente; linhas sem número por último.
    std::stable_sort(linhas.begin(), linhas.end(), [](const Linha& a, const Linha& b) {
        if (a.numero && b.numero) return *a.numero < *b.numero;
        return a.numero.has_value() && !b.numero.has_value();
    });

    const fs::path caminho_saida = fs::absolute(pasta_base.value_or(get_base_dir()) / arquivo_saida);
    gravar_planilha_com_troca(caminho_saida, linhas, log);

    log("\n✓ Arquivo XLSX criado com sucesso: " + caminho_para_texto(caminho_saida));
    log("✓ Total de " + std::to_string(linhas.size()) + " nota(s) fiscal(is) processada(s)");
    log("\nResumo:");
    double soma_servicos = 0.0, soma_issqn = 0.0, soma_liquido = 0.0;
    for (const Linha& l : linhas) {
        soma_servicos += l.dados.valor_servico;
        soma_issqn += l.dados.valor_issqn;
        soma_liquido += l.dados.valor_liquido;
    }
    log("  - Valor total dos serviços: R$ " + formato::formatar_valor(soma_servicos));
    log("  - Valor total de ISSQN: R$ " + formato::formatar_valor(soma_issqn));
    log("  - Valor líquido total: R$ " + formato::formatar_valor(soma_liquido));

    // Arquivos que não puderam ser lidos ficam na pasta: a nota não some sem deixar rastro.
    log("\n🗑️  Removendo arquivos XML processados...");
    int removidos = 0;
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        const std::string nome = caminho_para_texto(arquivos[i].filename());
        if (!motivos[i].empty()) {
            log("⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: " + nome + " (" + motivos[i] + ")");
            continue;
        }
        std::string erro;
        if (remover_arquivo(arquivos[i], erro))
            ++removidos;
        else
            log("  ⚠️  Erro ao remover " + nome + ": " + erro);
    }
    log("✓ " + std::to_string(removidos) + " arquivo(s) XML removido(s)");

    log("\n" + SEPARADOR);
    log("📊 ARQUIVO EXCEL GERADO:");
    log(SEPARADOR);
    log("📁 Local: " + caminho_para_texto(caminho_saida));
    log("🔗 Abrir arquivo: file:///" + barras_normais(caminho_saida));
    log(SEPARADOR + "\n");
    return caminho_saida;
}

}  // namespace quorvex
