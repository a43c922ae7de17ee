# Shared by the bench scripts (sourced): the driver and the best wall time of RUNS runs.
build=${TFIND_BUILD_DIR:-$(dirname "$0")/../build}
driver=$build/bin/search_driver
runs=${RUNS:-5}
[ -x "$driver" ] || { echo "$0: no $driver (build the target search_driver)" >&2; exit 2; }

now_ns() { date +%s%N; }
# The best wall time of runs runs of the command, in nanoseconds.
best_ns() {
    local best=0 start took i
    for ((i = 0; i < runs; i++)); do
        start=$(now_ns)
        "$@" > /dev/null 2>&1 || true
        took=$(( $(now_ns) - start ))
        if [ "$best" -eq 0 ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    echo "$best"
}
