#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix: 64-bit
# programs with the 64-bit loader directly (no 32-bit loader in between). A
# program that crashes ends (no debugger waiting for a user).
set -e
: "${WINEPREFIX:=${TAM_WINEPREFIX:-$HOME/.cache/tamsel-wine}}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
wine=wine
if [ -f "$1" ]; then
  # The machine field of the PE header: 8664 is x86-64.
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  if [ -n "$pe" ] && [ "$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')" = 8664 ]; then
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  fi
fi
# The prefix's server, started here with its own output discarded: a serial
# line that hangs up makes it print its object list into the test's output.
wineserver -p3 >/dev/null 2>&1 || true
exec "$wine" "$@"
