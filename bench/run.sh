#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times karvel-sieve beside the limit (bench/limit: the least a sieve can do per item) and the
# standard tools (mv and cp driven once per bin), each case on freshly made data, several runs,
# with hyperfine. Builds its own Release build in build/bench; results go to build/bench/results.
#
#   bench/run.sh [--quick] [--runs N] [--only CASES] [--window]
#     --quick    a tenth of the sizes and two runs: a smoke run of a few minutes
#     --runs N   runs per command (default 5; the flushed cross-file-system cases use fewer)
#     --only     a comma-separated list of cases to run, e.g. 1,3b,7 (1j: case 1 with and
#                without its run journal; 1u: the undo of case 1); the results of the
#                other cases stay, and the summary shows them all
#     --window   adds case 1w: case 1 run in the window (offscreen), driven by bench/window
#     --check    times nothing: runs every command once and checks that all leave the same tree
#     cases: 1 2 3a 3b 4 5 6a 6b 6c 6d 7 8 9a 9b 9c (1w with --window)
#     --rounds N rounds of case 8, photos by taken date (default 5; exiftool, minutes a run,
#                joins the first two)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0 runs=5 only="" window=0 check=0 rounds=5
while (($#)); do
    case $1 in
    --quick) quick=1 runs=2 ;;
    --runs) runs=$2; shift ;;
    --only) only=",$2,"; shift ;;
    --window) window=1 ;;
    --check) check=1 ;;
    --rounds) rounds=$2; shift ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
    esac
    shift
done
scale() { if ((quick)); then echo $(($1 / 10)); else echo "$1"; fi; }
wanted() { [[ -z $only || $only == *",$1,"* ]]; }

"$root/scripts/install-deps.sh" --bench

build=$root/build/bench
gui=OFF
((window)) && gui=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVEL_GUI=$gui -DKARVEL_BENCH_WINDOW=$gui \
    -DKARVEL_TESTS=OFF -DKARVEL_SANITIZE=OFF -DKARVEL_WERROR=OFF >/dev/null
targets=(karvel-sieve karvel-limit karvel-bench-data karvel-bench-count)
((window)) && targets+=(karvel-bench-window)
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

sieve=$build/cli/karvel-sieve
limit=$build/bench/karvel-limit
data=$build/bench/karvel-bench-data
count=$build/bench/karvel-bench-count
tool=$root/bench/tool-sieve.sh
results=$build/results
((check)) && results=$build/check-results
disk=/tmp/karvel-bench.$$ # the main file system (our own: other benchmarks may run meanwhile)
ram=/dev/shm/karvel-bench.$$ # another file system (tmpfs)
# A run of some cases (--only) replaces their results and keeps the others'.
[[ -n $only ]] || rm -rf "$results"
rm -rf "$disk" "$ram"
mkdir -p "$results" "$disk" "$ram"
touch "$results/cases.txt"
trap 'rm -rf "$disk" "$ram"' EXIT

# Each command is wrapped in /usr/bin/time to record its peak memory (KiB, one line per run).
timed() { echo "/usr/bin/time -a -o $results/$1.$2.rss -f %M $3"; }

# The trees a command leaves: names and sizes below every source and destination.
snapshot() {
    for top in "$disk" "$ram"; do
        (cd "$top" && find . \( -type d -printf '%y %p\n' \) -o -printf '%y %p %s\n' | sort)
    done | md5sum
}

check_case() { # ID PREPARE NAME COMMAND [NAME COMMAND ...]
    local id=$1 prepare=$2 first="" sum
    shift 2
    while (($#)); do
        sh -c "$prepare" && sh -c "$2" >/dev/null
        sum=$(snapshot)
        first=${first:-$sum}
        [[ $sum == "$first" ]] && echo "case $id: $1 leaves the same tree" ||
            echo "case $id: $1 leaves a DIFFERENT tree" | tee -a "$results/failures.txt"
        shift 2
    done
}

# bench_case ID ITEMS RUNS PREPARE NAME COMMAND [NAME COMMAND ...]
bench_case() {
    local id=$1 items=$2 n=$3 prepare=$4
    shift 4
    if ((check)); then
        [[ $id == 7 ]] || check_case "$id" "$prepare" "$@"
        return
    fi
    local args=()
    while (($#)); do
        args+=(-n "$1" "$(timed "$id" "$1" "$2")")
        shift 2
    done
    rm -f "$results/$id".*
    sed -i "/^$id /d" "$results/cases.txt"
    echo "== case $id ($items items)"
    hyperfine --runs "$n" --warmup "${warmup:-0}" --prepare "$prepare" --export-csv "$results/$id.csv" \
        --export-json "$results/$id.json" "${args[@]}" ||
        echo "case $id: a command failed (see above)" | tee -a "$results/failures.txt"
    echo "$id $items" >>"$results/cases.txt"
}

fresh_files() { # DIR COUNT SIZE, with an empty destination beside it
    echo "rm -rf $1 $disk/dst $ram/dst && $data files $1 $2 $3 && mkdir $disk/dst $ram/dst && sync"
}
fresh_destination() {
    echo "rm -rf $disk/dst $ram/dst && mkdir $disk/dst $ram/dst && sync"
}
move=(--move --yes)

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "kernel: $(uname -r)"
    echo "cpus: $(nproc)"
    free -m | sed -n 2p | awk '{print "memory: " $2 " MiB"}'
    for place in /tmp /dev/shm; do
        df -T "$place" | awk -v p="$place" 'NR == 2 {print "file system of " p ": " $2 " (mounted at " $7 ")"}'
    done
    echo "tools: $(mv --version | head -1), $(hyperfine --version)"
    echo "cases: $(echo "${only:-all}" | tr , " ")"
    echo "load before: $(uptime)"
} >>"$results/machine.txt"

n=$(scale 100000)
if wanted 1; then
    bench_case 1 "$n" "$runs" "$(fresh_files "$disk/src" "$n" 1024)" \
        ours "$sieve --source $disk/src --destination $disk/dst --by smart ${move[*]}" \
        limit "$limit --by letter --move --source $disk/src --destination $disk/dst" \
        tools "$tool mv letter $disk/dst $disk/src"
fi
if wanted 2; then
    bench_case 2 "$n" "$runs" "$(fresh_files "$disk/src" "$n" 1024)" \
        ours "$sieve --source $disk/src --destination $disk/dst --by date --mask yyyy-mm ${move[*]}" \
        limit "$limit --by date --move --source $disk/src --destination $disk/dst" \
        tools "$tool mv date $disk/dst $disk/src"
fi

# Case 1 with and without its run journal (a state folder that cannot be made: the run goes on
# without undo and renames at once), and the undo of case 1 (the run made in the preparation).
state=$build/bench-state # journals outside the trees that --check compares
if wanted 1j; then
    bench_case 1j "$n" "$runs" "rm -rf $state && $(fresh_files "$disk/src" "$n" 1024)" \
        journal "env XDG_STATE_HOME=$state $sieve --source $disk/src --destination $disk/dst --by smart ${move[*]}" \
        no-journal "env XDG_STATE_HOME=/dev/null $sieve --source $disk/src --destination $disk/dst --by smart ${move[*]}"
fi
if wanted 1u; then
    bench_case 1u "$n" "$runs" "rm -rf $state && $(fresh_files "$disk/src" "$n" 1024) && \
env XDG_STATE_HOME=$state $sieve --source $disk/src --destination $disk/dst --by smart ${move[*]} >/dev/null && sync" \
        undo "env XDG_STATE_HOME=$state $sieve --undo --yes"
fi

# Across file systems, both ways: flushing costs little on tmpfs and a disk write on ext4.
# The limit flushes as the sieve does, one syncfs per 1,000 copies with their sources removed
# only after it; beside it, the limit with no flush and with one fsync per file show what the
# flush costs and what a flush per file would cost.
n=$(scale 10000)
slow=$((runs < 3 ? runs : 3))
across_case() { # ID FROM TO RUNS
    bench_case "$1" "$n" "$4" "$(fresh_files "$2/src" "$n" 16384)" \
        ours "$sieve --source $2/src --destination $3/dst ${move[*]}" \
        limit "$limit --move --flush-batch 1000 --source $2/src --destination $3/dst" \
        limit-no-flush "$limit --move --no-flush --source $2/src --destination $3/dst" \
        limit-file-flush "$limit --move --source $2/src --destination $3/dst" \
        tools "$tool mv letter $3/dst $2/src"
}
if wanted 3a; then
    across_case 3a "$disk" "$ram" "$runs"
fi
if wanted 3b; then
    across_case 3b "$ram" "$disk" "$slow"
fi

# Copies leave their source as it was: it is made once, the destination afresh for every run.
copy_case() { # ID ITEMS
    bench_case "$1" "$2" "$runs" "$(fresh_destination)" \
        ours "$sieve --source $disk/src --destination $disk/dst --copy" \
        limit "$limit --copy --source $disk/src --destination $disk/dst" \
        tools "$tool cp letter $disk/dst $disk/src"
}
if wanted 4; then
    n=$(scale 20000)
    rm -rf "$disk/src" && "$data" files "$disk/src" "$n" 16384
    copy_case 4 "$n"
fi
# The large copies depend on how much of the last run's data is still being written back: one
# warm-up run first, and the same copies again with a sync after them, to compare with the disk.
if wanted 5; then
    rm -rf "$disk/src" && "$data" files "$disk/src" 4 $(($(scale 5120) * 1024 * 1024 / 10))
    warmup=1 bench_case 5 4 "$runs" "$(fresh_destination)" \
        ours "$sieve --source $disk/src --destination $disk/dst --copy" \
        limit "$limit --copy --source $disk/src --destination $disk/dst" \
        tools "$tool cp letter $disk/dst $disk/src" \
        ours-then-sync "$sieve --source $disk/src --destination $disk/dst --copy && sync" \
        tools-then-sync "$tool cp letter $disk/dst $disk/src && sync"
fi

n=$(scale 200)
if wanted 6a; then
    rm -rf "$disk/src" && "$data" folders "$disk/src" "$n" 50 4096
    copy_case 6a "$n"
fi
if wanted 6b; then
    bench_case 6b "$n" "$runs" "rm -rf $disk/src $disk/dst && $data folders $disk/src $n 50 4096 && mkdir $disk/dst && sync" \
        ours "$sieve --source $disk/src --destination $disk/dst ${move[*]}" \
        limit "$limit --move --source $disk/src --destination $disk/dst" \
        tools "$tool mv letter $disk/dst $disk/src"
fi

# Folders across file systems (tmpfs to ext4): 6c fresh, 6d merged into folders of the same
# names already standing (empty) in their bins. The limit copies each tree and removes it after
# one shared flush per 1,000 items, as for loose files.
n=$(scale 200)
folders_across() { # with the bins of the merge case made beforehand when $1 is "merge"
    local shape=""
    [[ $1 == merge ]] && shape=" && $data folders $disk/shape $n 0 0 && $tool mv letter $disk/dst $disk/shape && rm -rf $disk/shape"
    echo "rm -rf $ram/src $disk/dst $disk/shape && $data folders $ram/src $n 50 4096 && mkdir $disk/dst$shape && sync"
}
for variant in 6c:fresh 6d:merge; do
    id=${variant%%:*}
    wanted "$id" || continue
    bench_case "$id" "$n" "$slow" "$(folders_across "${variant#*:}")" \
        ours "$sieve --source $ram/src --destination $disk/dst ${move[*]}" \
        limit "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst" \
        tools "$tool mv letter $disk/dst $ram/src"
done

# One source of many entries (empty files, moved by letter on one file system): the time per
# item at 10,000 (9a), 100,000 (9b) and 1,000,000 (9c) beside the limit's own growth.
for variant in 9a:10000 9b:100000 9c:1000000; do
    id=${variant%%:*} n=$(scale "${variant#*:}")
    wanted "$id" || continue
    bench_case "$id" "$n" "$([[ $id == 9c ]] && echo "$slow" || echo "$runs")" "$(fresh_files "$disk/src" "$n" 0)" \
        ours "$sieve --source $disk/src --destination $disk/dst --by smart ${move[*]}" \
        limit "$limit --by letter --move --source $disk/src --destination $disk/dst"
done
rm -rf "$disk/src"

# The counting pass: the engine's own (karvel-bench-count), and the runner's dry run, which
# also reads each file's attributes, names its bin and prints a line for it.
if wanted 7; then
    n=$(scale 1000000)
    rm -rf "$disk/src" && "$data" files "$disk/src" "$n" 0 && mkdir -p "$disk/dst"
    bench_case 7 "$n" "$runs" "sync" \
        ours-count "$count $disk/src" \
        ours-dry-run "$sieve --source $disk/src --destination $disk/dst --dry-run" \
        limit "$limit --count --source $disk/src" \
        tools "find $disk/src -mindepth 1 -maxdepth 1 ! -name '.*' -printf . | wc -c"
    rm -rf "$disk/src"
fi

# Photos by the date they were taken: our taken-date run beside our modification-date run and
# beside exiftool, in interleaved rounds (bench/photo-rounds.sh), not through hyperfine.
if wanted 8 && ! ((check)); then
    rm -f "$results"/8.*
    sed -i "/^8 /d" "$results/cases.txt"
    echo "== case 8 ($(scale 20000) photos, $rounds rounds)"
    "$root/bench/photo-rounds.sh" "$results" "$sieve" "$data" "$disk/photos" "$(scale 20000)" "$rounds" 2
    echo "8 $(scale 20000)" >>"$results/cases.txt"
fi

if ((window)) && wanted 1w; then
    n=$(scale 100000)
    bench_case 1w "$n" "$runs" "$(fresh_files "$disk/src" "$n" 1024)" \
        ours "$sieve --source $disk/src --destination $disk/dst --by smart ${move[*]}" \
        window "$build/bench/karvel-bench-window --source $disk/src --destination $disk/dst --move"
fi

# The machine's disk, for the large copies: a flushed 1 GiB write.
((check)) || dd if=/dev/zero of="$disk/dd.test" bs=1M count="$(scale 1024)" conv=fdatasync 2>&1 | tail -1 >"$results/disk.txt"
rm -f "$disk/dd.test"
echo "load after: $(uptime)" >>"$results/machine.txt"

if ((check)); then
    [[ ! -s $results/failures.txt ]]
else
    "$root/bench/summarize.sh" "$results" | tee "$results/summary.md"
fi
