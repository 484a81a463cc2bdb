"""Desenha as células de uma aba de planilha (lidas pelo openpyxl) numa imagem SVG, para o README.

Uso: desenhar_aba.py PLANILHA.xlsx ABA SAIDA.svg
Títulos de bloco em negrito; números com duas casas. Na aba "Resumo", as linhas de competência ganham, à direita,
as barras do valor válido dos serviços (o mesmo dado do gráfico da planilha). Cada coluna tem a largura do seu texto
mais longo, até 330 px; um texto maior segue pela célula vazia à direita, como no Excel, ou, se ela tem conteúdo,
quebra em mais linhas dentro da sua (o motivo na aba "Empresas" do lote).
"""
import html
import re
import sys

import openpyxl

livro = openpyxl.load_workbook(sys.argv[1])
aba = livro[sys.argv[2]]
linhas = [[c.value for c in linha] for linha in aba.iter_rows()]
negrito = [[bool(c.font and c.font.b) for c in linha] for linha in aba.iter_rows()]
colunas = max(len(l) for l in linhas)


def texto(v):
    if v is None:
        return ""
    if isinstance(v, float):
        return f"{v:,.2f}"
    return str(v)


larguras = [max(len(texto(l[c])) if c < len(l) else 0 for l in linhas) * 7.2 + 16 for c in range(colunas)]
larguras = [min(max(w, 40), 330) for w in larguras]
altura_linha = 22
altura_texto = 15


def quebrar(t, largura):
    """As linhas do texto que cabem na largura da célula (pela mesma conta de 7,2 px por letra)."""
    cabe = max(1, int((largura - 12) / 7.2))
    if len(t) <= cabe:
        return [t]
    partes, atual = [], ""
    for palavra in t.split(" "):
        junto = f"{atual} {palavra}" if atual else palavra
        if len(junto) <= cabe or not atual:
            atual = junto
        else:
            partes.append(atual)
            atual = palavra
    return partes + [atual]


def linhas_da_celula(linha, c):
    v = linha[c] if c < len(linha) else None
    vizinha_vazia = c + 1 >= len(linha) or linha[c + 1] is None
    if not isinstance(v, str) or vizinha_vazia:
        return [texto(v)]
    return quebrar(v, larguras[c])


celulas = [[linhas_da_celula(l, c) for c in range(colunas)] for l in linhas]
alturas = [altura_linha + altura_texto * (max(len(c) for c in linha) - 1) for linha in celulas]
topos = [5 + sum(alturas[:i]) for i in range(len(linhas))]
meses = [(i, l[0], l[3]) for i, l in enumerate(linhas)
         if l and isinstance(l[0], str) and re.fullmatch(r"\d{2}/\d{4}", l[0]) and isinstance(l[3], (int, float))]
x_barras = sum(larguras) + 30
largura_total = x_barras + (260 if meses else 0)
altura_total = sum(alturas) + 10
svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{largura_total:.0f}" height="{altura_total}" '
       'font-family="DejaVu Sans, sans-serif" font-size="12">',
       f'<rect width="100%" height="100%" fill="white"/>']
for i, linha in enumerate(linhas):
    y = topos[i]
    x = 5
    for c in range(colunas):
        v = linha[c] if c < len(linha) else None
        svg.append(f'<rect x="{x:.0f}" y="{y}" width="{larguras[c]:.0f}" height="{alturas[i]}" '
                   'fill="none" stroke="#d0d7de"/>')
        if v is not None:
            peso = ' font-weight="bold"' if negrito[i][c] else ""
            numero = isinstance(v, (int, float))
            tx = x + larguras[c] - 6 if numero else x + 6
            ancora = ' text-anchor="end"' if numero else ""
            for k, parte in enumerate(celulas[i][c]):
                svg.append(f'<text x="{tx:.0f}" y="{y + 15 + altura_texto * k}"{peso}{ancora}>'
                           f'{html.escape(parte)}</text>')
        x += larguras[c]
if meses:
    maior = max(v for _, _, v in meses) or 1
    for i, mes, v in meses:
        y = topos[i]
        w = 200 * v / maior
        svg.append(f'<rect x="{x_barras:.0f}" y="{y + 4}" width="{w:.0f}" height="{altura_linha - 8}" fill="#2f6fdb"/>')
svg.append("</svg>")
open(sys.argv[3], "w", encoding="utf-8").write("\n".join(svg))
