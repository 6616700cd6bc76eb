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
xvfb=
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT

# The server picks a free display and writes its number when it is ready: a number of our own
# choosing may be another server's, which can end in the middle of the runs.
startDisplay() {
    rm -f "$home/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 200); do
        [ -s "$home/display" ] && break
        sleep 0.05
    done
    [ -s "$home/display" ] || { echo "the virtual display did not start" >&2; exit 1; }
    display=:$(head -1 "$home/display")
}
startDisplay

# Milliseconds from the start of the program to its first window mapped on the display, into
# $ms; a second argument "nogl" starts it without the GL integration. A start that ends before
# its window shows is told with what the program said, and made again (twice at most), on a new
# display if the display server is gone: on a shared machine a server can be ended by others.
timeToWindow() {
    local start end pid attempt gl=()
    [ "${2:-}" = nogl ] && gl=(QT_XCB_GL_INTEGRATION=none)
    for attempt in 1 2 3; do
        start=$(date +%s%N)
        env "${gl[@]}" HOME="$home" XDG_CONFIG_HOME="$home/.config" DISPLAY=$display "$1" \
            >/dev/null 2>"$home/stderr" &
        pid=$!
        until DISPLAY=$display xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
            if ! kill -0 "$pid" 2>/dev/null; then
                break
            fi
            sleep 0.005
        done
        end=$(date +%s%N)
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null || true
            ms=$(((end - start) / 1000000))
            return 0
        fi
        wait "$pid" 2>/dev/null || true
        echo "$1 ended before it showed a window: $(grep -v XDG_RUNTIME_DIR "$home/stderr" \
            | tail -2 | tr '\n' ' ')" >&2
        if ! kill -0 "$xvfb" 2>/dev/null; then
            echo "the virtual display $display had ended: a new one" >&2
            startDisplay
        fi
    done
    return 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

appTimes=()
baseTimes=()
bareTimes=()
bareNoGlTimes=()
# One unmeasured start of each: the first start of a process reads its files from disk.
timeToWindow "$bare"
timeToWindow "$app"
[ -n "$baseApp" ] && timeToWindow "$baseApp"
for i in $(seq "$runs"); do
    timeToWindow "$bare"
    bareTimes+=("$ms")
    timeToWindow "$bare" nogl
    bareNoGlTimes+=("$ms")
    timeToWindow "$app"
    appTimes+=("$ms")
    line="run $i (load $(cut -d' ' -f1 /proc/loadavg)): bare window ${bareTimes[-1]} ms,"
    line+=" without GL ${bareNoGlTimes[-1]} ms, application ${appTimes[-1]} ms"
    if [ -n "$baseApp" ]; then
        timeToWindow "$baseApp"
        baseTimes+=("$ms")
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
