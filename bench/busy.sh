#!/usr/bin/env bash
# A busy ancestor: the finder's search on a copy of a tree inside a parent directory of 400
# entries, quiet and then while a background loop creates and removes a file there every 100 ms
# (as a home directory or /tmp changes all the time), both in the same run:
#   bench/busy.sh DIR PATTERN [TEXT]
# The copy is made once under BUSY_ROOT (default /srv/speed/busy) and kept for later runs.
# Goal: the busy figure at most 1.1 times the quiet one, for names only and with a text.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 DIR PATTERN [TEXT]" >&2
    exit 2
fi
dir=$(realpath "$1")
pattern=$2
text=${3:-}
. "$(dirname "$0")/timing.sh"

root=${BUSY_ROOT:-/srv/speed/busy}
tree=$root/$(basename "$dir")
mkdir -p "$root"
for ((i = 0; i < 400; i++)); do [ -e "$root/entry$i" ] || : > "$root/entry$i"; done
if [ ! -d "$tree" ] || [ "$(find "$tree" | wc -l)" -ne "$(find "$dir" | wc -l)" ]; then
    rm -rf "$tree"
    cp -a "$dir" "$tree"
fi
sleep 2  # the copy's directories settle (a listing made within 2 s of a change is made again)

run() { "$driver" "$tree" "$pattern" ${text:+"$text"}; }
run > /dev/null || true  # warm

quiet_ns=$(best_ns run)
( while :; do : > "$root/busy.tmp"; sleep 0.05; rm -f "$root/busy.tmp"; sleep 0.05; done ) &
loop=$!
trap 'kill $loop 2> /dev/null || true; rm -f "$root/busy.tmp"' EXIT
busy_ns=$(best_ns run)
kill $loop
wait $loop 2> /dev/null || true

printf 'tree: %s under %s (%d entries, one created and removed every 100 ms), pattern %s%s\n' \
    "$tree" "$root" "$(ls -A "$root" | wc -l)" "$pattern" "${text:+, text $text}"
awk -v q="$quiet_ns" -v b="$busy_ns" \
    'BEGIN { printf "finder quiet %.3f s, busy %.3f s, ratio %.2f (goal <= 1.1)\n", q / 1e9, b / 1e9, b / q }'
