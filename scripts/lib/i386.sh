# Running i386 programs (the -m32 build and Wine's 32-bit loader); sourced by
# scripts/test.sh.
#
# Some kernels cannot execute i386 ELF programs. There the test command lets
# them run through user-mode emulation: qemu-user's static i386 emulator
# registered with binfmt_misc for i386 executables and shared objects (flag F:
# the emulator is opened once, so it also works inside other mount namespaces).
#
#   tam_i386_install_emulator
#                     installs the emulator (release 8 or later) when missing;
#   tam_i386_setup    probes and, where needed, registers the emulator;
#                     sets TAM_I386_MODE to "native" or "emulated" (and
#                     TAM_I386_EMULATOR to the emulator's path and release);
#                     returns 1 (with a message) when neither works.
#   tam_i386_cleanup  removes the registration again when a forced run made it.
#
# TAM_I386=emulated forces the emulated way on a machine that runs i386 natively
# (binfmt_misc handlers are tried before the kernel's own ELF loader), so that
# way can be tested anywhere.

TAM_I386_HANDLER=tam-i386
TAM_I386_MODE=
TAM_I386_REGISTERED_BY_US=0
TAM_I386_EMULATOR=
_tam_binfmt=/proc/sys/fs/binfmt_misc

_tam_sudo() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The release of an emulator ("10.0.2"), empty when it does not run.
_tam_qemu_release() { "$1" --version 2>/dev/null | head -1 | grep -oE '[0-9]+(\.[0-9]+)+' | head -1; }

# The path of the newest i386 emulator installed: qemu-user-static's
# qemu-i386-static (Debian 12) or qemu-user's qemu-i386 (static from release
# 9.1 on); the first name when both are of one release.
tam_qemu_i386() {
  local best="" best_release="" c path release
  for c in qemu-i386-static qemu-i386; do
    path=$(command -v "$c") || continue
    release=$(_tam_qemu_release "$path")
    [ -n "$release" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$release" gt "$best_release"; then
      best=$path best_release=$release
    fi
  done
  [ -n "$best" ] && echo "$best"
}

# The emulator of Debian 12 (release 7.2) runs Wine's i386 half so poorly that
# the Windows x86 tests cannot be relied on: each Wine process takes about a
# minute to start, and its threads now and then crash ("uncaught target signal
# 11", "stack smashing detected" inside Wine), lose their server's replies
# ("wine client error: read: Bad address") or all wait for ever. Release 10
# of bookworm-backports starts the same process in seconds and showed none of
# that, so on Debian 12 the emulator comes from there: the suite is added to
# apt's sources (signed with Debian's archive key, like the others), and apt
# takes nothing from it that is not asked for by name.
_tam_qemu_recent() {  # emulator path
  local release; release=$(_tam_qemu_release "$1")
  [ -n "$release" ] && dpkg --compare-versions "$release" ge 8
}
tam_i386_install_emulator() {
  local have
  have=$(tam_qemu_i386)
  [ -n "$have" ] && _tam_qemu_recent "$have" && return 0
  local codename=""
  [ -r /etc/os-release ] && codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ "$codename" = bookworm ]; then
    if ! grep -rqsE 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      printf '\n=== adding the Debian 12 backports suite (for qemu-user)\n'
      local uri
      uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
      printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "${uri:-http://deb.debian.org/debian}" | _tam_sudo tee /etc/apt/sources.list.d/tam-backports.sources >/dev/null
    fi
    printf '\n=== installing: qemu-user (bookworm-backports)\n'
    tam_apt_install -t bookworm-backports qemu-user || return 1
  elif [ -z "$have" ]; then
    tam_install_packages qemu-user-static || return 1
  fi
  have=$(tam_qemu_i386)
  [ -n "$have" ] || { echo "no i386 emulator (qemu-i386) is installed"; return 1; }
  _tam_qemu_recent "$have" \
    || echo "warning: $have is release $(_tam_qemu_release "$have"); Wine's i386 programs crash and stall now and then under releases before 8"
  return 0
}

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

# The interpreter of the enabled binfmt_misc handler that runs i386 programs
# through qemu (ours first, else one registered by binfmt-support or systemd);
# fails when there is none.
_tam_i386_handler_interpreter() {
  local f
  [ -e "$_tam_binfmt/register" ] || return 1
  for f in "$_tam_binfmt/$TAM_I386_HANDLER" "$_tam_binfmt"/*; do
    [ -f "$f" ] || continue
    case $(basename "$f") in register|status) continue ;; esac
    grep -q '^enabled' "$f" || continue
    sed -n 's/^interpreter \(.*qemu-i386.*\)/\1/p' "$f" | head -1 | grep . && return 0
  done
  return 1
}
_tam_i386_handler_present() { _tam_i386_handler_interpreter >/dev/null; }

_tam_i386_register() {
  local qemu
  qemu=$(tam_qemu_i386)
  [ -n "$qemu" ] || { echo "no i386 emulator is installed (qemu-i386-static or qemu-i386)"; return 1; }
  if [ ! -e "$_tam_binfmt/register" ]; then
    _tam_sudo mount -t binfmt_misc binfmt_misc "$_tam_binfmt" \
      || { echo "cannot mount the binfmt_misc file system on $_tam_binfmt"; return 1; }
  fi
  # A handler left by an earlier run of ours is registered afresh: with flag F
  # the kernel keeps running the emulator it opened then, also after an
  # upgrade replaced that file.
  if [ -f "$_tam_binfmt/$TAM_I386_HANDLER" ]; then
    echo -1 | _tam_sudo tee "$_tam_binfmt/$TAM_I386_HANDLER" >/dev/null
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
    local interpreter release
    interpreter=$(_tam_i386_handler_interpreter)
    release=$(_tam_qemu_release "$interpreter")
    TAM_I386_EMULATOR="$interpreter${release:+ $release}"
  fi
  rm -rf "$_tam_probe_dir"
  export TAM_I386_MODE TAM_I386_EMULATOR
}

tam_i386_cleanup() {
  if [ "${TAM_I386:-}" = emulated ] && [ "$TAM_I386_REGISTERED_BY_US" = 1 ] \
     && [ -f "$_tam_binfmt/$TAM_I386_HANDLER" ]; then
    echo -1 | _tam_sudo tee "$_tam_binfmt/$TAM_I386_HANDLER" >/dev/null || true
  fi
}
