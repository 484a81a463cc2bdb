// O desenho do DANFSe numa página A4 retrato, na ordem dos blocos do Anexo I da NT SE/CGNFS-e nº 008.
#include <qrencode.h>

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "conversion/gravacao_com_troca.h"
#include "danfse/blocos_danfse.h"
#include "danfse/danfse.h"
#include "danfse/formato_danfse.h"
#include "danfse/textos_danfse.h"

namespace quorvex::danfse {

namespace fs = std::filesystem;
using namespace interno;

namespace {

constexpr double ALTURA_CABECALHO = 1.16;
constexpr double ALTURA_AUSENTE = 0.32;        // bloco de pessoa sem dados: uma linha
constexpr double ALTURA_TITULO_LINHA = 0.39;   // título de "Informações Complementares"
constexpr double MINIMO_COMPLEMENTARES = 1.2;  // espaço guardado às informações complementares
constexpr double LADO_QR = 1.6;                // a NT pede ao menos 1,52 cm
constexpr double ROTULO_CORRIDO = 0.28;        // rótulo de um texto corrido (descrição do serviço)

struct LiberaQr {
    void operator()(QRcode* qr) const noexcept { QRcode_free(qr); }
};

class Desenho {
  public:
    Desenho(Pagina& pagina, const NotaNfse& dados, std::string_view situacao)
        : p_(pagina), d_(com_prestador_completo(dados)), situacao_(situacao) {}

    void executar() {
        marca_dagua();
        cabecalho();
        double y = identificacao(TOPO + ALTURA_CABECALHO);
        y = pessoa(y, Papel::prestador, d_.prestador, texto::BLOCO_PRESTADOR, nullptr);
        y = pessoa(y, Papel::tomador, d_.tomador, texto::BLOCO_TOMADOR, texto::TOMADOR_AUSENTE);
        y = pessoa(y, Papel::destinatario, d_.destinatario, texto::BLOCO_DESTINATARIO, texto::DESTINATARIO_AUSENTE);
        y = pessoa(y, Papel::intermediario, d_.intermediario, texto::BLOCO_INTERMEDIARIO, texto::INTERMEDIARIO_AUSENTE);
        const auto issqn = linhas_issqn(d_), federal = linhas_federal(d_), ibscbs = linhas_ibscbs(d_),
                   totais = linhas_totais(d_);
        // A descrição do serviço usa todo o espaço que os blocos de baixo e as informações complementares (na altura
        // que o texto delas pede, ao menos o mínimo) deixam.
        const double depois =
            ALTURA_LINHA * static_cast<double>(issqn.size() + federal.size() + ibscbs.size() + totais.size()) +
            ALTURA_TITULO_LINHA + std::max(MINIMO_COMPLEMENTARES, altura_corrido(complementares_texto(), false));
        y = servico(y, FUNDO - depois);
        y = bloco(y, texto::BLOCO_ISSQN, issqn);
        y = bloco(y, texto::BLOCO_FEDERAL, federal);
        y = bloco(y, texto::BLOCO_IBSCBS, ibscbs);
        y = bloco(y, texto::BLOCO_TOTAL, totais);
        complementares(y);
        p_.moldura(ESQUERDA, TOPO, LARGURA, FUNDO - TOPO, 1.0);  // borda da página: 1 pt
    }

  private:
    // Bloco comum: título na primeira coluna da primeira linha e as células das linhas.
    double bloco(double y, const char* titulo, const std::vector<Linha>& linhas, double altura = ALTURA_LINHA) {
        p_.titulo_bloco(titulo, y, altura);
        for (const Linha& linha : linhas) {
            for (const Celula& c : linha) p_.celula(c, y, altura);
            y += altura;
        }
        return y;
    }

    void marca_dagua() {
        const QString situacao = QString::fromUtf8(situacao_.data(), static_cast<int>(situacao_.size())).toLower();
        const char* marca = situacao.contains(QStringLiteral("cancelad"))     ? texto::CANCELADA
                            : situacao.contains(QStringLiteral("substituíd")) ? texto::SUBSTITUIDA
                                                                              : nullptr;
        if (!marca) return;
        QPainter& pintor = p_.pintor();
        pintor.save();
        pintor.translate(p_.px(21.0 / 2), p_.px(29.7 / 2));
        pintor.rotate(-std::atan2(29.7, 21.0) * 180.0 / M_PI);
        pintor.setFont(p_.fonte(false, 72, true));  // a NT pede ao menos 50 pt
        pintor.setPen(QColor(0xA6, 0xA6, 0xA6));
        const double largura = p_.px(30), altura = p_.px(4);
        pintor.drawText(QRectF(-largura / 2, -altura / 2, largura, altura), Qt::AlignCenter, p_.texto(marca));
        pintor.restore();
    }

    void cabecalho() {
        p_.sombrear(ESQUERDA, TOPO, LARGURA, ALTURA_CABECALHO);
        p_.moldura(ESQUERDA, TOPO, LARGURA, ALTURA_CABECALHO);
        // Lugar do logotipo oficial, que não pode ser obtido aqui: o texto "NFS-e".
        p_.escrever(p_.texto(texto::LOGO_SUBSTITUTO), p_.fonte(false, 16, true), 0.49, 0.44, 4.0, 0.85);
        const QFont titulo = p_.fonte(false, 9, true);
        p_.escrever(p_.texto(texto::TITULO), titulo, 5.41, 0.34, 10.19, 0.36, Qt::AlignCenter);
        p_.escrever(p_.texto(texto::SUBTITULO), titulo, 5.41, 0.7, 10.19, 0.36, Qt::AlignCenter);
        if (d_.tipo_ambiente == "2")
            p_.escrever(p_.texto(texto::SEM_VALIDADE), titulo, 5.41, 1.06, 10.19, 0.36, Qt::AlignCenter, Qt::red);
        // O município não aparece quando o item do código de tributação nacional é 99.
        if (d_.codigo_trib_nacional.rfind("99", 0) != 0)
            p_.escrever(p_.texto(texto::MUNICIPIO +
                                 formato::ou_traco(formato::juntar({d_.municipio_emissao, d_.emitente.uf}, " / "))),
                        p_.fonte(false, 8, false), 15.7, 0.3, 4.95, 0.64);
        const QFont pequena = p_.fonte(false, 6, false);
        p_.escrever(p_.texto(texto::AMBIENTE_GERADOR + descrever(d_, CodigoNfse::amb_ger, d_.ambiente_gerador)),
                    pequena, 15.7, 0.97, 4.95, 0.24);
        p_.escrever(p_.texto(texto::TIPO_AMBIENTE + descrever(d_, CodigoNfse::tp_amb, d_.tipo_ambiente)), pequena, 15.7,
                    1.22, 4.95, 0.24);
    }

    double identificacao(double y) {
        const auto linhas = linhas_identificacao(d_, std::string(situacao_));
        const double inicio = y;
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            const double altura = i == 0 ? 0.77 : 0.67;
            for (const Celula& c : linhas[i]) p_.celula(c, y, altura, true);
            y += altura;
        }
        p_.moldura(ESQUERDA + 3 * COLUNA, inicio, COLUNA, y - inicio);
        qr_code(17.48, inicio + 0.19);
        const auto linhas_qr = p_.quebrar(p_.texto(texto::COMPLEMENTO_QR), p_.fonte(false, 6, false), 4.72);
        double yq = inicio + 1.9;
        for (const QString& l : linhas_qr) {
            p_.escrever(l, p_.fonte(false, 6, false), 15.8, yq, 4.72, 0.25, Qt::AlignHCenter | Qt::AlignVCenter);
            yq += 0.25;
        }
        return y;
    }

    // QR Code da consulta pública, em quadrados vetoriais (cada sequência escura de uma linha é um retângulo).
    void qr_code(double x, double y) {
        const std::string url = texto::URL_CONSULTA + d_.chave;
        std::unique_ptr<QRcode, LiberaQr> qr(QRcode_encodeString(url.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
        if (!qr) throw ErroDanfse(texto::ERRO_QR);
        const int n = qr->width;
        const double modulo = p_.px(LADO_QR) / n, x0 = p_.px(x), y0 = p_.px(y);
        for (int linha = 0; linha < n; ++linha) {
            for (int coluna = 0; coluna < n;) {
                if (!(qr->data[linha * n + coluna] & 1)) {
                    ++coluna;
                    continue;
                }
                int fim = coluna;
                while (fim < n && (qr->data[linha * n + fim] & 1)) ++fim;
                p_.pintor().fillRect(QRectF(x0 + coluna * modulo, y0 + linha * modulo, (fim - coluna) * modulo, modulo),
                                     Qt::black);
                coluna = fim;
            }
        }
    }

    double pessoa(double y, Papel papel, const PessoaNfse& p, const char* titulo, const char* ausente) {
        if (p.presente || !ausente) return bloco(y, titulo, linhas_pessoa(d_, papel));
        std::string frase = ausente;
        // indDest = 0: o destinatário é o próprio tomador, e a página diz isso em vez de "não identificado".
        if (papel == Papel::destinatario && formato::ou_traco(d_.indicador_destinatario) == "0")
            frase = texto::DESTINATARIO_TOMADOR + descrever(d_, CodigoNfse::ind_dest, "0");
        p_.moldura(ESQUERDA, y, LARGURA, ALTURA_AUSENTE);
        p_.escrever(p_.texto(frase), p_.fonte(false, 7, true), ESQUERDA + 0.08, y, LARGURA - 0.16, ALTURA_AUSENTE);
        return y + ALTURA_AUSENTE;
    }

    // Serviço: códigos, descrição da tributação (sem rótulo) e a descrição do serviço, que cresce até "limite".
    double servico(double y, double limite) {
        y = bloco(y, texto::BLOCO_SERVICO, linhas_servico(d_));
        p_.moldura(ESQUERDA, y, LARGURA, 0.38);
        p_.escrever(p_.texto(descricao_tributacao(d_)), p_.fonte(true, 7, false), ESQUERDA + 0.08, y, LARGURA - 0.16,
                    0.38);
        y += 0.38;
        const QFont fonte = p_.fonte(true, 7, false);
        return texto_corrido(y, texto::DESCRICAO_SERVICO, p_.texto(formato::ou_traco(d_.descricao_servico)), fonte,
                             limite);
    }

    QString complementares_texto() const { return p_.texto(informacoes_complementares(d_)); }

    // Altura que um texto corrido pede, inteiro, na largura do corpo.
    double altura_corrido(const QString& conteudo, bool com_rotulo) const {
        const QFont fonte = p_.fonte(true, 7, false);
        const double linhas = static_cast<double>(p_.trechos(conteudo, fonte, LARGURA - 0.16).size());
        return (com_rotulo ? ROTULO_CORRIDO : 0.0) + p_.altura_linha(fonte) * linhas + 0.05;
    }

    // As linhas que cabem; quando falta espaço, a última termina numa fronteira de palavra com a marca de quantos
    // caracteres ficaram de fora.
    std::vector<QString> linhas_que_cabem(const QString& conteudo, const QFont& fonte, std::size_t cabem) const {
        const double largura = LARGURA - 0.16;
        const auto trechos = p_.trechos(conteudo, fonte, largura);
        std::vector<QString> linhas;
        for (std::size_t i = 0; i < trechos.size() && i < cabem; ++i)
            linhas.push_back(conteudo.mid(trechos[i].inicio, trechos[i].tamanho).trimmed());
        if (trechos.size() <= cabem) return linhas;
        const int inicio = trechos[cabem - 1].inicio;
        QString ultima = conteudo.mid(inicio, trechos[cabem - 1].tamanho).trimmed();
        auto omitidos = [&](int fim) { return static_cast<long long>(conteudo.mid(fim).trimmed().toUcs4().size()); };
        auto com_marca = [&](const QString& l) {
            const int fim = inicio + static_cast<int>(conteudo.mid(inicio).indexOf(l)) + static_cast<int>(l.size());
            return l + p_.texto(texto::corte(omitidos(fim)));
        };
        // Tira palavras do fim da última linha até a marca caber.
        while (!ultima.isEmpty() && p_.largura_texto(com_marca(ultima), fonte) > largura) {
            const qsizetype espaco = ultima.lastIndexOf(QLatin1Char(' '));
            ultima = espaco < 0 ? QString() : ultima.left(espaco).trimmed();
        }
        linhas.back() = ultima.isEmpty() ? p_.texto(texto::corte(omitidos(inicio))).trimmed() : com_marca(ultima);
        return linhas;
    }

    // Rótulo e texto quebrado em linhas, de y até no máximo "limite".
    double texto_corrido(double y, const char* rotulo, const QString& conteudo, const QFont& fonte, double limite) {
        const double linha = p_.altura_linha(fonte), rotulo_altura = rotulo ? ROTULO_CORRIDO : 0.0;
        const auto cabem =
            static_cast<std::size_t>(std::max(1.0, std::floor((limite - y - rotulo_altura - 0.05) / linha)));
        const auto linhas = linhas_que_cabem(conteudo, fonte, cabem);
        const double altura = std::max(ALTURA_LINHA, rotulo_altura + linha * static_cast<double>(linhas.size()) + 0.05);
        p_.moldura(ESQUERDA, y, LARGURA, altura);
        if (rotulo) p_.escrever(p_.texto(rotulo), p_.fonte(false, 6, true), ESQUERDA + 0.08, y + 0.02, LARGURA, 0.26);
        double yl = y + rotulo_altura;
        for (const QString& l : linhas) {
            p_.escrever(l, fonte, ESQUERDA + 0.08, yl, LARGURA - 0.16, linha);
            yl += linha;
        }
        return y + altura;
    }

    void complementares(double y) {
        p_.sombrear(ESQUERDA, y, LARGURA, ALTURA_TITULO_LINHA);
        p_.moldura(ESQUERDA, y, LARGURA, ALTURA_TITULO_LINHA);
        p_.escrever(p_.texto(texto::BLOCO_COMPLEMENTARES), p_.fonte(false, 7, true), ESQUERDA + 0.08, y, LARGURA,
                    ALTURA_TITULO_LINHA);
        y += ALTURA_TITULO_LINHA;
        const QFont fonte = p_.fonte(true, 7, false);
        const double fim = texto_corrido(y, nullptr, complementares_texto(), fonte, FUNDO);
        if (fim < FUNDO) p_.moldura(ESQUERDA, y, LARGURA, FUNDO - y);  // o bloco ocupa o resto da página
    }

    Pagina& p_;
    const NotaNfse d_;  // cópia com o prestador completado pelo emitente
    std::string_view situacao_;
};

void configurar(QPdfWriter& escritor) {
    escritor.setResolution(720);
    escritor.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    escritor.setTitle(QStringLiteral("DANFSe"));
    escritor.setCreator(QStringLiteral("Quorvex"));
}

}  // namespace

std::string desenhar_danfse(const NotaNfse& dados, std::string_view situacao) {
    const Fontes& fontes = preparar_qt();
    QByteArray bytes;
    {
        QBuffer saida(&bytes);
        saida.open(QIODevice::WriteOnly);
        QPdfWriter escritor(&saida);
        configurar(escritor);
        QPainter pintor;
        if (!pintor.begin(&escritor)) throw ErroDanfse(texto::ERRO_DESENHO);
        Pagina pagina(pintor, fontes);
        Desenho(pagina, dados, situacao).executar();
        if (!pintor.end()) throw ErroDanfse(texto::ERRO_DESENHO);
    }
    if (bytes.isEmpty()) throw ErroDanfse(texto::ERRO_DESENHO);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void gerar_danfse(const NotaNfse& dados, std::string_view situacao, const fs::path& caminho_pdf) {
    const std::string pdf = desenhar_danfse(dados, situacao);
    try {
        gravar_com_troca(caminho_pdf, pdf);
    } catch (const std::exception& e) {
        throw ErroDanfse(std::string(texto::ERRO_GRAVAR) + e.what());
    }
}

void gerar_danfse(std::string_view conteudo_xml, std::string_view situacao, const fs::path& caminho_pdf) {
    gerar_danfse(ler_dados_danfse(conteudo_xml), situacao, caminho_pdf);
}

}  // namespace quorvex::danfse
