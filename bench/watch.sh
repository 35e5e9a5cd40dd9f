#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A watch's costs: the time from a file's close to its arrival in its bin (the settle time plus
# what the watch adds), the CPU time and wake-ups while nothing arrives, and its memory after
# 1,000 arrivals against after 100,000.
#
#   bench/watch.sh [--sieve PATH] [--settle S] [--rounds N] [--idle SECONDS] [--arrivals N]
#     --sieve     the karvel-sieve to time (default: a Release build in build/bench)
#     --settle    the watch's --settle (default 5, as a user has it)
#     --rounds    files timed one after another for the arrival time (default 10)
#     --idle      seconds the watch is left with nothing to do (default 600)
#     --arrivals  items sorted before the second memory reading (default 100000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
sieve="" settle=5 rounds=10 idle=600 arrivals=100000
while (($#)); do
    case $1 in
    --sieve) sieve=$2; shift ;;
    --settle) settle=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --idle) idle=$2; shift ;;
    --arrivals) arrivals=$2; shift ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
    esac
    shift
done
if [[ -z $sieve ]]; then
    cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVEL_GUI=OFF \
        -DKARVEL_TESTS=OFF >/dev/null
    cmake --build "$root/build/bench" --target karvel-sieve >/dev/null
    sieve=$root/build/bench/cli/karvel-sieve
fi

work=$(mktemp -d)
pid=""
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data

# Starts a watch moving $work/in into $work/out; waits for its first log line about watching.
start_watch() {
    rm -rf "$work/in" "$work/out" "$work/state"
    mkdir -p "$work/in" "$work/out"
    "$sieve" -s "$work/in" -d "$work/out" --move --yes --watch --settle "$1" >"$work/log" 2>&1 &
    pid=$!
    until grep -q "Watching for new items" "$work/log"; do sleep 0.05; done
}
stop_watch() {
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
field() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

echo "== arrival time, --settle $settle, $rounds files one after another"
start_watch "$settle"
extra=()
for ((i = 0; i < rounds; i++)); do
    printf 'file %d\n' "$i" >"$work/in/file$i"
    closed=$(now_ms)
    until [[ -e $work/out/F/file$i ]]; do sleep 0.005; done
    extra+=($(($(now_ms) - closed - settle * 1000)))
done
stop_watch
sorted=$(printf '%s\n' "${extra[@]}" | sort -n)
echo "after the settle time: median $(sed -n "$(((rounds + 1) / 2))p" <<<"$sorted") ms," \
    "largest $(tail -1 <<<"$sorted") ms (each: ${extra[*]})"

echo "== idle for $idle s"
start_watch "$settle"
sleep 2
ticks=$(cpu_ticks) wakes=$(field voluntary_ctxt_switches) forced=$(field nonvoluntary_ctxt_switches)
sleep "$idle"
echo "CPU time: $(($(cpu_ticks) - ticks)) ticks of 1/$(getconf CLK_TCK) s;" \
    "wake-ups: $(($(field voluntary_ctxt_switches) - wakes)) voluntary," \
    "$(($(field nonvoluntary_ctxt_switches) - forced)) involuntary"
stop_watch

echo "== memory after 1,000 and after $arrivals arrivals (bursts of 1,000, --settle 1)"
start_watch 1
burst=1000
for ((made = 0; made < arrivals; made += burst)); do
    for ((i = made; i < made + burst; i++)); do : >"$work/in/item$i"; done
    until [[ -z $(ls -A "$work/in") ]]; do sleep 0.05; done
    if ((made + burst == 1000)); then
        first=$(field VmRSS) firstPeak=$(field VmHWM)
    fi
done
echo "resident after 1,000: $first KiB (peak $firstPeak);" \
    "after $arrivals: $(field VmRSS) KiB (peak $(field VmHWM))"
stop_watch
echo "sorted: $(find "$work/out" -type f | wc -l) files"
