"""A mesma conversão na pilha Python de referência (ElementTree + pandas + openpyxl), para a comparação do
bench_conversao: lê os XML da pasta, monta a tabela com as colunas da planilha, ordena pelo número e grava as abas
"Notas Fiscais" e "Resumo". Uso: conversao_python.py PASTA_XML SAIDA.xlsx
"""
import pathlib
import sys
import xml.etree.ElementTree as ET

import pandas as pd

NS = "{http://www.sped.fazenda.gov.br/nfse}"
TEXTOS = {
    "numero_nfse": "infNFSe/nNFSe", "cidade_prestacao": "infNFSe/xLocPrestacao", "status": "infNFSe/cStat",
    "data_processamento": "infNFSe/dhProc", "cnpj_emitente": "infNFSe/emit/CNPJ", "nome_emitente": "infNFSe/emit/xNome",
    "data_emissao": "infNFSe/DPS/infDPS/dhEmi", "cnpj_tomador": "infNFSe/DPS/infDPS/toma/CNPJ",
    "cpf_tomador": "infNFSe/DPS/infDPS/toma/CPF", "nome_tomador": "infNFSe/DPS/infDPS/toma/xNome",
    "inscricao_municipal_tomador": "infNFSe/DPS/infDPS/toma/IM",
    "descricao_servico": "infNFSe/DPS/infDPS/serv/cServ/xDescServ",
    "codigo_servico_nacional": "infNFSe/DPS/infDPS/serv/cServ/cTribNac",
    "codigo_servico_municipal": "infNFSe/DPS/infDPS/serv/cServ/cTribMun",
    "serie_dps": "infNFSe/DPS/infDPS/serie", "numero_dps": "infNFSe/DPS/infDPS/nDPS",
    "tipo_emitente": "infNFSe/DPS/infDPS/tpEmit",
    "iss_retido": "infNFSe/DPS/infDPS/valores/trib/tribMun/tpRetISSQN",
    "cclasstrib": "infNFSe/DPS/infDPS/IBSCBS/valores/trib/gIBSCBS/cClassTrib",
}
NUMEROS = {
    "valor_servico": "infNFSe/DPS/infDPS/valores/vServPrest/vServ", "base_calculo": "infNFSe/valores/vBC",
    "aliquota": "infNFSe/valores/pAliqAplic", "valor_issqn": "infNFSe/valores/vISSQN",
    "valor_total_retencao": "infNFSe/valores/vTotalRet", "valor_liquido": "infNFSe/valores/vLiq",
    "valor_pis": "infNFSe/DPS/infDPS/valores/trib/tribFed/piscofins/vPis",
    "valor_cofins": "infNFSe/DPS/infDPS/valores/trib/tribFed/piscofins/vCofins",
    "valor_retido_irrf": "infNFSe/DPS/infDPS/valores/trib/tribFed/vRetIRRF",
    "valor_ibs": "infNFSe/IBSCBS/totCIBS/gIBS/vIBSTot", "valor_cbs": "infNFSe/IBSCBS/totCIBS/gCBS/vCBS",
}


def caminho(p):
    return "/".join(NS + parte for parte in p.split("/"))


def ler(arquivo):
    raiz = ET.parse(arquivo).getroot()
    linha = {"arquivo": arquivo.name, "situacao": raiz.findtext("Situacao"), "competencia": raiz.findtext("Competencia")}
    for nome, p in TEXTOS.items():
        linha[nome] = raiz.findtext(caminho(p))
    for nome, p in NUMEROS.items():
        texto = raiz.findtext(caminho(p))
        linha[nome] = float(texto) if texto else None
    return linha


def main():
    pasta, saida = pathlib.Path(sys.argv[1]), sys.argv[2]
    df = pd.DataFrame([ler(a) for a in sorted(pasta.iterdir()) if a.suffix.lower() == ".xml"])
    df["numero_nfse"] = pd.to_numeric(df["numero_nfse"], errors="coerce")
    for col in ("data_emissao", "data_processamento"):
        df[col] = df[col].str.slice(8, 10) + "/" + df[col].str.slice(5, 7) + "/" + df[col].str.slice(0, 4)
    df = df.sort_values("numero_nfse", na_position="last")
    valido = ~df["situacao"].fillna("").str.contains("Cancelada|Substituída")
    por_situacao = df.groupby("situacao")[["valor_servico", "valor_issqn", "valor_liquido"]].agg(["count", "sum"])
    por_mes = df[valido].groupby("competencia")[["valor_servico", "valor_issqn", "valor_total_retencao",
                                                 "valor_ibs", "valor_cbs"]].sum()
    por_pessoa = df[valido].groupby("cnpj_tomador")["valor_servico"].sum().sort_values(ascending=False)
    with pd.ExcelWriter(saida, engine="openpyxl") as escritor:
        df.to_excel(escritor, sheet_name="Notas Fiscais", index=False)
        por_situacao.to_excel(escritor, sheet_name="Resumo")
        por_mes.to_excel(escritor, sheet_name="Resumo", startrow=len(por_situacao) + 5)
        por_pessoa.to_excel(escritor, sheet_name="Resumo", startrow=len(por_situacao) + len(por_mes) + 10)


if __name__ == "__main__":
    main()
