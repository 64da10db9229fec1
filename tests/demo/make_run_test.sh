#!/usr/bin/env bash
# `make run` with a stand-in for the demo (nothing is built): the demo's 255
# (Ctrl-C) is a normal end, silent with status 0; 0 stays 0; any other code
# is a failure make reports with that code.
# Usage: make_run_test.sh <source dir> <scratch dir>
set -euo pipefail
src=$1 work=$2
mkdir -p "$work"
demo=$work/demo
printf '#!/bin/sh\nexit "$CODE"\n' >"$demo"
chmod +x "$demo"

run() { CODE=$1 make --no-print-directory -s -C "$src" -o build run DEMO="$demo" >"$work/out" 2>&1; }

for code in 0 255; do
  status=0
  run "$code" || status=$?
  [ "$status" -eq 0 ] || { echo "demo code $code: make exited $status"; cat "$work/out"; exit 1; }
  [ ! -s "$work/out" ] || { echo "demo code $code: make printed:"; cat "$work/out"; exit 1; }
done
status=0
run 3 || status=$?
[ "$status" -ne 0 ] || { echo "demo code 3: make exited 0"; exit 1; }
grep -q "Error 3" "$work/out" || { echo "demo code 3 not passed on:"; cat "$work/out"; exit 1; }
echo "make run: 0 and 255 end quietly, 3 is passed on"
