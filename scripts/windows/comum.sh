# Valores comuns aos scripts do pacote Windows (incluído com "source").
# Cache fora do repositório: dependências e Qt estáticos, cada um com a chave da sua receita.
RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JANELAS="$RAIZ/scripts/windows"
CACHE="${QUORVEX_CACHE_WINDOWS:-$HOME/.cache/quorvex-windows}"
ALVO=x86_64-w64-mingw32
WINE_BIN=/usr/lib/wine/wine64
NUCLEOS="${NUCLEOS:-2}"

# Chave = hash dos arquivos que definem a receita (script + versões do Debian).
chave_receita() {
  local pacotes="$1"; shift
  {
    cat "$@"
    for p in $pacotes; do dpkg-query -W -f='${Package} ${Version}\n' "$p" 2>/dev/null || echo "$p ?"; done
  } | sha256sum | cut -c1-16
}

log() { printf '[windows %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
