#!/usr/bin/env bash
# Builds a program of its own against the tonekit package, from the build
# tree and after `cmake --install`, and runs it: it plays its note (into
# SDL's disk driver) and a run-time error ends it with the report. The
# installed package is also used through pkg-config.
# Usage: consumer_test.sh <source dir> <build dir> <scratch dir>
set -euo pipefail
src=$1 build=$2 work=$3
# shellcheck source=check_hello.sh
. "$(dirname "$0")/check_hello.sh"
rm -rf "$work"
mkdir -p "$work"

check() {
  local package_dir=$1 out=$work/$2
  cmake -S "$src/tests/package/consumer" -B "$out" -Dtonekit_DIR="$package_dir" -DCMAKE_BUILD_TYPE=Release >"$out.log" 2>&1 ||
    { cat "$out.log"; exit 1; }
  cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; exit 1; }

  check_hello "$out/hello" "$2"

  local status=0
  SDL_AUDIODRIVER=dummy "$out/zero_tempo" </dev/null >"$out/zero.out" 2>/dev/null || status=$?
  [ "$status" -eq 200 ] || { echo "$2: zero_tempo exited $status"; cat "$out/zero.out"; exit 1; }
  grep -Eq '^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\.$' "$out/zero.out" ||
    { echo "$2: no report"; cat "$out/zero.out"; exit 1; }
  ! grep -q "not reached" "$out/zero.out"
  echo "$2: ok"
}

check "$build" build-tree
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check "$(dirname "$(find "$work/prefix" -name tonekitConfig.cmake | head -1)")" installed

# pkg-config: its flags, and the language level the header needs (which a
# .pc file has no field for).
pc_dir=$(dirname "$(find "$work/prefix" -name tonekit.pc | head -1)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs tonekit)
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++17 -o "$work/pkg-config/hello" "$src/tests/package/consumer/hello.cpp" $flags
LD_LIBRARY_PATH=$(dirname "$(find "$work/prefix" -name 'libtonekit.so.*' | head -1)") \
  check_hello "$work/pkg-config/hello" pkg-config
echo "pkg-config: ok"
