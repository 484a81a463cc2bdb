// Peças do desenho do DANFSe: a grade de células (posições em centímetros, como na NT) sobre um QPainter.
#pragma once

#include <QFont>
#include <QPainter>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "danfse/qt_sem_tela.h"

namespace quorvex::danfse::interno {

inline constexpr double ESQUERDA = 0.3;  // cm
inline constexpr double LARGURA = 20.4;
inline constexpr double COLUNA = LARGURA / 4;
inline constexpr double TOPO = 0.3;
inline constexpr double FUNDO = 29.7 - 0.3;
inline constexpr double ALTURA_LINHA = 0.63;

// Uma célula de uma linha da grade: coluna inicial (0 a 3), quantas colunas ocupa, rótulo e valor.
struct Celula {
    int coluna = 0;
    int colunas = 1;
    std::string rotulo;
    std::string valor;
    bool sombreada = false;
};
using Linha = std::vector<Celula>;

class Pagina {
  public:
    Pagina(QPainter& pintor, const Fontes& fontes);

    double px(double cm) const { return cm * escala_; }
    QFont fonte(bool conteudo, double pontos, bool negrito) const;
    QString texto(std::string_view utf8) const { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

    void sombrear(double x, double y, double largura, double altura);
    void moldura(double x, double y, double largura, double altura, double espessura_pt = 0.5);
    // Texto numa linha, cortado com "..." quando não cabe. alinhamento: Qt::AlignLeft/AlignHCenter/AlignRight.
    void escrever(const QString& texto, const QFont& fonte, double x, double y, double largura, double altura,
                  int alinhamento = Qt::AlignLeft | Qt::AlignVCenter, QColor cor = Qt::black);
    // Linhas de um texto quebrado na largura (em palavras; palavra maior que a largura é partida).
    std::vector<QString> quebrar(const QString& texto, const QFont& fonte, double largura) const;
    // O mesmo, como trechos do texto: início e tamanho de cada linha.
    struct Trecho {
        int inicio = 0, tamanho = 0;
    };
    std::vector<Trecho> trechos(const QString& texto, const QFont& fonte, double largura) const;
    double largura_texto(const QString& texto, const QFont& fonte) const;
    double altura_linha(const QFont& fonte) const;

    // Célula com rótulo (6 pt negrito, ou 7 pt na identificação) e valor (7 pt).
    void celula(const Celula& c, double y, double altura, bool rotulo_identificacao = false);
    // Título de bloco: célula sombreada na primeira coluna, 7 pt negrito em caixa alta.
    void titulo_bloco(const std::string& titulo, double y, double altura);
    QPainter& pintor() { return pintor_; }

  private:
    QPainter& pintor_;
    const Fontes& fontes_;
    double escala_;  // pixels do dispositivo por centímetro
};

}  // namespace quorvex::danfse::interno
