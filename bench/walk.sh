#!/usr/bin/env bash
# The finder's own search (bench/search_driver) against find on the same warm tree:
#   bench/walk.sh DIR PATTERN
# Checks that both find the same files and prints the time ratio (best of RUNS runs each).
# Goal: at most 1.0 against find on a tree of 50,000 files or more; stretch: fd -j1's time.
#
# Keep the tree's directories and their parents quiet while it runs (do not put it under a
# /tmp that others write to): a directory changed within the last 2 s is read again on every
# use, as the file view must not trust a listing made that soon after a change.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 DIR PATTERN" >&2
    exit 2
fi
dir=$(realpath "$1")
pattern=$2
. "$(dirname "$0")/timing.sh"

files=$(find "$dir" ! -type d | wc -l)
# Warm both, and keep their answers.
ours=$("$driver" "$dir" "$pattern" | sort) || { echo "$0: the search failed or was cut short" >&2; exit 1; }
theirs=$(find "$dir" -iname "$pattern" \( -type f -o -type l -xtype f \) | sort)

status=0
only_ours=$(comm -23 <(printf '%s\n' "$ours") <(printf '%s\n' "$theirs") | sed '/^$/d')
only_theirs=$(comm -13 <(printf '%s\n' "$ours") <(printf '%s\n' "$theirs") | sed '/^$/d')
if [ -n "$only_ours" ] || [ -n "$only_theirs" ]; then
    status=1
    echo "the files found differ:"
    [ -z "$only_ours" ] || { echo " only the finder:"; printf '%s\n' "$only_ours" | head -20 | sed 's/^/  /'; }
    if [ -n "$only_theirs" ]; then
        echo " only find (a directory whose DOS path would pass 67 characters is not walked):"
        printf '%s\n' "$only_theirs" | head -20 | sed 's/^/  /'
    fi
fi

ours_ns=$(best_ns "$driver" "$dir" "$pattern")
find_ns=$(best_ns find "$dir" -iname "$pattern")
found=$(printf '%s\n' "$ours" | sed '/^$/d' | wc -l)
printf 'tree: %s (%d files), pattern %s: %d found\n' "$dir" "$files" "$pattern" "$found"
awk -v a="$ours_ns" -v b="$find_ns" \
    'BEGIN { printf "finder %.3f s, find %.3f s, ratio %.2f (goal <= 1.0)\n", a / 1e9, b / 1e9, a / b }'
fd=$(command -v fdfind || command -v fd || true)
if [ -n "$fd" ]; then
    fd_ns=$(best_ns "$fd" -j1 -uu -i -g "$pattern" "$dir")
    awk -v a="$ours_ns" -v b="$fd_ns" \
        'BEGIN { printf "finder %.3f s, fd -j1 %.3f s, ratio %.2f (stretch <= 1.0)\n", a / 1e9, b / 1e9, a / b }'
else
    echo "fd: not installed (apt-get install fd-find)"
fi
exit $status
