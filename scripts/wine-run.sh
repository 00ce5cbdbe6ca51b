#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix: 64-bit
# programs with the 64-bit loader directly (the `wine` launcher would start the
# 32-bit loader first), 32-bit programs with wine. A program that crashes ends
# (no debugger waiting for a user).
set -e
: "${WINEPREFIX:=${TAM_WINEPREFIX:-$HOME/.cache/tamsel-wine}}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"

# The machine field of the PE header: 8664 for x86-64, 14c for i386.
pe_machine() {
  local off
  off=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$off" ] || return 0
  od -An -t x2 -j $((off + 4)) -N 2 "$1" 2>/dev/null | tr -d ' '
}
prog=$1
case $prog in *.exe|*.EXE) ;; *) [ -f "$prog.exe" ] && prog=$prog.exe ;; esac
wine=wine
# Where i386 programs run through qemu-user, the emulator gets a reserved 3 GiB
# guest address space, as an i386 kernel gives. Without it qemu places its own
# mappings wherever the host hands them out, and Wine's 32-bit loader then
# finds the fixed addresses it needs taken ("failed to map the shared user
# data"). A kernel that runs i386 programs natively ignores the variable.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xc0000000}
if [ "$(pe_machine "$prog")" = 8664 ]; then
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
fi
# The prefix's server (unless the test command already keeps one), started here
# with its own output discarded: a serial line that hangs up makes it print its
# object list into the test's output.
wineserver -p3 </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
