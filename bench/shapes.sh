#!/usr/bin/env bash
# The finder's own search (bench/search_driver) on every shape of tree that has cost it, against
# the single-threaded peers that do the same work:
#   bench/shapes.sh [DIR]
# makes the trees under DIR (${TMPDIR:-/tmp}/tfind-shapes by default; trees already made there
# are kept, so only the first run spends minutes on them) and prints a table: for each row the
# median wall time of RUNS interleaved runs (7 by default; the best beside it), each peer's, the
# ratios, the user+system time of each, the finder's peak resident set and what it still holds
# once its search is over, and whether the same files were found. Names-only rows run against
# find and fd -j1, rows with a search text against rg -j1 and grep -r; a missing peer is said and
# its column left out.
#
# Environment:
#   RUNS=N          the timed runs of each contender (after one that is not counted)
#   CPUS=LIST       pins every contender to the same processors (taskset -c LIST)
#   KERNEL=DIR      adds the rows of a kernel source tree: names *.c and *.sh, content *.c
#                   PM_RESUME warm, and cold (the page cache dropped before every run: needs root)
#   ONLY=REGEX      runs only the rows whose work matches
#
# The files found may differ in the ways the file view is documented to differ: a directory whose
# DOS path would pass 67 characters is not walked, names match by their 8.3 aliases, and a link to
# a file is shown as the file (grep -r and rg do not follow links). Such differences are counted
# in the last column; any other makes the script exit with 1.
#
# The finder's time is search_driver's whole run: its start, the search, the host path of every
# row found (as the launcher makes it for the row chosen) and its exit.
#
# Keep the trees and their parents quiet while it runs (a DIR under a /tmp that others write to
# is a poor place): a directory changed within the last 2 s is read again on every use.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"
driver=$(realpath "$driver")
runs=${RUNS:-7}
root=${1:-${TMPDIR:-/tmp}/tfind-shapes}
mkdir -p "$root"
root=$(realpath "$root")

command -v python3 > /dev/null || { echo "$0: python3 is needed (it makes the trees and times the runs)" >&2; exit 2; }
fd=$(command -v fdfind || command -v fd || true)
rg=$(command -v rg || true)
[ -n "$fd" ] || echo "fd: not installed (apt-get install fd-find): no fd -j1 column"
[ -n "$rg" ] || echo "rg: not installed (apt-get install ripgrep): no rg -j1 column"
pin=()
if [ -n "${CPUS:-}" ]; then
    command -v taskset > /dev/null || { echo "$0: CPUS needs taskset (util-linux)" >&2; exit 2; }
    pin=(taskset -c "$CPUS")
fi

python3 "$here/shapes.py" make "$root"

notes=$(mktemp)
trap 'rm -f "$notes"' EXIT
failed=0

# row WORK TREE PATTERN [TEXT]: runs in the tree itself, so that the finder's wildcard is relative
# and the 67 characters of a DOS path start at the tree, wherever it lies.
row() {
    local work=$1 tree=$2 pattern=$3
    shift 3
    if [ -n "${ONLY:-}" ] && ! [[ $work =~ $ONLY ]]; then return; fi
    local args=(--work "$work" --driver "$driver" --dir . --pattern "$pattern" --runs "$runs"
                --notes "$notes")
    [ $# -eq 0 ] || { args+=(--text "$1"); shift; }
    [ $# -eq 0 ] || { args+=("$@"); }
    [ -z "$fd" ] || args+=(--fd "$fd")
    [ -z "$rg" ] || args+=(--rg "$rg")
    (cd "$tree" && "${pin[@]}" python3 "$here/shapes.py" row "${args[@]}") || failed=1
}

echo "median of $runs interleaved runs (min beside it); load: $(cut -d' ' -f1-3 /proc/loadavg);" \
     "pinned: ${CPUS:-no}; trees: $root"
echo
echo "| work | tfind | peers | ratio | CPU user+sys: tfind; peers (ratio) | tfind RSS peak / after the search (peers' peak) | same files (found) |"
echo "|---|---|---|---|---|---|---|"
row "names, 1M files" "$root/m1" '*.c'
row "names, one folder of 200k entries" "$root/big" '*.c'
row "names, a chain 30 deep, 3,000 files a level" "$root/ch" '*.c'
row "names, the same 90k files as 30 sibling folders" "$root/sib" '*.c'
row "content, 20k tiny .txt among 200k entries in one folder" "$root/big" '*.txt' quokka
row "content, 100k files of 25 bytes" "$root/tiny" '*.txt' quokka
row "content, 704 .c files, \"the\" (every file)" "$root/c704" '*.c' the
row "names, an empty folder" "$root/empty" '*.c'
row "content, an empty folder" "$root/empty" '*.c' the

if [ -n "${KERNEL:-}" ]; then
    kernel=$(realpath "$KERNEL")
    # *.c fills the finder's list (801 rows) long before the walk ends: *.sh is the names-only
    # row that walks the whole tree.
    row "kernel tree, names *.c" "$kernel" '*.c'
    row "kernel tree, names *.sh" "$kernel" '*.sh'
    row "kernel tree, content *.c PM_RESUME, warm" "$kernel" '*.c' PM_RESUME
    if [ "$(id -u)" -eq 0 ] && { sync && echo 3 > /proc/sys/vm/drop_caches; } 2> /dev/null; then
        row "kernel tree, content *.c PM_RESUME, cold" "$kernel" '*.c' PM_RESUME --cold
    else
        echo "| kernel tree, content *.c PM_RESUME, cold | skipped: the page cache cannot be dropped here (needs root) | | | | | |"
    fi
fi
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -s "$notes" ]; then
    echo
    cat "$notes"
fi
exit $failed
