# Prefixo do Wine próprio, numa pasta temporária criada aqui; ao sair, só o wineserver desse prefixo é encerrado.
# Incluído com "source" depois de comum.sh. Define WINE_TMP e exporta WINEPREFIX.
WINE_TMP="$(mktemp -d /tmp/quorvex-wine.XXXXXX)"
export WINEPREFIX="$WINE_TMP/prefixo" WINEDEBUG="${WINEDEBUG:--all}" WINEARCH=win64
# Sem os instaladores do Mono e do Gecko (o programa não usa .NET nem o navegador embutido) e sem levar atalhos e
# ícones do Windows para o menu do Linux (winemenubuilder).
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
# Só DejaVu e Liberation: o Qt sob o Wine quebra ao cair numa fonte de emoji colorida.
cat >"$WINE_TMP/fonts.conf" <<'FIM'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <dir>/usr/share/fonts/truetype/liberation</dir>
  <cachedir>WINE_TMP/cache-fontes</cachedir>
</fontconfig>
FIM
sed -i "s|WINE_TMP|$WINE_TMP|" "$WINE_TMP/fonts.conf"
export FONTCONFIG_FILE="$WINE_TMP/fonts.conf"

encerrar_wine() {
  WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  rm -rf "$WINE_TMP"
}

# O wineserver fica de pé até encerrar_wine: sem isso, ele sai depois de alguns segundos sem clientes, e um
# programa que começa justo nessa hora perde a conexão ("wine client error ... Connection reset by peer") ou fica
# preso ao sair. Com os testes em paralelo, isso acontecia de vez em quando.
iniciar_wine() {
  log "criando o prefixo do Wine em $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver64 -p
  "$WINE_BIN" wineboot -i >/dev/null 2>&1 || true
}
