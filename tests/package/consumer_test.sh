#!/usr/bin/env bash
# Builds programs of its own, in C++ and in C, against the tonekit package,
# from the build tree and after `cmake --install`, and runs them: they play
# their note (into SDL's disk driver) and a run-time error ends them with the
# report. The installed package is also used through pkg-config, and loaded
# at run time by a C program (dlopen) and by Python (ctypes), which keep
# their own signals.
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
  check_zero_tempo "$2" "$out/zero_tempo"

  # The same from a project in C alone.
  cmake -S "$src/tests/package/consumer/c" -B "$out/c" -Dtonekit_DIR="$package_dir" -DCMAKE_BUILD_TYPE=Release \
    >>"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
  cmake --build "$out/c" >>"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
  check_hello "$out/c/hello_c" "$2 (C)"
  check_zero_tempo "$2 (C)" "$out/c/hello_c" zero

  # A sound device that fails during the run, or never opens (a FIFO with
  # no reader): the note's time passes all the same, the exit code stays
  # 0, and one line says why there was no sound.
  mkfifo "$out/fifo"
  for file in /dev/full "$out/fifo"; do
    status=0
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$file" timeout 20 "$out/hello" </dev/null >"$out/lost.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { echo "$2: hello with $file exited $status"; cat "$out/lost.out"; exit 1; }
    [ "$(grep -c 'no sound, because the sound device' "$out/lost.out")" -eq 1 ] ||
      { echo "$2: hello with $file said"; cat "$out/lost.out"; exit 1; }
  done
  rm "$out/fifo"

  # Standard output that cannot be written: the report on standard error.
  status=0
  SDL_AUDIODRIVER=dummy "$out/zero_tempo" </dev/null >/dev/full 2>"$out/zero.err" || status=$?
  [ "$status" -eq 200 ] || { echo "$2: zero_tempo to /dev/full exited $status"; exit 1; }
  grep -Eq '^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\.$' "$out/zero.err" ||
    { echo "$2: no report on standard error"; cat "$out/zero.err"; exit 1; }
  echo "$2: ok"
}

# check_zero_tempo <name> <program> [args]: a tempo of 0 ends the program
# with run-time error 200 and its report.
check_zero_tempo() {
  local name=$1 status=0
  shift
  SDL_AUDIODRIVER=dummy "$@" </dev/null >"$work/zero.out" 2>/dev/null || status=$?
  [ "$status" -eq 200 ] || { echo "$name: a tempo of 0 exited $status"; cat "$work/zero.out"; exit 1; }
  grep -Eq '^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\.$' "$work/zero.out" ||
    { echo "$name: no report"; cat "$work/zero.out"; exit 1; }
  ! grep -q "not reached" "$work/zero.out"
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
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/pkg-config/hello_c" "$src/tests/package/consumer/hello.c" $flags
lib=$(find "$work/prefix" -name 'libtonekit.so.*' | head -1)
LD_LIBRARY_PATH=$(dirname "$lib") check_hello "$work/pkg-config/hello" pkg-config
LD_LIBRARY_PATH=$(dirname "$lib") check_hello "$work/pkg-config/hello_c" "pkg-config (C)"
echo "pkg-config: ok"

# Loaded at run time: no start-up at load, and the host's signals stay its own.
mkdir -p "$work/run-time"
cc -std=c99 -Wall -Wextra -Werror -o "$work/run-time/dlopen_host" "$src/tests/package/dlopen_host.c" -ldl
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/run-time/dlopen.raw" "$work/run-time/dlopen_host" "$lib" </dev/null ||
  { echo "dlopen: failed"; exit 1; }
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/run-time/ctypes.raw" python3 "$src/tests/package/ctypes_host.py" "$lib" \
  </dev/null || { echo "ctypes: failed"; exit 1; }
# A quarter at 60 and an eighth at 120: 500 ms and 250 ms, at 48 kHz.
for run in dlopen:48000 ctypes:24000; do
  bytes=$(stat -c %s "$work/run-time/${run%%:*}.raw")
  [ "$bytes" -ge "${run##*:}" ] || { echo "${run%%:*}: only $bytes bytes of sound"; exit 1; }
done
echo "run-time loading: ok"
