#include <QTextLayout>

#include "danfse/desenho_danfse.h"

namespace quorvex::danfse::interno {

namespace {
constexpr double RECUO = 0.08;  // cm entre a borda da célula e o texto
}

Pagina::Pagina(QPainter& pintor, const Fontes& fontes)
    : pintor_(pintor), fontes_(fontes), escala_(pintor.device()->logicalDpiX() / 2.54) {}

QFont Pagina::fonte(bool conteudo, double pontos, bool negrito) const {
    QFont f(conteudo ? fontes_.conteudo : fontes_.rotulos);
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

void Pagina::sombrear(double x, double y, double largura, double altura) {
    // Preto a 5% de opacidade: cinza 5% sobre o branco, sem esconder a marca d'água desenhada antes.
    pintor_.fillRect(QRectF(px(x), px(y), px(largura), px(altura)), QColor(0, 0, 0, 13));
}

void Pagina::moldura(double x, double y, double largura, double altura, double espessura_pt) {
    QPen caneta(Qt::black);
    caneta.setWidthF(espessura_pt / 72.0 * 2.54 * escala_);
    pintor_.setPen(caneta);
    pintor_.setBrush(Qt::NoBrush);
    pintor_.drawRect(QRectF(px(x), px(y), px(largura), px(altura)));
}

double Pagina::altura_linha(const QFont& fonte) const {
    return QFontMetricsF(fonte, pintor_.device()).height() / escala_;
}

void Pagina::escrever(const QString& texto, const QFont& fonte, double x, double y, double largura, double altura,
                      int alinhamento, QColor cor) {
    const QFontMetricsF metricas(fonte, pintor_.device());
    const QString cabe = metricas.elidedText(texto, Qt::ElideRight, px(largura));
    pintor_.setFont(fonte);
    pintor_.setPen(cor);
    pintor_.drawText(QRectF(px(x), px(y), px(largura), px(altura)), alinhamento | Qt::TextSingleLine, cabe);
}

std::vector<Pagina::Trecho> Pagina::trechos(const QString& texto, const QFont& fonte, double largura) const {
    std::vector<Trecho> saida;
    QTextLayout leiaute(texto, fonte, pintor_.device());
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    leiaute.setTextOption(opcao);
    leiaute.beginLayout();
    for (QTextLine linha = leiaute.createLine(); linha.isValid(); linha = leiaute.createLine()) {
        linha.setLineWidth(px(largura));
        saida.push_back({linha.textStart(), linha.textLength()});
    }
    leiaute.endLayout();
    return saida;
}

std::vector<QString> Pagina::quebrar(const QString& texto, const QFont& fonte, double largura) const {
    std::vector<QString> linhas;
    for (const Trecho& t : trechos(texto, fonte, largura)) linhas.push_back(texto.mid(t.inicio, t.tamanho).trimmed());
    return linhas;
}

double Pagina::largura_texto(const QString& texto, const QFont& fonte) const {
    return QFontMetricsF(fonte, pintor_.device()).horizontalAdvance(texto) / escala_;
}

void Pagina::celula(const Celula& c, double y, double altura, bool rotulo_identificacao) {
    const double x = ESQUERDA + c.coluna * COLUNA;
    const double largura = c.colunas * COLUNA;
    if (c.sombreada) sombrear(x, y, largura, altura);
    moldura(x, y, largura, altura);
    if (c.rotulo.empty() && c.valor.empty()) return;
    const QFont rotulo = fonte(false, rotulo_identificacao ? 7 : 6, true);
    const double meio = altura / 2;
    escrever(texto(c.rotulo), rotulo, x + RECUO, y + 0.02, largura - 2 * RECUO, meio, Qt::AlignLeft | Qt::AlignVCenter);
    escrever(texto(c.valor), fonte(true, 7, false), x + RECUO, y + meio - 0.02, largura - 2 * RECUO, meio,
             Qt::AlignLeft | Qt::AlignVCenter);
}

void Pagina::titulo_bloco(const std::string& titulo, double y, double altura) {
    sombrear(ESQUERDA, y, COLUNA, altura);
    moldura(ESQUERDA, y, COLUNA, altura);
    escrever(texto(titulo), fonte(false, 7, true), ESQUERDA + RECUO, y, COLUNA - 2 * RECUO, altura);
}

}  // namespace quorvex::danfse::interno
