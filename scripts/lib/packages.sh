# Debian packages of the builds and their installation; sourced by
# scripts/test.sh and scripts/demo.sh.
#   tam_install_packages PKG...   installs those that are missing (as root, or with sudo)

# What the Linux x86-64 build of the drivers, its tests and benchmarks need.
TAM_PKGS_LINUX64="build-essential cmake ninja-build ccache pkg-config
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      librapidxml-dev libgtk2.0-dev libcjson-dev python3 util-linux"
# Everything: the 32-bit and Windows cross builds, Wine, the fuzzers, the GUI tests.
TAM_PKGS_ALL="$TAM_PKGS_LINUX64 g++-multilib gcc-multilib clang libclang-rt-14-dev
      mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
      qemu-user-static wine wine64 wine32:i386 xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core locales"

tam_install_packages() {
  local missing="" p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  printf '\n=== installing:%s\n' "$missing"
  local SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  case "$missing" in
    *:i386*) dpkg --print-foreign-architectures | grep -q i386 || $SUDO dpkg --add-architecture i386 ;;
  esac
  local log; log=$(mktemp)
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >"$log" 2>&1 \
    || { tail -30 "$log"; rm -f "$log"; echo "package installation failed"; return 1; }
  rm -f "$log"
}

# tam_ensure_locale NAME (ru_RU.UTF-8): generates the locale when it is missing.
# Wine takes a program's ANSI code page from the Unix locale, and needs the
# locale itself to name files in it.
tam_ensure_locale() {
  local name=$1 lang=${1%%.*} charset=${1#*.}
  local short; short="$lang.$(echo "$charset" | tr -d '-' | tr '[:upper:]' '[:lower:]')"
  locale -a 2>/dev/null | grep -qx "$short" && return 0
  local SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  printf '\n=== generating the locale %s\n' "$name"
  $SUDO localedef -i "$lang" -f "$charset" "$name" || { echo "cannot generate the locale $name"; return 1; }
}
