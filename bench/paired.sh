#!/usr/bin/env bash
# Side-by-side timings for the power-cut promise: karvel-sieve against a yardstick in
# interleaved rounds (A B, then B A), every run on freshly made data after a sync, and the
# median of the per-round ratios with their minimum and maximum. The yardsticks: `cp` followed
# by `sync -f` of the target for copies (the same durability), `mv` for moves across file systems, and another
# build of the runner (--baseline, e.g. one built from the commit before) for the rest.
#
#   bench/paired.sh [--rounds N] [--only CASES] [--baseline PATH] [--quick]
#     cases: move-same, move-same-date, copy-small, copy-large, copy-folders,
#            move-to-disk, move-to-ram, move-folders-to-disk,
#            journal (case 1 with its run journal against the same runner without one),
#            undo (case 1's undo against the run itself)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=7 only="" baseline="" quick=0
while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift ;;
    --only) only=",$2,"; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    --quick) quick=1 rounds=3 ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
    esac
    shift
done
scale() { if ((quick)); then echo $(($1 / 10)); else echo "$1"; fi; }
wanted() { [[ -z $only || $only == *",$1,"* ]]; }

build=$root/build/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVEL_GUI=OFF -DKARVEL_BENCH_WINDOW=OFF \
    -DKARVEL_TESTS=OFF -DKARVEL_SANITIZE=OFF -DKARVEL_WERROR=OFF >/dev/null
cmake --build "$build" --target karvel-sieve karvel-bench-data >/dev/null
sieve=$build/cli/karvel-sieve
data=$build/bench/karvel-bench-data
tool=$root/bench/tool-sieve.sh
results=$build/paired
mkdir -p "$results"
# Folders of this invocation alone: two benchmarks on one machine must not empty each other's.
disk=/tmp/karvel-paired.$$ ram=/dev/shm/karvel-paired.$$
trap 'rm -rf "$disk" "$ram"' EXIT

seconds() { # COMMAND: its wall time in seconds
    local start end
    start=$(date +%s.%N)
    sh -c "$1" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}

# The median, minimum and maximum of numbers, one a line.
stats() { sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.3f %.3f %.3f\n", m, v[1], v[NR]}'; }

# paired ID PREPARE OURS OTHER-NAME OTHER
paired() {
    local id=$1 prepare=$2 ours=$3 name=$4 other=$5 a b
    : >"$results/$id.$name.rounds"
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2)); then
            sh -c "$prepare" && b=$(seconds "$other")
            sh -c "$prepare" && a=$(seconds "$ours")
        else
            sh -c "$prepare" && a=$(seconds "$ours")
            sh -c "$prepare" && b=$(seconds "$other")
        fi
        echo "$a $b" >>"$results/$id.$name.rounds"
    done
    read -r om omin omax < <(cut -d' ' -f1 "$results/$id.$name.rounds" | stats)
    read -r tm tmin tmax < <(cut -d' ' -f2 "$results/$id.$name.rounds" | stats)
    read -r rm rmin rmax < <(awk '{print $1 / $2}' "$results/$id.$name.rounds" | stats)
    printf "| %s | %s | %s (%s-%s) | %s (%s-%s) | %s | %s-%s |\n" "$id" "$name" "$om" "$omin" "$omax" \
        "$tm" "$tmin" "$tmax" "$rm" "$rmin" "$rmax" | tee -a "$results/table.md"
}

# What the flushes cost: the wall time inside syncfs and fsync over one run (strace -c -w).
flush_share() { # ID PREPARE COMMAND
    sh -c "$2"
    strace -f -c -w -e trace=syncfs,fsync,fdatasync -o "$results/$1.strace" sh -c "$3" >/dev/null
    awk -v id="$1" '$NF ~ /^(syncfs|fsync|fdatasync)$/ {printf "%s: %s %s calls, %s s\n", id, $NF, $4, $2}' \
        "$results/$1.strace" | tee -a "$results/flushes.txt"
}

# undo_paired ID PREPARE RUN UNDO: each round times a run on fresh data, then its undo.
undo_paired() {
    local id=$1 prepare=$2 run=$3 undo=$4 a b
    : >"$results/$id.rounds"
    for ((r = 0; r < rounds; r++)); do
        sh -c "$prepare" && a=$(seconds "$run") && sync && b=$(seconds "$undo")
        echo "$b $a" >>"$results/$id.rounds"
    done
    read -r om omin omax < <(cut -d' ' -f1 "$results/$id.rounds" | stats)
    read -r tm tmin tmax < <(cut -d' ' -f2 "$results/$id.rounds" | stats)
    read -r rm rmin rmax < <(awk '{print $1 / $2}' "$results/$id.rounds" | stats)
    printf "| %s | the run | %s (%s-%s) | %s (%s-%s) | %s | %s-%s |\n" "$id" "$om" "$omin" "$omax" \
        "$tm" "$tmin" "$tmax" "$rm" "$rmin" "$rmax" | tee -a "$results/table.md"
}

files() { echo "rm -rf $1 $disk/dst $ram/dst && $data files $1 $2 $3 && mkdir -p $disk/dst $ram/dst && sync"; }
folders() { echo "rm -rf $1 $disk/dst $ram/dst && $data folders $1 $2 50 4096 && mkdir -p $disk/dst $ram/dst && sync"; }
destination() { echo "rm -rf $disk/dst && mkdir -p $disk/dst && sync"; }
move="--move --yes"

rm -rf "$disk" "$ram" && mkdir -p "$disk" "$ram"
: >"$results/table.md" && : >"$results/flushes.txt"
{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD), rounds $rounds"
    echo "load before: $(uptime)"
} | tee "$results/machine.txt"
echo "| case | against | ours s (min-max) | other s (min-max) | ours/other median | min-max |" | tee -a "$results/table.md"
echo "|---|---|---:|---:|---:|---|" | tee -a "$results/table.md"

n=$(scale 100000)
if wanted move-same && [[ -n $baseline ]]; then
    paired move-same "$(files "$disk/src" "$n" 1024)" "$sieve -s $disk/src -d $disk/dst $move" \
        before "$baseline -s $disk/src -d $disk/dst $move"
    flush_share move-same "$(files "$disk/src" "$n" 1024)" "$sieve -s $disk/src -d $disk/dst $move"
fi
if wanted move-same-date && [[ -n $baseline ]]; then
    paired move-same-date "$(files "$disk/src" "$n" 1024)" "$sieve -s $disk/src -d $disk/dst --by date --mask yyyy-mm $move" \
        before "$baseline -s $disk/src -d $disk/dst --by date --mask yyyy-mm $move"
fi

# The run journal (kept beside the data, on the same disk) against the same runner without one
# (its state folder unusable: the run goes on without undo, renaming at once).
if wanted journal; then
    paired journal "rm -rf $disk/state && $(files "$disk/src" "$n" 1024)" \
        "XDG_STATE_HOME=$disk/state $sieve -s $disk/src -d $disk/dst $move" \
        no-journal "XDG_STATE_HOME=/dev/null $sieve -s $disk/src -d $disk/dst $move 2>/dev/null"
fi
if wanted undo; then
    undo_paired undo "rm -rf $disk/state && $(files "$disk/src" "$n" 1024)" \
        "XDG_STATE_HOME=$disk/state $sieve -s $disk/src -d $disk/dst $move" \
        "XDG_STATE_HOME=$disk/state $sieve --undo --yes"
fi

n=$(scale 20000)
if wanted copy-small; then
    rm -rf "$disk/src" && "$data" files "$disk/src" "$n" 16384
    paired copy-small "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy" \
        cp+sync "$tool cp letter $disk/dst $disk/src && sync -f $disk/dst"
    [[ -z $baseline ]] || paired copy-small "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy" \
        before+sync "$baseline -s $disk/src -d $disk/dst --copy && sync -f $disk/dst"
    flush_share copy-small "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy"
fi
if wanted copy-large; then
    rm -rf "$disk/src" && "$data" files "$disk/src" 4 $(($(scale 5120) * 1024 * 1024 / 10))
    paired copy-large "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy" \
        cp+sync "$tool cp letter $disk/dst $disk/src && sync -f $disk/dst"
    flush_share copy-large "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy"
fi
if wanted copy-folders; then
    rm -rf "$disk/src" && "$data" folders "$disk/src" "$(scale 200)" 50 4096
    paired copy-folders "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy" \
        cp+sync "$tool cp letter $disk/dst $disk/src && sync -f $disk/dst"
    flush_share copy-folders "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy"
fi
rm -rf "$disk/src"

n=$(scale 10000)
if wanted move-to-disk; then
    paired move-to-disk "$(files "$ram/src" "$n" 16384)" "$sieve -s $ram/src -d $disk/dst $move" \
        mv "$tool mv letter $disk/dst $ram/src"
    [[ -z $baseline ]] || paired move-to-disk "$(files "$ram/src" "$n" 16384)" "$sieve -s $ram/src -d $disk/dst $move" \
        before "$baseline -s $ram/src -d $disk/dst $move"
    flush_share move-to-disk "$(files "$ram/src" "$n" 16384)" "$sieve -s $ram/src -d $disk/dst $move"
fi
if wanted move-to-ram; then
    paired move-to-ram "$(files "$disk/src" "$n" 16384)" "$sieve -s $disk/src -d $ram/dst $move" \
        mv "$tool mv letter $ram/dst $disk/src"
    flush_share move-to-ram "$(files "$disk/src" "$n" 16384)" "$sieve -s $disk/src -d $ram/dst $move"
fi
if wanted move-folders-to-disk; then
    paired move-folders-to-disk "$(folders "$ram/src" "$(scale 200)")" "$sieve -s $ram/src -d $disk/dst $move" \
        mv "$tool mv letter $disk/dst $ram/src"
    flush_share move-folders-to-disk "$(folders "$ram/src" "$(scale 200)")" "$sieve -s $ram/src -d $disk/dst $move"
fi
echo "load after: $(uptime)" | tee -a "$results/machine.txt"
