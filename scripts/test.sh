#!/usr/bin/env bash
# The test command: installs what is missing from Debian's packages, builds
# every target and runs every test.
#   scripts/test.sh            everything
#   TAM_PRESETS="linux64 asan" scripts/test.sh   a subset of the builds
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
PRESETS=${TAM_PRESETS:-"linux64 linux32 win64 win32 asan tsan fuzz"}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# The test programs are compiled with a precompiled header (tests/CMakeLists.txt):
# the cache takes such compiles only with this sloppiness.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros
export TAM_WINEPREFIX=${TAM_WINEPREFIX:-$HOME/.cache/tamsel-wine}

# Each step's line says how long the command has run so far.
log() { printf '\n=== %s (at %dm%02ds)\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }

# ---------------------------------------------------------------- packages
. "$ROOT/scripts/lib/packages.sh"
tam_install_packages $TAM_PKGS_ALL || exit 1
# The Windows x86 tests run Wine under a Russian locale (code page 1251).
if echo "$PRESETS" | grep -q win32; then
  tam_ensure_locale ru_RU.UTF-8 || exit 1
  # The Windows x86 build compiles Debian's cJSON release from its source.
  export TAM_CJSON_SOURCE_DIR=${TAM_CJSON_SOURCE_DIR:-$HOME/.cache/tam/cjson}
  tam_fetch_cjson_source "$TAM_CJSON_SOURCE_DIR" || exit 1
fi

# ---------------------------------------------------------------- i386 programs
# The linux32 tests and Wine's 32-bit loader need a kernel that runs i386
# programs; where it cannot, they run through user-mode emulation.
# TAM_I386=emulated forces that way on a machine that runs them natively.
. "$ROOT/scripts/lib/i386.sh"
TAM_I386_MODE=
LOGS=$(mktemp -d)
on_exit() {
  local pids; pids=$(jobs -p)
  [ -n "$pids" ] && kill $pids 2>/dev/null
  tam_i386_cleanup
  [ -n "${WINE_PID:-}" ] && WINEPREFIX=$TAM_WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$LOGS"
  true
}
trap on_exit EXIT
if echo "$PRESETS" | grep -qE 'linux32|win'; then
  log "i386 programs"
  tam_i386_install_emulator || exit 1
  tam_i386_setup || { echo "FAILED: the 32-bit tests cannot run on this machine"; exit 1; }
  echo "i386 programs run $TAM_I386_MODE${TAM_I386_EMULATOR:+ ($TAM_I386_EMULATOR)}"
fi

# ---------------------------------------------------------------- wine prefix
# The processes of the prefix's desktop (its explorer.exe) that run: their
# numbers; false when none does.
prefix_desktop() {
  local cmdline pid found=1
  for cmdline in /proc/[0-9]*/cmdline; do
    pid=${cmdline#/proc/}
    pid=${pid%/cmdline}
    { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -qi 'explorer\.exe /desktop' || continue
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$TAM_WINEPREFIX" || continue
    echo "$pid"
    found=0
  done
  return $found
}
# Made while the builds run (no build step runs Wine); the tests wait for it.
wine_prefix() {
  # Wine's 32-bit half runs through qemu-user where i386 programs are
  # emulated: it needs a reserved guest address space (see scripts/wine-run.sh),
  # also while the prefix is made (its 32-bit system folder, syswow64, stays
  # empty otherwise and no Windows x86 program starts in it).
  if [ -f "$TAM_WINEPREFIX/system.reg" ] && [ ! -f "$TAM_WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "the Wine prefix $TAM_WINEPREFIX has no 32-bit system folder: made again"
    WINEPREFIX=$TAM_WINEPREFIX wineserver -k 2>/dev/null || true
    rm -rf "$TAM_WINEPREFIX"
  fi
  if [ ! -f "$TAM_WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $TAM_WINEPREFIX"
    WINEPREFIX=$TAM_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 600 "$WINE64" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX=$TAM_WINEPREFIX timeout 300 wineserver -w || true
  fi
  # One wineserver for the whole run, so each test program does not start its
  # own; Wine's services are started here, detached from ctest's pipes (a
  # service started by a test would keep that test's output open, and ctest
  # would wait for it until the time-out).
  if WINEPREFIX=$TAM_WINEPREFIX wineserver -p </dev/null >/dev/null 2>&1; then
    WINEPREFIX=$TAM_WINEPREFIX WINEDEBUG=-all timeout 300 "$WINE64" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
  fi
  # The test windows are not handed to a window manager (Xvfb runs none):
  # Wine then draws their frames itself (the screenshots show them) and does
  # not wait for one to map or withdraw them.
  WINEPREFIX=$TAM_WINEPREFIX WINEDEBUG=-all timeout 300 "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' \
    /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
  # These steps run without an X server, and the desktop's explorer.exe that
  # Wine starts for them has none: a test program that comes before it has
  # ended (a moment after its last user left) gets that desktop, where no
  # window can be made, and keeps it alive. Wait for it to end.
  local until=$((SECONDS + 60))
  while prefix_desktop >/dev/null; do
    if [ "$SECONDS" -ge "$until" ]; then
      echo "the desktop these steps started has not ended in 60 s: ended"
      kill $(prefix_desktop) 2>/dev/null
      until=$((SECONDS + 10))
      while prefix_desktop >/dev/null && [ "$SECONDS" -lt "$until" ]; do sleep 0.1; done
      break
    fi
    sleep 0.1
  done
  echo "the Wine prefix is ready (at $((SECONDS / 60))m$((SECONDS % 60))s)"
}
WINE_PID=
if echo "$PRESETS" | grep -q win; then
  WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
  export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xc0000000}
  wine_prefix >"$LOGS/wine-prefix.log" 2>&1 &
  WINE_PID=$!
fi

# ---------------------------------------------------------------- build
FAIL=0
declare -A BUILT
build_preset() {  # preset
  local p=$1
  local cfg=() targets=""
  log "configure and build: $p"
  # The suites run once, in the ASan+UBSan build, when it is part of the run:
  # the plain build then runs the checks of the shipped libraries only (the
  # programs that load them as the host does, their exports, the C checks).
  if [ "$p" = linux64 ]; then
    if echo " $PRESETS " | grep -q ' asan '; then cfg=(-DTAM_SHIPPED_TESTS_ONLY=ON); else cfg=(-DTAM_SHIPPED_TESTS_ONLY=OFF); fi
  fi
  # Every build compiles each library's files in one unit (a unity build:
  # the headers are read once per library instead of once per file), which
  # takes about half the compile time. The two Windows builds, one after the
  # other, share the native build of the rig and the simulators their tests
  # run against.
  cfg+=(-DCMAKE_UNITY_BUILD=ON)
  case $p in
    win64|win32) cfg+=(-DTAM_NATIVE_DIR="$ROOT/build/native") ;;
  esac
  if ! cmake --preset "$p" "${cfg[@]}" >"$LOGS/$p.configure.log" 2>&1; then
    cat "$LOGS/$p.configure.log"; echo "CONFIGURE FAILED: $p"; FAIL=1
    return
  fi
  [ "$p" = fuzz ] && targets="--target tam_fuzzers"
  if [ "$p" = tsan ]; then
    # Only the threaded suites run under TSan: build just their programs.
    # ctest names the tests; their programs (not built yet, so ctest has no
    # command for them) come from the test files CMake wrote: the first word
    # of a test's command that lies in the build (a test run through a shell
    # names its program among the shell's words).
    targets=$(ctest --preset tsan -N -L threads --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, re, sys
build = os.path.abspath("build/tsan") + os.sep
programs = {}
for folder, _, files in os.walk("build/tsan"):
    if "CTestTestfile.cmake" in files:
        text = open(os.path.join(folder, "CTestTestfile.cmake")).read()
        for name, words in re.findall(r"add_test\(\[=\[(.*?)\]=\] (.*)\)$", text, re.M):
            paths = [w for w in re.findall(r"\"((?:[^\"\\]|\\.)*)\"", words) if w.startswith(build)]
            if paths:
                programs[name] = paths[0]
for t in json.load(sys.stdin).get("tests", []):
    print("--target", os.path.basename(programs.get(t["name"], t["name"])))')
  fi
  if cmake --build --preset "$p" -j "$JOBS" $targets 2>&1 | tail -n 40 | grep -v '^\[' ; [ "${PIPESTATUS[0]}" = 0 ]; then
    BUILT[$p]=1
  else
    echo "BUILD FAILED: $p"; FAIL=1
  fi
}

# ---------------------------------------------------------------- tests
# Each preset's tests leave RESULT[preset]: "<passed> <failed>", or
# "unfinished" when ctest did not get to its summary.
declare -A RESULT
preset_note() {  # how the programs of a preset ran
  case $1 in
    linux32|win32) echo " (i386 programs $TAM_I386_MODE)" ;;
    win64) echo " (wine64)" ;;
  esac
}
# The native suites mostly wait on terminals, sockets and time-outs:
# TAM_TEST_JOBS runs more of them at once (JOBS by default).
TEST_JOBS=${TAM_TEST_JOBS:-$JOBS}
# ctest of a preset, under an X server of its own (xvfb-run, taking the first
# free server number from XVFB_FROM on). The suites that open windows share
# it, each connecting when it starts and leaving when it ends: the server runs
# with -noreset, so that it never resets between one suite leaving and the
# next connecting.
ctest_x() {  # preset [extra ctest args]
  local p=$1; shift
  local jobs=$JOBS
  case $p in linux64|linux32|asan) jobs=$TEST_JOBS ;; esac
  if [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null; then
    ctest --preset "$p" -j "$jobs" "$@"
  else
    xvfb-run -a -n "${XVFB_FROM:-99}" -s "-screen 0 1280x1024x24 -noreset" ctest --preset "$p" -j "$jobs" "$@"
  fi
}
# RESULT[preset] from ctest's output.
ctest_result() {  # preset output-file
  local p=$1 out=$2
  local line; line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1)
  if [ -n "$line" ]; then
    local total failed
    failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    RESULT[$p]="$((total - failed)) $failed"
  elif ! grep -q "No tests were found" "$out"; then
    RESULT[$p]=unfinished
  fi
}
run_ctest() {  # preset [extra ctest args]
  local p=$1
  local out; out=$(mktemp)
  ctest_x "$@" 2>&1 | tee "$out"
  ctest_result "$p" "$out"
  rm -f "$out"
}
run_fuzzers() {
  # Each fuzzer runs for a fixed time on one core: JOBS of them at once.
  local fz_ok=0 fz_bad=0 fz_dir f n log lib syms
  fz_dir=$(mktemp -d)
  # The libraries the fuzzers link carry coverage hooks and ASan's checks
  # (cmake/Platform.cmake): from a plain library libFuzzer learns nothing and
  # ASan sees none of its loads and stores.
  for lib in $(find build/fuzz -name '*.a' | sort); do
    syms=$(nm -A "$lib" 2>/dev/null)
    if ! grep -q '__sanitizer_cov_' <<<"$syms" || ! grep -q '__asan_' <<<"$syms"; then
      echo "fuzz: $lib has no coverage hooks or no ASan checks: FAILED"; fz_bad=$((fz_bad + 1))
    fi
  done
  fz_run() {  # fuzzer: runs it on a copy of its corpus (and its dictionary); the log ends with "ok" or "FAILED"
    local f=$1 n work dict=(); n=$(basename "$f"); work=$(mktemp -d)
    [ -d "$ROOT/fuzz/corpus/$n" ] && cp -r "$ROOT/fuzz/corpus/$n"/. "$work"/ 2>/dev/null
    [ -f "$ROOT/fuzz/corpus/$n.dict" ] && dict=(-dict="$ROOT/fuzz/corpus/$n.dict")
    if "$f" -max_total_time="${TAM_FUZZ_SECONDS:-5}" -rss_limit_mb=2048 "${dict[@]}" "$work" >"$fz_dir/$n.log" 2>&1; then
      echo ok >>"$fz_dir/$n.log"
    else
      echo FAILED >>"$fz_dir/$n.log"
    fi
    rm -rf "$work"
  }
  # In a subshell of its own: its jobs are the fuzzers only (not the tests
  # that may run beside them).
  (
    for f in build/fuzz/fuzzers/*; do
      [ -x "$f" ] || continue
      while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
      fz_run "$f" &
    done
    wait
  )
  for log in "$fz_dir"/*.log; do
    [ -f "$log" ] || continue
    n=$(basename "$log" .log)
    if [ "$(tail -n 1 "$log")" = ok ]; then
      echo "fuzz $n: ok"; fz_ok=$((fz_ok + 1))
    else
      echo "fuzz $n: FAILED"; tail -40 "$log"; fz_bad=$((fz_bad + 1))
    fi
  done
  rm -rf "$fz_dir"
  RESULT[fuzz]="$fz_ok $fz_bad"
}
run_tests() {  # preset
  local p=$1
  case $p in
    fuzz)
      log "fuzzers"
      run_fuzzers ;;
    tsan)
      log "tests: $p (threaded suites)"
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "$p" -L threads ;;
    asan)
      log "tests: $p"
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" run_ctest "$p" ;;
    win32)
      # A Windows x86 program that stalls under the emulator (see
      # cmake/Targets.cmake) is run once more after its time limit.
      log "tests: $p"
      run_ctest "$p" --repeat after-timeout:2 ;;
    win32-beside)
      # Beside the native tests that follow (X servers from 200 on, theirs
      # from 99): its output comes when it ends (win32_beside_end).
      log "tests: win32 (beside the native tests that follow)"
      XVFB_FROM=200 ctest_x win32 --repeat after-timeout:2 >"$LOGS/win32.tests" 2>&1 &
      WIN32_TESTS_PID=$! ;;
    *)
      log "tests: $p"
      run_ctest "$p" ;;
  esac
}

WIN32_TESTS_PID=
win32_beside_end() {
  [ -n "$WIN32_TESTS_PID" ] || return 0
  wait "$WIN32_TESTS_PID"
  WIN32_TESTS_PID=
  log "tests: win32 (ended)"
  cat "$LOGS/win32.tests"
  ctest_result win32 "$LOGS/win32.tests"
}

# ---------------------------------------------------------------- the run
# Every build, then every build's tests. (Tests run beside the builds have
# made Wine's i386 half under the emulator stall in its file dialogs far more
# often.) The Windows x86 tests, emulated programs that keep about a core
# busy, run beside the native sanitizer suites, which mostly wait on
# terminals, sockets and time-outs, and the fuzzers.
for p in $PRESETS; do build_preset "$p"; done
if [ -n "$WINE_PID" ]; then
  wait "$WINE_PID"
  log "Wine prefix"
  cat "$LOGS/wine-prefix.log"
fi
beside=
if echo " $PRESETS " | grep -qE ' (asan|tsan|fuzz) '; then beside=1; fi
for p in $PRESETS; do
  [ "${BUILT[$p]:-}" = 1 ] || continue
  if [ "$p" = win32 ] && [ -n "$beside" ]; then run_tests win32-beside; else run_tests "$p"; fi
done
win32_beside_end

# ---------------------------------------------------------------- summary
TOTAL_PASS=0; TOTAL_FAIL=0
echo
for p in $PRESETS; do
  [ -n "${RESULT[$p]:-}" ] || continue
  read -r passed failed <<<"${RESULT[$p]}"
  if [ "$passed" = unfinished ]; then
    echo "  $p$(preset_note "$p"): ctest did not finish"
    TOTAL_FAIL=$((TOTAL_FAIL + 1)); FAIL=1
    continue
  fi
  echo "  $p$(preset_note "$p"): $passed passed, $failed failed"
  TOTAL_PASS=$((TOTAL_PASS + passed)); TOTAL_FAIL=$((TOTAL_FAIL + failed))
  [ "$failed" = 0 ] || FAIL=1
done
echo "${TOTAL_PASS} passed, ${TOTAL_FAIL} failed"
echo "took $((SECONDS / 60))m$((SECONDS % 60))s"
exit $FAIL
