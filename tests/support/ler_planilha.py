"""Lê uma planilha com o openpyxl e imprime em JSON: abas, células (tipo e valor) e larguras das colunas."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

livro = openpyxl.load_workbook(sys.argv[1])
aba = livro.worksheets[0]
linhas = []
for linha in aba.iter_rows():
    linhas.append([None if c.value is None else [c.data_type, c.value] for c in linha])
larguras = [aba.column_dimensions[get_column_letter(i)].width for i in range(1, aba.max_column + 1)]
json.dump({"abas": livro.sheetnames, "linhas": linhas, "larguras": larguras}, sys.stdout, ensure_ascii=False)
