#!/usr/bin/env bash
# The finder's own search with a search text (bench/search_driver) against grep and ripgrep on
# the same warm tree:
#   bench/scan.sh DIR PATTERN TEXT
# Checks that the finder and grep find the same files and prints the time ratios (best of RUNS
# runs each). Goals: at most 0.5 against grep, at most 1.0 against rg -j1 (stretch 0.5).
#
# As for bench/walk.sh: keep the tree and its parents quiet while it runs.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 DIR PATTERN TEXT" >&2
    exit 2
fi
dir=$(realpath "$1")
pattern=$2
text=$3
. "$(dirname "$0")/timing.sh"

files=$(find "$dir" ! -type d | wc -l)
ours=$("$driver" "$dir" "$pattern" "$text" | sort) || { echo "$0: the search failed or was cut short" >&2; exit 1; }
theirs=$(grep -rilF --include="$pattern" -- "$text" "$dir" | sort || true)

status=0
# grep -r does not follow links; the finder shows a link to a file as that file.
links=$(comm -23 <(printf '%s\n' "$ours") <(printf '%s\n' "$theirs") | sed '/^$/d' |
        while IFS= read -r f; do [ -L "$f" ] && printf '%s\n' "$f"; done || true)
only_ours=$(comm -23 <(printf '%s\n' "$ours") <(printf '%s\n' "$theirs") | sed '/^$/d' |
            while IFS= read -r f; do [ -L "$f" ] || printf '%s\n' "$f"; done || true)
only_theirs=$(comm -13 <(printf '%s\n' "$ours") <(printf '%s\n' "$theirs") | sed '/^$/d')
if [ -n "$only_ours" ] || [ -n "$only_theirs" ]; then
    status=1
    echo "the files found differ from grep's:"
    [ -z "$only_ours" ] || { echo " only the finder:"; printf '%s\n' "$only_ours" | head -20 | sed 's/^/  /'; }
    if [ -n "$only_theirs" ]; then
        echo " only grep (a directory whose DOS path would pass 67 characters is not walked):"
        printf '%s\n' "$only_theirs" | head -20 | sed 's/^/  /'
    fi
fi

ours_ns=$(best_ns "$driver" "$dir" "$pattern" "$text")
grep_ns=$(best_ns grep -rilF --include="$pattern" -- "$text" "$dir")
found=$(printf '%s\n' "$ours" | sed '/^$/d' | wc -l)
[ -z "$links" ] || echo "links to files found by the finder only (grep -r skips links): $(printf '%s\n' "$links" | wc -l)"
printf 'tree: %s (%d files), pattern %s, text %s: %d found\n' "$dir" "$files" "$pattern" "$text" "$found"
report() {
    awk -v a="$ours_ns" -v b="$2" -v who="$1" -v goal="$3" \
        'BEGIN { printf "finder %.3f s, %s %.3f s, ratio %.2f (goal <= %s)\n", a / 1e9, who, b / 1e9, a / b, goal }'
}
report grep "$grep_ns" 0.5
if command -v rg > /dev/null; then
    rg_ns=$(best_ns rg -j1 -uuu -ilF -g "$pattern" -- "$text" "$dir")
    report "rg -j1" "$rg_ns" "1.0, stretch 0.5"
else
    echo "rg: not installed (apt-get install ripgrep)"
fi
if [ -x /usr/bin/time ]; then
    rss=$( { /usr/bin/time -v "$driver" "$dir" "$pattern" "$text" > /dev/null; } 2>&1 |
          awk '/Maximum resident set size/ { print $NF }')
    echo "finder's largest resident set: $((rss / 1024)) MB (goal < 16 MB)"
fi
exit $status
