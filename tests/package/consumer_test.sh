#!/usr/bin/env bash
# Builds a program of its own against the tonekit package, from the build
# tree and after `cmake --install`, and runs it: it plays its note (into
# SDL's disk driver) and a run-time error ends it with the report.
# Usage: consumer_test.sh <source dir> <build dir> <scratch dir>
set -euo pipefail
src=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"

check() {
  local package_dir=$1 out=$work/$2
  cmake -S "$src/tests/package/consumer" -B "$out" -Dtonekit_DIR="$package_dir" -DCMAKE_BUILD_TYPE=Release >"$out.log" 2>&1 ||
    { cat "$out.log"; exit 1; }
  cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; exit 1; }

  local status=0
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/hello.raw" "$out/hello" </dev/null >"$out/hello.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "$2: hello exited $status"; cat "$out/hello.out"; exit 1; }
  # An eighth at tempo 120 is 250 ms: 12000 samples at 48 kHz.
  local bytes
  bytes=$(stat -c %s "$out/hello.raw")
  [ "$bytes" -ge 24000 ] || { echo "$2: only $bytes bytes of sound"; exit 1; }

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

  status=0
  SDL_AUDIODRIVER=dummy "$out/zero_tempo" </dev/null >"$out/zero.out" 2>/dev/null || status=$?
  [ "$status" -eq 200 ] || { echo "$2: zero_tempo exited $status"; cat "$out/zero.out"; exit 1; }
  grep -Eq '^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\.$' "$out/zero.out" ||
    { echo "$2: no report"; cat "$out/zero.out"; exit 1; }
  ! grep -q "not reached" "$out/zero.out"
  # Standard output that cannot be written: the report on standard error.
  status=0
  SDL_AUDIODRIVER=dummy "$out/zero_tempo" </dev/null >/dev/full 2>"$out/zero.err" || status=$?
  [ "$status" -eq 200 ] || { echo "$2: zero_tempo to /dev/full exited $status"; exit 1; }
  grep -Eq '^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\.$' "$out/zero.err" ||
    { echo "$2: no report on standard error"; cat "$out/zero.err"; exit 1; }
  echo "$2: ok"
}

check "$build" build-tree
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check "$(dirname "$(find "$work/prefix" -name tonekitConfig.cmake | head -1)")" installed
