#!/usr/bin/env bash
# A copied folder merged into a folder of that name in the bin, every file replacing one there:
# two builds of karvel-sieve side by side in interleaved rounds (A B, then B A), fresh data per
# round after a sync, and the median of the per-round ratios (new / baseline).
#
#   bench/merge-copy.sh BASELINE NEW [FILES] [ROUNDS]
set -euo pipefail

baseline=$1 new=$2 files=${3:-2000} rounds=${4:-7}

make_data() {
    mkdir -p "$1/s/kilo" "$1/d/K/kilo" "$1/state" "$1/data"
    for i in $(seq 1 "$files"); do
        head -c 4096 /dev/urandom >"$1/s/kilo/f$i"
        head -c 4000 /dev/urandom >"$1/d/K/kilo/f$i"
    done
    sync
}

seconds() {
    local start end
    start=$(date +%s.%N)
    XDG_STATE_HOME=$2/state XDG_DATA_HOME=$2/data "$1" -s "$2/s" -d "$2/d" >/dev/null || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

ratios=()
for round in $(seq 1 "$rounds"); do
    a=$(mktemp -d) b=$(mktemp -d)
    make_data "$a"
    make_data "$b"
    if ((round % 2)); then
        base=$(seconds "$baseline" "$a") next=$(seconds "$new" "$b")
    else
        next=$(seconds "$new" "$b") base=$(seconds "$baseline" "$a")
    fi
    ratio=$(echo "scale=3; $next / $base" | bc)
    ratios+=("$ratio")
    echo "round $round: baseline ${base}s, new ${next}s, ratio $ratio"
    rm -rf "$a" "$b"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{r[NR] = $1} END {print "median ratio new/baseline:", r[int((NR + 1) / 2)]}'
