# Debian packages of the builds and their installation; sourced by
# scripts/test.sh and scripts/demo.sh.
#   tam_install_packages PKG...   installs those that are missing (as root, or with sudo)

# What the Linux x86-64 build of the drivers, its tests and benchmarks need.
TAM_PKGS_LINUX64="build-essential cmake ninja-build ccache pkg-config
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      librapidxml-dev libgtk2.0-dev libcjson-dev python3 util-linux"
# Everything: the 32-bit and Windows cross builds, Wine, the fuzzers, the GUI
# tests (GTK+ 2 for i386: the terminal chooser of the Linux x86 library). The
# emulator of i386 programs comes with scripts/lib/i386.sh. The fuzzers need
# clang's runtimes (libFuzzer, ASan, UBSan: libclang-rt-14-dev, only
# recommended by clang) and llvm-symbolizer (llvm) to name the lines of a finding.
TAM_PKGS_ALL="$TAM_PKGS_LINUX64 g++-multilib gcc-multilib libgtk2.0-dev:i386 clang libclang-rt-14-dev llvm
      mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
      wine wine64 wine32:i386 xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core locales"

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
  tam_apt_install $missing
}

# tam_apt_install [APT-OPTION...] PKG...: updates apt's lists and installs
# (as root, or with sudo), showing apt's output only when it fails.
tam_apt_install() {
  local SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  local log; log=$(mktemp)
  { $SUDO apt-get update -qq \
      && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"; } >"$log" 2>&1 \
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

# tam_fetch_cjson_source DIR: the cJSON sources of the release Debian's
# libcjson-dev carries, unpacked from Debian's source package (with its
# patches) into DIR (cJSON.c, cJSON.h, VERSION), for the builds that have no
# Debian package of their own (Windows x86). Adds a deb-src entry for the
# installed suites when there is none. Does nothing when DIR holds that release.
tam_fetch_cjson_source() {
  local dir=$1 version
  version=$(dpkg-query -W -f='${Version}' libcjson-dev 2>/dev/null) || { echo "libcjson-dev is not installed"; return 1; }
  [ -f "$dir/VERSION" ] && [ "$(cat "$dir/VERSION")" = "$version" ] && [ -f "$dir/cJSON.c" ] && return 0
  local SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    printf '\n=== adding the Debian source entries\n'
    local src=/etc/apt/sources.list.d/tam-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src" >/dev/null
    else
      grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/tam-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -qq || return 1
  fi
  command -v dpkg-source >/dev/null || tam_install_packages dpkg-dev || return 1
  printf '\n=== fetching the cJSON sources %s\n' "$version"
  local work; work=$(mktemp -d)
  ( cd "$work" && apt-get source -qq "cjson=$version" >"$work/log" 2>&1 ) || { tail -20 "$work/log"; rm -rf "$work"; return 1; }
  local unpacked; unpacked=$(find "$work" -mindepth 2 -maxdepth 2 -name cJSON.c -printf '%h\n' | head -1)
  [ -n "$unpacked" ] || { echo "no cJSON.c in the source package"; rm -rf "$work"; return 1; }
  mkdir -p "$dir" && cp "$unpacked/cJSON.c" "$unpacked/cJSON.h" "$unpacked/LICENSE" "$dir"/ && echo "$version" >"$dir/VERSION"
  local rc=$?
  rm -rf "$work"
  return $rc
}
