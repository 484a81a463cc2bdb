#!/usr/bin/env python3
"""Gera o corpus inicial dos alvos a partir das fixtures e das entradas que mostraram cada falha.

Uso: python3 tests/fuzz/gerar_corpus.py  (reescreve tests/fuzz/corpus/; o resultado é versionado)
Formato: leitor = bytes do arquivo; anotacao = situação 0x1E competência 0x1E XML;
planilha = até 3 registros "nome\\nconteúdo" separados por 0x1E.
"""
import pathlib
import shutil

AQUI = pathlib.Path(__file__).resolve().parent
FIXTURES = AQUI.parent / "fixtures" / "conversion"
RS = b"\x1e"

nacional = (FIXTURES / "nfse_nacional.xml").read_bytes()
iso = (FIXTURES / "nfse_iso8859.xml").read_bytes()
prefixada = (FIXTURES / "nfse_prefixada.xml").read_bytes()
xxe = (FIXTURES / "xxe_arquivo.xml").read_bytes()
risadas = (FIXTURES / "bilhao_de_risadas.xml").read_bytes()
DECL = b'<?xml version="1.0" encoding="utf-8"?>'
RAIZ = b'<NFSe versao="1.00" xmlns="http://www.sped.fazenda.gov.br/nfse">'

# Uma nota curta, para os casos que multiplicam o tamanho (UTF-16, várias por entrada).
curta = (b'<NFSe xmlns="http://www.sped.fazenda.gov.br/nfse"><Situacao xmlns="">NFS-e Gerada</Situacao>'
         b'<Competencia xmlns="">01/2025</Competencia><infNFSe><nNFSe>7</nNFSe><cStat>100</cStat>'
         b'<dhProc>2025-02-01T00:10:00-04:00</dhProc><emit><CNPJ>11222333000181</CNPJ><xNome>Ip\xc3\xaa</xNome>'
         b'</emit><valores><vBC>10.00</vBC><pAliqAplic>2.00</pAliqAplic><vISSQN>0.20</vISSQN>'
         b'<vTotalRet>0.00</vTotalRet><vLiq>9.80</vLiq></valores><DPS><infDPS><dhEmi>2025-01-31T23:30:00-03:00'
         b'</dhEmi><toma><CNPJ>45997418000153</CNPJ><xNome>Padaria</xNome><IM>1</IM></toma><serv><cServ>'
         b'<cTribNac>010101</cTribNac><cTribMun>001</cTribMun><xDescServ>Consultoria</xDescServ></cServ></serv>'
         b'<valores><vServPrest><vServ>10.00</vServ></vServPrest></valores></infDPS></DPS></infNFSe></NFSe>')


def trocar(xml, de, para):
    assert de in xml, de
    return xml.replace(de, para, 1)


def utf16(xml, little):
    texto = xml.decode("utf-8")
    return (b"\xff\xfe" + texto.encode("utf-16-le")) if little else (b"\xfe\xff" + texto.encode("utf-16-be"))


anotada = trocar(nacional, RAIZ, RAIZ + b'<Situacao xmlns="">NFS-e Gerada</Situacao>'
                 b'<Competencia xmlns="">01/2025</Competencia>')
leitor = {
    "nacional.xml": nacional,
    "iso8859.xml": iso,
    "prefixada.xml": prefixada,
    "anotada.xml": anotada,
    "curta.xml": curta,
    "bom_utf8.xml": b"\xef\xbb\xbf" + curta,
    "utf16le_bom.xml": utf16(curta, True),
    "utf16be_bom.xml": utf16(curta, False),
    "nul_depois_da_raiz.xml": curta + b"\x00\x00",
    "aninhamento_300.xml": trocar(curta, b"<nNFSe>", b"<a>" * 300 + b"</a>" * 300 + b"<nNFSe>"),
    "vserv_1e308.xml": trocar(curta, b"<vServ>10.00", b"<vServ>1e308"),
    "vserv_1e309.xml": trocar(curta, b"<vServ>10.00", b"<vServ>1e309"),
    "vliq_inf.xml": trocar(curta, b"<vLiq>9.80", b"<vLiq>inf"),
    "euc_jp_invalido.xml": b'<?xml version="1.0" encoding="EUC-JP"?><a>\xff\xfe\xfd</a>',
    "xxe.xml": xxe,
    "risadas.xml": risadas,
    "vazio.xml": b"",
    "truncado.xml": curta[:200],
    "cdata_comentario.xml": trocar(curta, b"<xDescServ>Consultoria", b"<xDescServ><![CDATA[a&b]]><!--c-->d"),
}

anotacao = {
    "gerada_nacional": b"NFS-e Gerada" + RS + b"01/2025" + RS + nacional,
    "cancelada_prefixada": b"NFS-e Cancelada" + RS + b"02/2025" + RS + prefixada,
    "iso8859": "NFS-e Substituída".encode() + RS + b"03/2025" + RS + iso,
    "ja_anotada": b"NFS-e Cancelada" + RS + b"" + RS + anotada,
    "substituto": b"\xed\xa0\x80" + RS + b"01/2025" + RS + curta,
    "acima_10ffff": b"NFS-e" + RS + b"\xf4\x90\x80\x80" + RS + curta,
    "sobrelonga": b"\xc0\x80" + RS + b"01/2025" + RS + curta,
    "nul": b"a\x00b" + RS + b"01/2025" + RS + curta,
    "controles_e_fffe": b"NFS-e\x01 Gerada\xef\xbf\xbe\r\n&<" + RS + b"01/2025\x7f" + RS + curta,
    "simples": b"" + RS + b"02/2025" + RS + b"<raiz><?pi x?><A>1</A><!-- c --><B/></raiz>",
    "bom_utf16": b"NFS-e Gerada" + RS + b"01/2025" + RS + utf16(curta, True),
    "nul_depois_da_raiz": b"NFS-e Gerada" + RS + b"01/2025" + RS + curta + b"\x00",
    "aninhamento_300": b"x" + RS + b"y" + RS + trocar(curta, b"<nNFSe>", b"<a>" * 300 + b"</a>" * 300 + b"<nNFSe>"),
    "malformado": b"NFS-e Gerada" + RS + b"01/2025" + RS + b"<NFSe><infNF",
}


def registros(*pares):
    return RS.join(nome + b"\n" + conteudo for nome, conteudo in pares)


planilha = {
    "uma_nota": registros((b"a.xml", curta)),
    "latin1": registros((b"nota_a\xe7\xe3o.xml", curta)),
    "controle_e_fffe": registros((b"\x01\xef\xbf\xbe.xml", curta), (b"b\r.xml", curta)),
    "soma_infinita": registros((b"a.xml", trocar(curta, b"<vServ>10.00", b"<vServ>1e308")),
                               (b"b.xml", trocar(curta, b"<vServ>10.00", b"<vServ>1.7e308"))),
    "uma_ilegivel": registros((b"boa.xml", curta), (b"ruim.xml", b"<NFSe"), (b"nan.xml", trocar(curta, b"<vLiq>9.80", b"<vLiq>nan"))),
    "escape_excel": registros((b"_x0041_&<>.XML", curta)),
    "sem_numero": registros((b"s.xml", trocar(curta, b"<nNFSe>7", b"<nNFSe>S/N")), (b"t.xml", curta)),
    "descricao_longa": registros((b"d.xml", trocar(curta, b"Consultoria", "Manutenção ".encode() * 40))),
    "nacional": registros((b"n.xml", nacional), (b"p.xml", prefixada), (b"i.xml", iso)),
}

for nome, entradas in (("leitor", leitor), ("anotacao", anotacao), ("planilha", planilha)):
    pasta = AQUI / "corpus" / nome
    shutil.rmtree(pasta, ignore_errors=True)
    pasta.mkdir(parents=True)
    for arquivo, conteudo in entradas.items():
        (pasta / arquivo).write_bytes(conteudo)
