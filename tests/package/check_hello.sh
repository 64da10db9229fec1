# Sourced by the package tests: check_hello <program> <name> runs a build of
# consumer/hello.cpp, which must play its eighth note into SDL's disk driver.
check_hello() {
  local hello=$1 name=$2 status=0
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$hello.raw" "$hello" </dev/null >"$hello.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "$name: hello exited $status"; cat "$hello.out"; exit 1; }
  # An eighth at tempo 120 is 250 ms: 12000 samples at 48 kHz.
  local bytes
  bytes=$(stat -c %s "$hello.raw")
  [ "$bytes" -ge 24000 ] || { echo "$name: only $bytes bytes of sound"; exit 1; }
}
