# Running i386 programs (the -m32 build and Wine's 32-bit loader); sourced by
# scripts/test.sh.
#
# Some kernels cannot execute i386 ELF programs. There the test command lets
# them run through user-mode emulation: qemu-i386-static registered with
# binfmt_misc for i386 executables and shared objects (flag F: the emulator is
# opened once, so it also works inside other mount namespaces).
#
#   tam_i386_setup    probes and, where needed, registers the emulator;
#                     sets TAM_I386_MODE to "native" or "emulated";
#                     returns 1 (with a message) when neither works.
#   tam_i386_cleanup  removes the registration again when a forced run made it.
#
# TAM_I386=emulated forces the emulated way on a machine that runs i386 natively
# (binfmt_misc handlers are tried before the kernel's own ELF loader), so that
# way can be tested anywhere.

TAM_I386_HANDLER=tam-i386
TAM_I386_MODE=
TAM_I386_REGISTERED_BY_US=0
_tam_binfmt=/proc/sys/fs/binfmt_misc

_tam_sudo() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Builds the probe once: a static -m32 program that exits with 42.
_tam_i386_probe_build() {
  _tam_probe_dir=$(mktemp -d)
  printf 'int main(void) { return 42; }\n' >"$_tam_probe_dir/p.c"
  gcc -m32 -static -O0 -o "$_tam_probe_dir/probe" "$_tam_probe_dir/p.c" >"$_tam_probe_dir/log" 2>&1 \
    || gcc -m32 -O0 -o "$_tam_probe_dir/probe" "$_tam_probe_dir/p.c" >>"$_tam_probe_dir/log" 2>&1
}
_tam_i386_probe_runs() {
  "$_tam_probe_dir/probe" >/dev/null 2>&1
  [ $? = 42 ]
}

# True when an enabled binfmt_misc handler runs i386 programs through qemu
# (ours, or one registered by binfmt-support or systemd).
_tam_i386_handler_present() {
  local f
  [ -e "$_tam_binfmt/register" ] || return 1
  for f in "$_tam_binfmt"/*; do
    [ -f "$f" ] || continue
    case $(basename "$f") in register|status) continue ;; esac
    if grep -q '^enabled' "$f" && grep -q '^interpreter .*qemu-i386' "$f"; then
      return 0
    fi
  done
  return 1
}

_tam_i386_register() {
  local qemu
  qemu=$(command -v qemu-i386-static || true)
  [ -n "$qemu" ] || { echo "qemu-i386-static is not installed (package qemu-user-static)"; return 1; }
  if [ ! -e "$_tam_binfmt/register" ]; then
    _tam_sudo mount -t binfmt_misc binfmt_misc "$_tam_binfmt" \
      || { echo "cannot mount the binfmt_misc file system on $_tam_binfmt"; return 1; }
  fi
  if [ -f "$_tam_binfmt/$TAM_I386_HANDLER" ]; then
    TAM_I386_REGISTERED_BY_US=1  # left by an earlier run of ours
    echo 1 | _tam_sudo tee "$_tam_binfmt/$TAM_I386_HANDLER" >/dev/null
    return 0
  fi
  _tam_i386_handler_present && return 0
  # ELF, 32-bit, little-endian, version 1; e_type 2 or 3 (executable or shared
  # object: the mask drops the lowest bit); e_machine 3 (Intel 80386).
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf ':%s:M::%s:%s:%s:F\n' "$TAM_I386_HANDLER" "$magic" "$mask" "$qemu" \
    | _tam_sudo tee "$_tam_binfmt/register" >/dev/null \
    || { echo "cannot register $qemu with binfmt_misc"; return 1; }
  TAM_I386_REGISTERED_BY_US=1
}

tam_i386_setup() {
  _tam_i386_probe_build || { cat "$_tam_probe_dir/log"; echo "cannot build the i386 probe (gcc -m32)"; return 1; }
  if [ "${TAM_I386:-}" != emulated ] && ! _tam_i386_handler_present && _tam_i386_probe_runs; then
    TAM_I386_MODE=native
  else
    _tam_i386_register || { echo "i386 programs cannot run here, natively or emulated"; return 1; }
    if ! _tam_i386_probe_runs; then
      echo "i386 programs cannot run here, natively or through qemu-i386-static"
      return 1
    fi
    TAM_I386_MODE=emulated
  fi
  rm -rf "$_tam_probe_dir"
  export TAM_I386_MODE
}

tam_i386_cleanup() {
  if [ "${TAM_I386:-}" = emulated ] && [ "$TAM_I386_REGISTERED_BY_US" = 1 ] \
     && [ -f "$_tam_binfmt/$TAM_I386_HANDLER" ]; then
    echo -1 | _tam_sudo tee "$_tam_binfmt/$TAM_I386_HANDLER" >/dev/null || true
  fi
}
