#!/bin/sh
# The idle cost of the real machine: the dialog's idle loop (keyboard check + release time slice)
# for 5 s on a terminal, which must stay under 1% of a core. Runs the loop in a pseudo-terminal
# of its own (script), and reports both the driver's own count and /usr/bin/time's.
#
#   bench/idle.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build/bench}
seconds=${2:-5}
driver="$build/bin/idle_driver"
[ -x "$driver" ] || { echo "idle.sh: $driver is not built (cmake --build $build --target idle_driver)" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# script gives the driver a terminal; stty gives that terminal a size.
script -qec "stty rows 25 cols 80; /usr/bin/time -f 'time: %U s user, %S s system, %e s elapsed, %P of a core' $driver $seconds" /dev/null >"$out" 2>&1 </dev/null || true
grep -a -o 'idle: .*' "$out" | tr -d '\r'
grep -a -o 'time: .*' "$out" | tr -d '\r'
