#!/usr/bin/env bash
# Roda o programa dado com um cofre de credenciais de verdade: um gnome-keyring só desta sessão D-Bus (a de
# dbus-run-session), numa pasta pessoal temporária, destravado com uma senha descartável. O chaveiro da pessoa não
# é tocado; o gnome-keyring sai junto com a sessão.
set -euo pipefail
casa="$(mktemp -d)"
trap 'rm -rf "$casa"' EXIT
export HOME="$casa" XDG_DATA_HOME="$casa/.local/share" XDG_CONFIG_HOME="$casa/.config"
mkdir -p "$XDG_DATA_HOME/keyrings"
eval "$(printf 'chaveiro-de-teste' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
