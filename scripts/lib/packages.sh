# Debian packages of the builds and their installation; sourced by
# scripts/test.sh and scripts/demo.sh.
#   tam_install_packages PKG...   installs those that are missing (as root, or with sudo)

# What the Linux x86-64 build of the drivers, its tests and benchmarks need.
TAM_PKGS_LINUX64="build-essential cmake ninja-build ccache pkg-config
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      librapidxml-dev libgtk2.0-dev libcjson-dev python3 util-linux"
# Everything: the 32-bit and Windows cross builds, Wine, the fuzzers, the GUI
# tests (GTK+ 2 for i386: the terminal chooser of the Linux x86 library).
TAM_PKGS_ALL="$TAM_PKGS_LINUX64 g++-multilib gcc-multilib libgtk2.0-dev:i386 clang libclang-rt-14-dev
      mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
      qemu-user-static wine wine64 wine32:i386 xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core"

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
