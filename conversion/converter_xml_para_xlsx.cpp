#include "conversion/converter_xml_para_xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "conversion/formatos.h"
#include "conversion/gravacao_com_troca.h"
#include "conversion/locale_c.h"
#include "conversion/verificacao_xlsx.h"
#include "conversion/xml_seguro.h"
#include "workfolder/caminho_nativo.h"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Namespace do leiaute nacional da NFS-e: os elementos são procurados por ele, qualquer que seja o prefixo.
constexpr const char* NAMESPACE_NFSE = "http://www.sped.fazenda.gov.br/nfse";

const std::string& SEPARADOR = formato::SEPARADOR_DE_BLOCO;

class ErroLeitura : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Papel de um elemento que dá origem a campos: a raiz, o primeiro infNFSe, o primeiro emit, o "valores" da nota etc.
enum class Papel : unsigned char {
    nenhum,
    raiz,
    inf_nfse,
    emit,
    valores_nota,
    inf_dps,
    toma,
    serv,
    c_serv,
    v_serv_prest
};

// Como o texto do elemento vira o campo: texto como veio, número estrito, ou descrição (obrigatória, espaços
// colapsados).
enum class Valor : unsigned char { texto, numero, descricao };

// Um campo do registro: o filho "nome" do elemento de papel "pai" (filho sem namespace quando o pai é a raiz, do
// namespace da NFS-e nos outros casos) e o membro de DadosNfse que recebe o valor. Vale o primeiro encontrado.
struct Regra {
    Papel pai;
    std::string_view nome;
    Valor valor;
    std::string DadosNfse::*texto;
    double DadosNfse::*numero;
};

constexpr Regra texto(Papel pai, std::string_view nome, std::string DadosNfse::*membro) {
    return {pai, nome, Valor::texto, membro, nullptr};
}
constexpr Regra numero(Papel pai, std::string_view nome, double DadosNfse::*membro) {
    return {pai, nome, Valor::numero, nullptr, membro};
}

constexpr Regra REGRAS[] = {
    texto(Papel::raiz, "Situacao", &DadosNfse::situacao),
    texto(Papel::raiz, "Competencia", &DadosNfse::competencia),
    texto(Papel::inf_nfse, "nNFSe", &DadosNfse::numero_nfse),
    texto(Papel::inf_nfse, "xLocPrestacao", &DadosNfse::cidade_prestacao),
    texto(Papel::inf_nfse, "cStat", &DadosNfse::status),
    texto(Papel::inf_nfse, "dhProc", &DadosNfse::data_processamento),
    texto(Papel::emit, "CNPJ", &DadosNfse::cnpj_emitente),
    texto(Papel::emit, "xNome", &DadosNfse::nome_emitente),
    numero(Papel::valores_nota, "vBC", &DadosNfse::base_calculo),
    numero(Papel::valores_nota, "pAliqAplic", &DadosNfse::aliquota),
    numero(Papel::valores_nota, "vISSQN", &DadosNfse::valor_issqn),
    numero(Papel::valores_nota, "vTotalRet", &DadosNfse::valor_total_retencao),
    numero(Papel::valores_nota, "vLiq", &DadosNfse::valor_liquido),
    texto(Papel::inf_dps, "dhEmi", &DadosNfse::data_emissao),
    texto(Papel::toma, "CNPJ", &DadosNfse::cnpj_tomador),
    texto(Papel::toma, "xNome", &DadosNfse::nome_tomador),
    texto(Papel::toma, "IM", &DadosNfse::inscricao_municipal_tomador),
    texto(Papel::c_serv, "cTribNac", &DadosNfse::codigo_servico_nacional),
    texto(Papel::c_serv, "cTribMun", &DadosNfse::codigo_servico_municipal),
    {Papel::c_serv, "xDescServ", Valor::descricao, &DadosNfse::descricao_servico, nullptr},
    numero(Papel::v_serv_prest, "vServ", &DadosNfse::valor_servico),
};
constexpr std::size_t TOTAL_REGRAS = std::size(REGRAS);
constexpr std::size_t NENHUMA = TOTAL_REGRAS;

// Lê o registro em fluxo (SAX), com as mesmas regras de uma busca na árvore: "o primeiro X" é o primeiro em ordem
// de documento abaixo da raiz, "filho de" é o primeiro filho direto, e o texto de um elemento é o que vem antes do
// seu primeiro filho elemento.
class LeitorNfse : public ManipuladorXml {
  public:
    explicit LeitorNfse(DadosNfse& dados) : dados_(dados) {}

    void inicio_elemento(const char* nome_local, const char* uri) override {
        captura_aberta_ = false;  // um filho encerra o texto do elemento em captura
        const std::string_view nome(nome_local);
        const bool nfse = uri != nullptr && std::string_view(uri) == NAMESPACE_NFSE;
        const std::size_t profundidade = pilha_.size() + 1;  // raiz = 1
        const Quadro* pai = pilha_.empty() ? nullptr : &pilha_.back();

        Papel papel = profundidade == 1 ? Papel::raiz : Papel::nenhum;
        if (nfse && profundidade >= 2) papel = papel_de(nome, *pai, profundidade);

        std::size_t regra = NENHUMA;
        if (pai != nullptr && pai->papel != Papel::nenhum && (pai->papel == Papel::raiz ? uri == nullptr : nfse))
            for (std::size_t r = 0; r < TOTAL_REGRAS; ++r)
                if (REGRAS[r].pai == pai->papel && REGRAS[r].nome == nome) regra = r;
        if (regra != NENHUMA && !tomado_[regra] && captura_ == NENHUMA) {
            tomado_[regra] = true;
            captura_ = regra;
            profundidade_captura_ = profundidade;
            captura_aberta_ = true;
            texto_.reset();
        }
        pilha_.push_back({nome, nfse, papel});
    }

    void fim_elemento() override {
        const std::size_t profundidade = pilha_.size();
        if (captura_ != NENHUMA && profundidade == profundidade_captura_) {
            concluir(REGRAS[captura_]);
            captura_ = NENHUMA;
        }
        if (pilha_.back().papel == Papel::serv) profundidade_serv_ = 0;
        pilha_.pop_back();
        captura_aberta_ = false;
    }

    void texto(const char* dados, std::size_t tamanho) override {
        if (!captura_aberta_) return;
        if (!texto_) texto_.emplace();
        texto_->append(dados, tamanho);
    }

    const std::string& erro() const { return erro_; }

  private:
    struct Quadro {
        std::string_view nome;  // do dicionário do libxml2, válido durante a leitura
        bool nfse;
        Papel papel;
    };

    Papel papel_de(std::string_view nome, const Quadro& pai, std::size_t profundidade) {
        auto primeiro = [](bool& visto) { return !std::exchange(visto, true); };
        if (nome == "infNFSe" && primeiro(visto_inf_nfse_)) return Papel::inf_nfse;
        if (nome == "emit" && primeiro(visto_emit_)) return Papel::emit;
        if (nome == "valores" && pai.nfse && pai.nome == "infNFSe" && primeiro(visto_valores_))
            return Papel::valores_nota;
        if (nome == "infDPS" && primeiro(visto_inf_dps_)) return Papel::inf_dps;
        if (nome == "toma" && primeiro(visto_toma_)) return Papel::toma;
        if (nome == "serv" && primeiro(visto_serv_)) {
            profundidade_serv_ = profundidade;
            return Papel::serv;
        }
        // O elemento de código de serviço: o primeiro cServ a qualquer profundidade abaixo do primeiro serv.
        if (nome == "cServ" && profundidade_serv_ != 0 && profundidade > profundidade_serv_ && primeiro(visto_c_serv_))
            return Papel::c_serv;
        // vServ só vale no caminho infDPS/valores/vServPrest/vServ (qualquer vServPrest nesse caminho).
        if (nome == "vServPrest" && pilha_.size() >= 2) {
            const Quadro& valores = pilha_[pilha_.size() - 1];
            const Quadro& inf_dps = pilha_[pilha_.size() - 2];
            if (valores.nfse && valores.nome == "valores" && inf_dps.nfse && inf_dps.nome == "infDPS")
                return Papel::v_serv_prest;
        }
        return Papel::nenhum;
    }

    void falhar(std::string mensagem) {
        if (erro_.empty()) erro_ = std::move(mensagem);
    }

    void concluir(const Regra& regra) {
        const bool tem_texto = texto_ && !texto_->empty();
        switch (regra.valor) {
            case Valor::numero:
                return numero(dados_.*regra.numero, regra.nome);
            case Valor::descricao:
                if (!tem_texto) return falhar("elemento " + std::string(regra.nome) + " sem texto");
                dados_.*regra.texto = formato::colapsar_espacos(*texto_);
                return;
            case Valor::texto:
                if (tem_texto) dados_.*regra.texto = std::move(*texto_);
                return;
        }
    }

    void numero(double& campo, std::string_view nome) {
        if (!texto_ || texto_->empty()) return falhar("elemento " + std::string(nome) + " sem valor");
        auto valor = formato::ler_numero_estrito(*texto_);
        if (!valor) return falhar("valor numérico inválido em " + std::string(nome) + ": '" + *texto_ + "'");
        campo = *valor;
    }

    DadosNfse& dados_;
    std::vector<Quadro> pilha_;
    std::array<bool, TOTAL_REGRAS> tomado_{};
    bool visto_inf_nfse_ = false, visto_emit_ = false, visto_valores_ = false, visto_inf_dps_ = false;
    bool visto_toma_ = false, visto_serv_ = false, visto_c_serv_ = false;
    std::size_t profundidade_serv_ = 0;  // profundidade do primeiro serv enquanto ele está aberto
    std::size_t captura_ = NENHUMA;      // índice em REGRAS do campo cujo texto está sendo lido
    std::size_t profundidade_captura_ = 0;
    bool captura_aberta_ = false;
    std::optional<std::string> texto_;
    std::string erro_;
};

// Caminho e nome como texto UTF-8 válido para a planilha e o log (Latin-1 no Linux vira U+FFFD).
std::string texto_exibido(const fs::path& caminho) {
    return formato::texto_de_caminho(caminho);
}
std::string nome_exibido(const fs::path& caminho) {
    return formato::texto_de_caminho(caminho.filename());
}

DadosNfse extrair_ou_lancar(const fs::path& arquivo_xml) {
    const std::string conteudo = ler_bytes_xml(arquivo_xml);
    DadosNfse dados;
    dados.arquivo = nome_exibido(arquivo_xml);
    LeitorNfse leitor(dados);
    percorrer_xml_seguro(conteudo, leitor);
    if (!leitor.erro().empty()) throw ErroLeitura(leitor.erro());
    return dados;
}

// Extrai com a linha de console da falha; devolve também o motivo, para o registro do construtor.
std::optional<DadosNfse> extrair_com_motivo(const fs::path& arquivo_xml, std::string& motivo, Registro& registro) {
    try {
        return extrair_ou_lancar(arquivo_xml);
    } catch (const std::exception& e) {
        motivo = formato::utf8_seguro(e.what());
    } catch (...) {
        motivo = "erro desconhecido";
    }
    registro.console("Erro ao processar " + texto_exibido(arquivo_xml) + ": " + motivo);
    return std::nullopt;
}

// ---- Planilha ----

struct Linha {
    DadosNfse dados;
    std::optional<double> numero;  // numero_nfse lido como número (ordem e célula)
};

// Tipo de uma coluna: texto como veio, data ISO mostrada como dd/mm/aaaa, número, ou o número da nota (texto lido
// como número; célula vazia quando não é número).
enum class Tipo : unsigned char { texto, data, numero, numero_da_nota };

// Uma coluna da planilha: título do cabeçalho, tipo e o membro do registro que a preenche. A ordem da tabela é a
// ordem das colunas; cabeçalho, células e larguras saem todos dela.
struct Coluna {
    const char* titulo;
    Tipo tipo;
    std::string DadosNfse::*texto;  // texto, data, numero_da_nota
    double DadosNfse::*numero;      // numero
};

constexpr Coluna coluna(const char* titulo, Tipo tipo, std::string DadosNfse::*membro) {
    return {titulo, tipo, membro, nullptr};
}
constexpr Coluna coluna(const char* titulo, double DadosNfse::*membro) {
    return {titulo, Tipo::numero, nullptr, membro};
}

constexpr Coluna COLUNAS[] = {
    coluna("arquivo", Tipo::texto, &DadosNfse::arquivo),
    coluna("numero_nfse", Tipo::numero_da_nota, &DadosNfse::numero_nfse),
    coluna("situacao", Tipo::texto, &DadosNfse::situacao),
    coluna("competencia", Tipo::texto, &DadosNfse::competencia),
    coluna("data_emissao", Tipo::data, &DadosNfse::data_emissao),
    coluna("data_processamento", Tipo::data, &DadosNfse::data_processamento),
    coluna("cnpj_emitente", Tipo::texto, &DadosNfse::cnpj_emitente),
    coluna("nome_emitente", Tipo::texto, &DadosNfse::nome_emitente),
    coluna("cnpj_tomador", Tipo::texto, &DadosNfse::cnpj_tomador),
    coluna("nome_tomador", Tipo::texto, &DadosNfse::nome_tomador),
    coluna("inscricao_municipal_tomador", Tipo::texto, &DadosNfse::inscricao_municipal_tomador),
    coluna("cidade_prestacao", Tipo::texto, &DadosNfse::cidade_prestacao),
    coluna("descricao_servico", Tipo::texto, &DadosNfse::descricao_servico),
    coluna("valor_servico", &DadosNfse::valor_servico),
    coluna("base_calculo", &DadosNfse::base_calculo),
    coluna("aliquota", &DadosNfse::aliquota),
    coluna("valor_issqn", &DadosNfse::valor_issqn),
    coluna("valor_total_retencao", &DadosNfse::valor_total_retencao),
    coluna("valor_liquido", &DadosNfse::valor_liquido),
    coluna("codigo_servico_nacional", Tipo::texto, &DadosNfse::codigo_servico_nacional),
    coluna("codigo_servico_municipal", Tipo::texto, &DadosNfse::codigo_servico_municipal),
    coluna("status", Tipo::texto, &DadosNfse::status),
};
constexpr std::size_t TOTAL_COLUNAS = std::size(COLUNAS);

// Uma célula: texto (vazio = célula vazia), número, ou nada.
struct Celula {
    enum class Tipo { vazia, texto, numero } tipo = Tipo::vazia;
    std::string texto;
    double numero = 0.0;
};

Celula celula_texto(std::string texto) {
    return texto.empty() ? Celula{} : Celula{Celula::Tipo::texto, std::move(texto), 0.0};
}
Celula celula_numero(double valor) {
    return Celula{Celula::Tipo::numero, {}, valor};
}

Celula celula(const Linha& l, const Coluna& c) {
    switch (c.tipo) {
        case Tipo::texto:
            return celula_texto(l.dados.*c.texto);
        case Tipo::data:
            return celula_texto(formato::data_iso_para_br(l.dados.*c.texto).value_or(""));
        case Tipo::numero:
            return celula_numero(l.dados.*c.numero);
        case Tipo::numero_da_nota:
            return l.numero ? celula_numero(*l.numero) : Celula{};
    }
    return {};  // inalcançável: o switch cobre todos os tipos (o compilador avisa se faltar um)
}

constexpr std::size_t LIMITE_CELULA_EXCEL = 32767;  // caracteres que uma célula do Excel aceita

// Largura de cada coluna: min(L + 2, 50), L = maior texto da coluna (título incluído) em caracteres.
std::array<double, TOTAL_COLUNAS> calcular_larguras(const std::vector<Linha>& linhas) {
    std::array<std::size_t, TOTAL_COLUNAS> maior{};
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) maior[c] = formato::contar_caracteres(COLUNAS[c].titulo);
    // O número da nota conta como inteiro só quando toda linha tem número inteiro; senão, como double ("123.0").
    const bool numeros_inteiros = std::all_of(linhas.begin(), linhas.end(), [](const Linha& l) {
        return l.numero && std::trunc(*l.numero) == *l.numero && std::abs(*l.numero) < 9.2e18;
    });
    for (const Linha& l : linhas) {
        for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
            const Celula cel = celula(l, COLUNAS[c]);
            std::size_t tamanho = 0;
            if (cel.tipo == Celula::Tipo::texto) {
                tamanho = formato::contar_caracteres(cel.texto);
            } else if (cel.tipo == Celula::Tipo::numero) {
                tamanho = (COLUNAS[c].tipo == Tipo::numero_da_nota && numeros_inteiros)
                              ? std::to_string(static_cast<long long>(cel.numero)).size()
                              : formato::texto_do_double(cel.numero).size();
            }
            maior[c] = std::max(maior[c], tamanho);
        }
    }
    std::array<double, TOTAL_COLUNAS> larguras{};
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c)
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

void gravar_planilha(const fs::path& destino, const std::vector<Linha>& linhas, Registro& registro) {
    // O libxlsxwriter escreve larguras e números com printf: na thread dele, LC_NUMERIC fica "C" até o fim.
    LocaleNumericoC locale_c;
    // O libxlsxwriter do MinGW abre com fopen/open estreitos: no Windows, um caminho que eles abrem sem acentos.
    const std::string nome = caminho_para_c_estreito(destino);
    // Os temporários do libxlsxwriter ficam na pasta da planilha: um disco só, e nada depende da pasta temporária
    // do sistema. As linhas vão para o disco à medida que são escritas.
    std::string pasta_temporarios = caminho_para_c_estreito(destino.parent_path());
    lxw_workbook_options opcoes{};
    opcoes.constant_memory = LXW_TRUE;
    opcoes.tmpdir = pasta_temporarios.data();
    std::unique_ptr<lxw_workbook, LiberaWorkbook> workbook(workbook_new_opt(nome.c_str(), &opcoes));
    if (!workbook) throw std::runtime_error("não foi possível criar a planilha");
    lxw_worksheet* planilha = workbook_add_worksheet(workbook.get(), "Notas Fiscais");
    if (planilha == nullptr) throw std::runtime_error("não foi possível criar a aba \"Notas Fiscais\"");
    lxw_format* negrito = workbook_add_format(workbook.get());
    format_set_bold(negrito);

    const auto larguras = calcular_larguras(linhas);
    for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        verificar(worksheet_set_column(planilha, col, col, larguras[c], nullptr), "largura de coluna");
        verificar(worksheet_write_string(planilha, 0, col, COLUNAS[c].titulo, negrito), "cabeçalho");
    }

    lxw_row_t linha_planilha = 1;
    for (const Linha& l : linhas) {
        for (std::size_t c = 0; c < TOTAL_COLUNAS; ++c) {
            const Celula cel = celula(l, COLUNAS[c]);
            const auto col = static_cast<lxw_col_t>(c);
            if (cel.tipo == Celula::Tipo::numero) {
                verificar(worksheet_write_number(planilha, linha_planilha, col, cel.numero, nullptr), "célula");
            } else if (cel.tipo == Celula::Tipo::texto) {
                // Sempre texto: nada de fórmula ou número, mesmo para "=..." ou "0101".
                std::string texto = cel.texto;
                if (formato::contar_caracteres(texto) > LIMITE_CELULA_EXCEL) {
                    registro.linha("⚠️  Texto longo demais para uma célula foi cortado em " +
                                   std::to_string(LIMITE_CELULA_EXCEL) + " caracteres: " + l.dados.arquivo +
                                   ", coluna " + COLUNAS[c].titulo);
                    texto = cortar_caracteres(texto, LIMITE_CELULA_EXCEL);
                }
                verificar(worksheet_write_string(planilha, linha_planilha, col, texto.c_str(), nullptr), "célula");
            }
        }
        ++linha_planilha;
    }

    // workbook_close grava o arquivo e libera o workbook, com ou sem erro.
    const lxw_error erro = workbook_close(workbook.release());
    if (erro != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(erro));
}

// Grava num arquivo temporário da mesma pasta, confere o zip e as partes XML, e só então substitui o destino: uma
// falha deixa a planilha anterior intacta e chega ao chamador como exceção.
void gravar_planilha_com_troca(const fs::path& caminho_saida, const std::vector<Linha>& linhas, Registro& registro) {
    try {
        gravar_com_troca(caminho_saida, [&](const fs::path& temporario) {
            gravar_planilha(temporario, linhas, registro);
            verificar_xlsx(temporario);
        });
    } catch (const std::exception& e) {
        throw std::runtime_error("não foi possível gravar a planilha " + texto_exibido(caminho_saida) + ": " +
                                 e.what());
    }
}

// Uma entrada da listagem; o tipo vem da própria leitura da pasta (sem stat por arquivo).
struct EntradaXml {
    fs::path caminho;
    bool eh_pasta = false;
};

// Apaga uma entrada listada como arquivo; uma pasta com nome ".xml" não é apagada.
bool remover_arquivo(const EntradaXml& entrada, std::string& erro) {
    std::error_code ec;
    if (entrada.eh_pasta) {
        erro = std::make_error_code(std::errc::is_a_directory).message();
        return false;
    }
    if (!fs::remove(entrada.caminho, ec)) {
        erro = (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message();
        return false;
    }
    return true;
}

std::vector<EntradaXml> listar_xml(const fs::path& pasta) {
    std::vector<EntradaXml> entradas;
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!tem_extensao_xml(it->path())) continue;
        std::error_code erro_tipo;
        entradas.push_back({it->path(), it->is_directory(erro_tipo) && !it->is_symlink(erro_tipo)});
    }
    return entradas;
}

// ---- Etapas da conversão ----

// O aviso de contagem divergente, linha a linha: o texto fixo e, quando houver, o número que o completa.
enum class Completa : unsigned char { nada, barra, esperados, encontrados, diferenca };
struct LinhaDoAviso {
    Completa completa;
    std::string_view texto;
};
constexpr LinhaDoAviso AVISO_DIVERGENCIA[] = {
    {Completa::nada, ""},
    {Completa::nada, ""},
    {Completa::barra, ""},
    {Completa::barra, ""},
    {Completa::nada, "█████  ⚠️  ERRO CRÍTICO - DIVERGÊNCIA DETECTADA  ⚠️  █████"},
    {Completa::barra, ""},
    {Completa::barra, ""},
    {Completa::nada, ""},
    {Completa::esperados, "❌ ARQUIVOS ESPERADOS: "},
    {Completa::encontrados, "❌ ARQUIVOS ENCONTRADOS: "},
    {Completa::diferenca, "❌ DIFERENÇA: "},
    {Completa::nada, ""},
    {Completa::nada, "🚫 O ARQUIVO EXCEL NÃO SERÁ GERADO!"},
    {Completa::nada, "🗑️  OS ARQUIVOS XML SERÃO REMOVIDOS!"},
    {Completa::nada, ""},
    {Completa::nada, "🔄 AÇÃO NECESSÁRIA:"},
    {Completa::nada, "   1. Verifique sua conexão com a internet"},
    {Completa::nada, "   2. Execute o download novamente"},
    {Completa::nada, "   3. Certifique-se que todos os arquivos foram baixados"},
    {Completa::nada, ""},
    {Completa::barra, ""},
    {Completa::barra, ""},
    {Completa::nada, ""},
    {Completa::nada, "🗑️  Removendo arquivos XML incompletos..."},
};

std::string linha_do_aviso(const LinhaDoAviso& linha, int esperado, int encontrado) {
    std::string texto(linha.texto);
    switch (linha.completa) {
        case Completa::nada:
            break;
        case Completa::barra:
            for (int i = 0; i < 60; ++i) texto += "█";
            break;
        case Completa::esperados:
            texto += std::to_string(esperado);
            break;
        case Completa::encontrados:
            texto += std::to_string(encontrado);
            break;
        case Completa::diferenca:
            texto += std::to_string(std::abs(encontrado - esperado)) +
                     (encontrado < esperado ? " arquivo(s) FALTANDO!" : " arquivo(s) A MAIS!");
            break;
    }
    return texto;
}

// Confere a quantidade de arquivos com a que o portal informou (0 = sem conferência). Na divergência, mostra o
// aviso, apaga os arquivos da pasta e devolve false: a planilha não é gerada.
bool conferir_contagem(const std::vector<EntradaXml>& arquivos, int total_esperado, Registro& registro) {
    const int total_encontrado = static_cast<int>(arquivos.size());
    if (total_esperado <= 0) return true;
    if (total_encontrado == total_esperado) {
        registro.linha("✓ Validação OK: " + std::to_string(total_encontrado) +
                       " arquivo(s) encontrado(s) (esperado: " + std::to_string(total_esperado) + ")");
        return true;
    }
    for (const LinhaDoAviso& linha : AVISO_DIVERGENCIA)
        registro.linha(linha_do_aviso(linha, total_esperado, total_encontrado));
    int removidos = 0;
    for (const EntradaXml& arquivo : arquivos) {
        std::string erro;
        if (remover_arquivo(arquivo, erro))
            ++removidos;
        else
            registro.linha("  ⚠️  Erro ao remover " + nome_exibido(arquivo.caminho) + ": " + erro);
    }
    registro.linha("✓ " + std::to_string(removidos) + " arquivo(s) XML removido(s)");
    registro.linha("");
    registro.linha("⚠️⚠️⚠️  PROCESSO INTERROMPIDO - EXECUTE NOVAMENTE  ⚠️⚠️⚠️");
    registro.linha("");
    return false;
}

// O que a leitura deu: uma linha por arquivo lido e, por arquivo listado, o motivo da falha (vazio = lido).
struct Leitura {
    std::vector<Linha> linhas;
    std::vector<std::string> motivos;
};

Leitura ler_notas(const std::vector<EntradaXml>& arquivos, Registro& registro) {
    const std::string total = std::to_string(arquivos.size());
    registro.linha("Encontrados " + total + " arquivo(s) XML");
    Leitura leitura;
    leitura.linhas.reserve(arquivos.size());
    leitura.motivos.resize(arquivos.size());
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        registro.linha("Processando " + std::to_string(i + 1) + "/" + total + ": " + nome_exibido(arquivos[i].caminho));
        if (auto dados = extrair_com_motivo(arquivos[i].caminho, leitura.motivos[i], registro)) {
            Linha linha;
            linha.numero = formato::ler_numero_estrito(dados->numero_nfse);
            linha.dados = std::move(*dados);
            leitura.linhas.push_back(std::move(linha));
        } else if (leitura.motivos[i].empty()) {
            leitura.motivos[i] = "erro desconhecido";
        }
    }
    return leitura;
}

// Por número, crescente; linhas sem número por último.
void ordenar_por_numero(std::vector<Linha>& linhas) {
    std::stable_sort(linhas.begin(), linhas.end(), [](const Linha& a, const Linha& b) {
        if (a.numero && b.numero) return *a.numero < *b.numero;
        return a.numero.has_value() && !b.numero.has_value();
    });
}

void resumir(const fs::path& caminho_saida, const std::vector<Linha>& linhas, Registro& registro) {
    registro.linha("\n✓ Arquivo XLSX criado com sucesso: " + texto_exibido(caminho_saida));
    registro.linha("✓ Total de " + std::to_string(linhas.size()) + " nota(s) fiscal(is) processada(s)");
    registro.linha("\nResumo:");
    double soma_servicos = 0.0, soma_issqn = 0.0, soma_liquido = 0.0;
    for (const Linha& l : linhas) {
        soma_servicos += l.dados.valor_servico;
        soma_issqn += l.dados.valor_issqn;
        soma_liquido += l.dados.valor_liquido;
    }
    registro.linha("  - Valor total dos serviços: R$ " + formato::formatar_valor(soma_servicos));
    registro.linha("  - Valor total de ISSQN: R$ " + formato::formatar_valor(soma_issqn));
    registro.linha("  - Valor líquido total: R$ " + formato::formatar_valor(soma_liquido));
    // Cada valor lido é finito, mas a soma de valores absurdos (1e308 + 1e308) pode passar do maior double.
    if (!std::isfinite(soma_servicos) || !std::isfinite(soma_issqn) || !std::isfinite(soma_liquido))
        registro.linha(
            "  ⚠️  Alguma soma passou do maior valor representável: confira os valores das notas na planilha.");
}

// Com a planilha gravada e conferida, apaga os arquivos lidos. Os que não puderam ser lidos ficam na pasta: a nota
// não some sem deixar rastro.
void apagar_lidos(const std::vector<EntradaXml>& arquivos, const std::vector<std::string>& motivos,
                  Registro& registro) {
    registro.linha("\n🗑️  Removendo arquivos XML processados...");
    int removidos = 0;
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        const std::string nome = nome_exibido(arquivos[i].caminho);
        if (!motivos[i].empty()) {
            registro.linha("⚠️  Arquivo não pôde ser lido e foi mantido na pasta XML: " + nome + " (" +
                           motivos[i] + ")");
            continue;
        }
        std::string erro;
        if (remover_arquivo(arquivos[i], erro))
            ++removidos;
        else
            registro.linha("  ⚠️  Erro ao remover " + nome + ": " + erro);
    }
    registro.linha("✓ " + std::to_string(removidos) + " arquivo(s) XML removido(s)");
}

void anunciar_planilha(const fs::path& caminho_saida, Registro& registro) {
    registro.linha("\n" + SEPARADOR);
    registro.linha("📊 ARQUIVO EXCEL GERADO:");
    registro.linha(SEPARADOR);
    registro.linha("📁 Local: " + texto_exibido(caminho_saida));
    registro.linha("🔗 Abrir arquivo: " + formato::link_de_arquivo(caminho_saida));
    registro.linha(SEPARADOR + "\n");
}

}  // namespace

std::optional<DadosNfse> extrair_dados_nfse(const fs::path& arquivo_xml, Registro& registro) {
    std::string motivo;
    return extrair_com_motivo(arquivo_xml, motivo, registro);
}

// Etapas: listar, conferir a contagem, ler, ordenar, gravar (e conferir) a planilha, resumir, apagar os lidos.
std::optional<fs::path> converter_xmls_para_xlsx(const std::optional<fs::path>& pasta_origem_opcional,
                                                 const std::string& arquivo_saida, Registro& registro,
                                                 int total_esperado, const std::optional<fs::path>& pasta_base) {
    const fs::path pasta_origem = pasta_origem_opcional.value_or(get_xml_folder_path());
    registro.linha("Processando arquivos XML em: " + texto_exibido(pasta_origem));
    const std::vector<EntradaXml> arquivos = listar_xml(pasta_origem);
    if (arquivos.empty()) {
        registro.linha("Nenhum arquivo XML encontrado na pasta!");
        return std::nullopt;
    }
    if (!conferir_contagem(arquivos, total_esperado, registro)) return std::nullopt;

    Leitura leitura = ler_notas(arquivos, registro);
    if (leitura.linhas.empty()) {
        registro.linha("Nenhum dado foi extraído dos arquivos XML!");
        return std::nullopt;
    }
    ordenar_por_numero(leitura.linhas);

    const fs::path caminho_saida = fs::absolute(pasta_base.value_or(get_base_dir()) / arquivo_saida);
    gravar_planilha_com_troca(caminho_saida, leitura.linhas, registro);
    resumir(caminho_saida, leitura.linhas, registro);
    apagar_lidos(arquivos, leitura.motivos, registro);
    anunciar_planilha(caminho_saida, registro);
    return caminho_saida;
}

}  // namespace quorvex
