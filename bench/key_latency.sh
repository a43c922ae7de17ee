#!/bin/sh
# The time from a key's arrival to the screen that shows it, inside the process: idle_driver runs
# in a tmux pane under strace -ttt; keys are typed one at a time, well apart, and for each read()
# that brings one the time to the next write() to the terminal is taken. It must stay at or under
# 2 ms (strace itself adds a little to each call).
#
#   bench/key_latency.sh [BUILD_DIR] [KEYS]
set -eu
build=${1:-build/bench}
keys=${2:-40}
driver="$build/bin/idle_driver"
[ -x "$driver" ] || { echo "key_latency.sh: $driver is not built" >&2; exit 2; }
command -v strace >/dev/null || { echo "key_latency.sh: needs strace" >&2; exit 2; }
dir=$(mktemp -d)
trap 'tmux -S "$dir/sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
tmux -S "$dir/sock" -f /dev/null new-session -d -x 80 -y 25 \
    "strace -ttt -e trace=read,write -o $dir/trace $driver $((keys / 10 + 3))"
sleep 1
i=0
while [ "$i" -lt "$keys" ]; do
    tmux -S "$dir/sock" send-keys -l "k"
    sleep 0.07
    i=$((i + 1))
done
while tmux -S "$dir/sock" has-session 2>/dev/null; do sleep 0.2; done
# The terminal is the descriptor the key is read from.
awk '
    / read\([0-9]+, "k"/ { split($2, a, "("); split(a[2], b, ","); fd = b[1]; t = $1; next }
    t && $2 ~ "^write\\(" fd "," { d = ($1 - t) * 1000; n++; sum += d; v[n] = d; t = 0 }
    END {
        if (!n) { print "no key was seen"; exit 1 }
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
        printf "key to screen: %d keys, median %.3f ms, max %.3f ms, mean %.3f ms\n", n, v[int((n + 1) / 2)], v[n], sum / n
    }' "$dir/trace"
