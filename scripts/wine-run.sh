#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix.
set -e
: "${WINEPREFIX:=${TAM_WINEPREFIX:-$HOME/.cache/tamsel-wine}}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
