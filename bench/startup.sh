#!/usr/bin/env bash
# Start-up to the first shown window: the application against a bare Qt window of the same run,
# several runs each, alternating, on a virtual display of its own, with settings in a temporary
# folder. The bare window starts twice: as Qt starts by default (with the GL driver stack) and
# without the GL stack, as the application starts; the second is the like-for-like baseline.
# Prints each run, the medians and both ratios. Given a second build folder (a baseline built from
# another commit), its application starts in each run too, so that both see the same machine.
#   bench/startup.sh [build folder] [runs] [baseline build folder]
set -euo pipefail

build=${1:-build}
runs=${2:-7}
baseline=${3:-}
app="$build/bin/orvantalite"
bare="$build/bench/bench_barewindow"
baseApp=""
[ -n "$baseline" ] && baseApp="$baseline/bin/orvantalite"
for f in "$app" "$bare" $baseApp; do
    [ -x "$f" ] || { echo "missing $f: build the targets orvantalite and bench_barewindow" >&2; exit 1; }
done

home=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 100); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done

# Milliseconds from the start of the program to its first window mapped on the display; a second
# argument "nogl" starts it without the GL integration.
timeToWindow() {
    local start end pid gl=()
    [ "${2:-}" = nogl ] && gl=(QT_XCB_GL_INTEGRATION=none)
    start=$(date +%s%N)
    env "${gl[@]}" HOME="$home" XDG_CONFIG_HOME="$home/.config" DISPLAY=$display "$1" \
        >/dev/null 2>&1 &
    pid=$!
    until DISPLAY=$display xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$1 ended before it showed a window" >&2
            return 1
        fi
        sleep 0.005
    done
    end=$(date +%s%N)
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

appTimes=()
baseTimes=()
bareTimes=()
bareNoGlTimes=()
# One unmeasured start of each: the first start of a process reads its files from disk.
timeToWindow "$bare" >/dev/null
timeToWindow "$app" >/dev/null
[ -n "$baseApp" ] && timeToWindow "$baseApp" >/dev/null
for i in $(seq "$runs"); do
    bareTimes+=("$(timeToWindow "$bare")")
    bareNoGlTimes+=("$(timeToWindow "$bare" nogl)")
    appTimes+=("$(timeToWindow "$app")")
    line="run $i (load $(cut -d' ' -f1 /proc/loadavg)): bare window ${bareTimes[-1]} ms,"
    line+=" without GL ${bareNoGlTimes[-1]} ms, application ${appTimes[-1]} ms"
    if [ -n "$baseApp" ]; then
        baseTimes+=("$(timeToWindow "$baseApp")")
        line+=", baseline ${baseTimes[-1]} ms"
    fi
    echo "$line"
done
bareMedian=$(printf '%s\n' "${bareTimes[@]}" | median)
bareNoGlMedian=$(printf '%s\n' "${bareNoGlTimes[@]}" | median)
appMedian=$(printf '%s\n' "${appTimes[@]}" | median)
echo "median: bare window $bareMedian ms, without GL $bareNoGlMedian ms, application $appMedian ms"
echo "ratio: $(ratio "$appMedian" "$bareMedian") to the bare window," \
    "$(ratio "$appMedian" "$bareNoGlMedian") to the bare window without GL (like for like)"
if [ -n "$baseApp" ]; then
    baseMedian=$(printf '%s\n' "${baseTimes[@]}" | median)
    echo "baseline: application $baseMedian ms, $(ratio "$baseMedian" "$bareMedian") to the bare" \
        "window, $(ratio "$baseMedian" "$bareNoGlMedian") without GL (like for like)"
fi
