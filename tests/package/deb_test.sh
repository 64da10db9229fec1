#!/usr/bin/env bash
# The Debian package, built from the build tree with cpack.
#   deb_test.sh build <source dir> <build dir> <scratch dir> <version> <Debian version>
#     builds it, checks its control fields and files, and runs the installed
#     programs and the installed library from a scratch root;
#   deb_test.sh apt <scratch dir>      apt resolves its dependencies;
#   deb_test.sh lintian <scratch dir>  lintian finds no error in it.
# Exit code 77: skipped, for want of a tool.
set -euo pipefail
here=$(dirname "$0")
mode=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

built_package() {
  local deb
  deb=$(find "$1/out" -maxdepth 1 -name 'tonekit_*.deb' | head -1)
  [ -n "$deb" ] || fail "no package in $1/out: the build test did not run or failed"
  echo "$deb"
}

case $mode in
build)
  src=$2 build=$3 work=$4 version=$5 debian_version=$6
  # shellcheck source=check_hello.sh
  . "$here/check_hello.sh"
  command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb (not a Debian system)"; exit 77; }
  rm -rf "$work"
  mkdir -p "$work"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }

  # Debian's file naming, and dependencies found from the binaries.
  deb=$work/out/tonekit_${debian_version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || { ls "$work/out"; fail "not built as $deb"; }
  [ "$(dpkg-deb -f "$deb" Version)" = "$debian_version" ] || fail "Version $(dpkg-deb -f "$deb" Version)"
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libc6 libsdl2-2.0-0 libstdc++6; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
  done

  root=$work/root
  dpkg-deb -x "$deb" "$root"
  # The pkg-config file names the package's own prefix, not the staging one.
  pc=$(find "$root/usr/lib" -name tonekit.pc)
  [ -n "$pc" ] || fail "no tonekit.pc"
  grep -qx 'prefix=/usr' "$pc" || { cat "$pc"; fail "tonekit.pc's prefix"; }
  [ -f "$root/usr/share/man/man5/tonekit-score.5.gz" ] || fail "the score format has no manual page"
  for score in "$src"/examples/*.tks "$src"/examples/*.mml; do
    [ -e "$score" ] || continue
    cmp -s "$score" "$root/usr/share/doc/tonekit/examples/$(basename "$score")" || fail "example $score"
  done

  # Every installed program has its manual page, --help and --version.
  libdir=$(dirname "$(find "$root/usr/lib" -name 'libtonekit.so.*' | head -1)")
  export LD_LIBRARY_PATH=$libdir SDL_AUDIODRIVER=dummy
  for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "$name has no manual page"
    out=$("$program" --help </dev/null) || fail "$name --help exited $?"
    [[ $out == "Usage: $name "* ]] || fail "$name --help: $out"
    out=$("$program" --version </dev/null) || fail "$name --version exited $?"
    [[ $out == *" $version" ]] || fail "$name --version: $out"
  done
  # Without a terminal there is no mouse.
  out=$("$root/usr/bin/tonekit-demo" </dev/null 2>&1) || fail "tonekit-demo exited $?"
  [ "$out" = $'Sorry, this program requires a mouse!\nTry compiling TONEDEMO for a demo of TONEKIT' ] ||
    fail "tonekit-demo without a terminal: $out"

  # The package's library, header and pkg-config file, from the scratch root.
  flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --cflags --libs tonekit)
  # shellcheck disable=SC2086 # the flags are words
  c++ -std=c++17 -o "$work/hello" "$src/tests/package/consumer/hello.cpp" $flags
  check_hello "$work/hello" "packaged library"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Werror -o "$work/hello_c" "$src/tests/package/consumer/hello.c" $flags
  check_hello "$work/hello_c" "packaged library (C)"
  echo "ok: $(basename "$deb")"
  ;;
apt)
  deb=$(built_package "$2")
  command -v apt-get >/dev/null || { echo "SKIP: no apt-get"; exit 77; }
  # Simulated: no root, lock or download needed; the dependencies must be
  # installed or installable from the configured sources.
  out=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1) || { echo "$out"; fail "apt-get"; }
  grep -q '^Inst tonekit ' <<<"$out" || { echo "$out"; fail "apt-get would not install it"; }
  echo "ok: apt-get resolves $(basename "$deb")"
  ;;
lintian)
  deb=$(built_package "$2")
  command -v lintian >/dev/null || { echo "SKIP: no lintian (scripts/install-deps installs it)"; exit 77; }
  lintian --fail-on error "$deb" || fail "lintian reports errors"
  echo "ok: lintian"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
