#!/usr/bin/env bash
# The demo: a goods table uploaded in portions through the driver library, as
# the 1C:Enterprise host does it, to a simulated Q4 DOS terminal (on a
# pseudo-terminal) and a simulated LAN terminal; then what the terminals hold.
# On a fresh Debian machine it first installs what is missing (as root, or
# with sudo) and builds only what the demo needs (preset linux64).
#   scripts/demo.sh
#   TAM_DEMO_BUILD=build/mine scripts/demo.sh   another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${TAM_DEMO_BUILD:-build/linux64}
JOBS=${JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

. "$ROOT/scripts/lib/packages.sh"
tam_install_packages $TAM_PKGS_LINUX64

printf '=== building the driver, the simulators and the demo in %s\n' "$BUILD"
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
cmake --preset linux64 -B "$BUILD" >"$LOG" 2>&1 || { cat "$LOG"; exit 1; }
cmake --build "$BUILD" -j "$JOBS" --target tamsel tam_sim_q4 tam_sim_lan upload_demo >"$LOG" 2>&1 \
  || { tail -40 "$LOG"; exit 1; }
rm -f "$LOG"; trap - EXIT

printf '=== running the demo\n\n'
exec "$BUILD/tests/demo/upload_demo" "$BUILD/driver/libtamsel.so" "$BUILD/sim/tam_sim_q4" "$BUILD/sim/tam_sim_lan"
