"""Lê uma planilha com o openpyxl e imprime em JSON: abas, células (tipo e valor) e larguras das colunas.

"linhas" e "larguras" são da primeira aba; "planilhas" traz as células de todas as abas, e "congelado", "filtro" e
"graficos" o painel fixo, o filtro e a quantidade de gráficos de cada aba; "formatos", o formato de número de cada
célula numérica de cada aba (null nas outras).
"""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def celulas(aba):
    return [[None if c.value is None else [c.data_type, c.value] for c in linha] for linha in aba.iter_rows()]


def formatos(aba):
    return [[c.number_format if c.data_type == "n" and c.value is not None else None for c in linha]
            for linha in aba.iter_rows()]


livro = openpyxl.load_workbook(sys.argv[1])
aba = livro.worksheets[0]
larguras = [aba.column_dimensions[get_column_letter(i)].width for i in range(1, aba.max_column + 1)]
json.dump({"abas": livro.sheetnames, "linhas": celulas(aba), "larguras": larguras,
           "planilhas": {a.title: celulas(a) for a in livro.worksheets},
           "congelado": {a.title: a.freeze_panes for a in livro.worksheets},
           "filtro": {a.title: a.auto_filter.ref for a in livro.worksheets},
           "graficos": {a.title: len(a._charts) for a in livro.worksheets},
           "formatos": {a.title: formatos(a) for a in livro.worksheets}},
          sys.stdout, ensure_ascii=False)
