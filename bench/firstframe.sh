#!/usr/bin/env bash
# The first frame of a simulated USB camera opened 0, 1000 and 3000 ms after its library loaded,
# each row alone in a process of its own (only a process's first stream is a first frame), several
# runs each. Given a second bench_usbsim (a baseline built from another commit), the two alternate
# run by run, so that both see the same machine. Prints each run with the load average, then the
# median and range per row and program.
#   bench/firstframe.sh [bench_usbsim] [baseline bench_usbsim] [runs]
set -euo pipefail

bench=${1:-build/bench/bench_usbsim}
baseline=${2:-}
runs=${3:-7}
programs=("$bench")
[ -n "$baseline" ] && programs+=("$baseline")
for p in "${programs[@]}"; do
    [ -x "$p" ] || { echo "missing $p: build the target bench_usbsim" >&2; exit 1; }
done

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for after in 0 1000 3000; do
    for _ in $(seq "$runs"); do
        for p in "${programs[@]}"; do
            ms=$("$p" --benchmark_filter="BM_FirstFrame/$after/" 2>/dev/null \
                | awk '/^BM_FirstFrame/ { print $2 }')
            load=$(cut -d' ' -f1 /proc/loadavg)
            echo "$after ms after load  $p  $ms ms  (load $load)"
            echo "$after $p $ms" >>"$results"
        done
    done
done
echo
sort -k1,1n -k2,2 -k3,3g "$results" | awk '
    function report() {
        if (n) printf "%5d ms after load  %s  median %.0f ms  range %.0f-%.0f ms  (%d runs)\n",
            row, prog, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[1], v[n], n
    }
    $1 != row || $2 != prog { report(); row = $1; prog = $2; n = 0 }
    { v[++n] = $3 }
    END { report() }'
