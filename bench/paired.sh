#!/usr/bin/env bash
# Side-by-side timings for the power-cut promise: karvel-sieve against a yardstick in
# interleaved rounds (A B, then B A), every run on freshly made data after a sync, and the
# median of the per-round ratios with their minimum and maximum. The yardsticks: `cp` followed
# by `sync -f` of the target for copies (the same durability), `mv` for moves across file systems, and another
# build of the runner (--baseline, e.g. one built from the commit before) for the rest.
#
#   bench/paired.sh [--rounds N] [--only CASES] [--baseline PATH] [--quick] [--disk DIR] [--as USER]
#                   [--journal-off]
#     --as: every timed command and the making of its data runs as that user (e.g. nobody):
#     root may link an unnamed file by its descriptor where a user may not, and skips checks
#     --journal-off: the floor's cases also time ours without a run journal ("ours-nj")
#     --disk: where the data "on the disk" goes (default /tmp), e.g. a journaled ext4 mounted
#     for the purpose: on an ext4 without a journal a new file skips every inode deleted in the
#     last 30 seconds (330 while its inode table is unwritten), so the data of the round before,
#     just deleted, slows each run by a different amount
#     cases: move-same, move-same-date, copy-small, copy-large, copy-folders,
#            move-to-disk, move-to-ram, move-folders-to-disk,
#            journal (case 1 with its run journal against the same runner without one),
#            undo (case 1's undo against the run itself)
#     the floor's cases, each round running every command in turn (the order rotating from
#     round to round), ratios of ours (and of the baseline, "before") to every other:
#            floor-move-same, floor-copy, floor-copy-workers, floor-copy-workers-ram, floor-move-to-disk,
#            floor-folders-to-disk, floor-folders-merge, floor-million
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=7 only="" baseline="" quick=0 diskroot=/tmp as_user="" journal_off=0
while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift ;;
    --only) only=",$2,"; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    --quick) quick=1 rounds=3 ;;
    --disk) diskroot=$(realpath "$2"); shift ;;
    --as) as_user=$2; shift ;;
    --journal-off) journal_off=1 ;;
    *) sed -n '2,23p' "$0" >&2; exit 2 ;;
    esac
    shift
done
scale() { if ((quick)); then echo $(($1 / 10)); else echo "$1"; fi; }
wanted() { [[ -z $only || $only == *",$1,"* ]]; }

build=$root/build/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVEL_GUI=OFF -DKARVEL_BENCH_WINDOW=OFF \
    -DKARVEL_TESTS=OFF -DKARVEL_SANITIZE=OFF -DKARVEL_WERROR=OFF >/dev/null
cmake --build "$build" --target karvel-sieve karvel-bench-data karvel-limit >/dev/null
sieve=$build/cli/karvel-sieve
limit=$build/bench/karvel-limit
data=$build/bench/karvel-bench-data
tool=$root/bench/tool-sieve.sh
results=$build/paired
mkdir -p "$results"
# Folders of this invocation alone: two benchmarks on one machine must not empty each other's.
disk=$diskroot/karvel-paired.$$ ram=/dev/shm/karvel-paired.$$
trap 'rm -rf "$disk" "$ram"' EXIT
# Runs keep their journals (and replaced files) here, beside the data, never in a home.
export XDG_STATE_HOME=$disk/state XDG_DATA_HOME=$disk/share

# The user the runs go as (--as), or none: root.
runas=()
[[ -z $as_user ]] || runas=(setpriv --reuid="$(id -u "$as_user")" --regid="$(id -g "$as_user")" --clear-groups --)
mine() { "${runas[@]}" "$@"; }

seconds() { # COMMAND: its wall time in seconds
    local start end
    start=$(date +%s.%N)
    mine sh -c "$1" >/dev/null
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
            mine sh -c "$prepare" && b=$(seconds "$other")
            mine sh -c "$prepare" && a=$(seconds "$ours")
        else
            mine sh -c "$prepare" && a=$(seconds "$ours")
            mine sh -c "$prepare" && b=$(seconds "$other")
        fi
        echo "$a $b" >>"$results/$id.$name.rounds"
    done
    read -r om omin omax < <(cut -d' ' -f1 "$results/$id.$name.rounds" | stats)
    read -r tm tmin tmax < <(cut -d' ' -f2 "$results/$id.$name.rounds" | stats)
    read -r rm rmin rmax < <(awk '{print $1 / $2}' "$results/$id.$name.rounds" | stats)
    printf "| %s | %s | %s (%s-%s) | %s (%s-%s) | %s | %s-%s |\n" "$id" "$name" "$om" "$omin" "$omax" \
        "$tm" "$tmin" "$tmax" "$rm" "$rmin" "$rmax" | tee -a "$results/table.md"
}

# multi ID PREPARE NAME COMMAND [NAME COMMAND ...]: every round runs each command after its
# own PREPARE (or prep[NAME]), starting one further along the list each round. Prints each
# command's median (min-max) and the median (min-max) of the per-round ratios of the first two
# (ours, before) to every command after them.
declare -A prep=()
multi() {
    local id=$1 prepare=$2 names=() commands=() r i k t
    shift 2
    while (($#)); do names+=("$1") commands+=("$2"); shift 2; done
    k=${#names[@]}
    : >"$results/$id.multi"
    for ((r = 0; r < rounds; r++)); do
        local times=()
        for ((i = 0; i < k; i++)); do
            local c=$(((i + r) % k))
            mine sh -c "${prep[${names[c]}]:-$prepare}" || { echo "$id: the data for ${names[c]} could not be made" >&2; exit 1; }
            times[c]=$(seconds "${commands[c]}")
        done
        echo "${times[*]}" >>"$results/$id.multi"
    done
    echo "load: $(cut -d, -f1 /proc/loadavg) after $id" >>"$results/machine.txt"
    for ((i = 0; i < k; i++)); do
        read -r m lo hi < <(cut -d' ' -f$((i + 1)) "$results/$id.multi" | stats)
        printf "| %s | %s | %s (%s-%s) |\n" "$id" "${names[i]}" "$m" "$lo" "$hi" | tee -a "$results/multi-times.md"
    done
    for ((i = 0; i < 2 && i < k; i++)); do
        for ((t = i + 1; t < k; t++)); do
            read -r m lo hi < <(awk -v a=$((i + 1)) -v b=$((t + 1)) '{print $a / $b}' "$results/$id.multi" | stats)
            printf "| %s | %s/%s | %s | %s-%s |\n" "$id" "${names[i]}" "${names[t]}" "$m" "$lo" "$hi" |
                tee -a "$results/multi-ratios.md"
        done
    done
}
# ours and, with --baseline, the build before: NAME COMMAND pairs for multi, from a command
# line with SIEVE in the place of the runner.
runners() {
    printf '%s\n%s\n' ours "${1//SIEVE/$sieve}"
    [[ -z $baseline ]] || printf '%s\n%s\n' before "${1//SIEVE/$baseline}"
    ((!journal_off)) || printf '%s\n%s\n' ours-nj "XDG_STATE_HOME=/dev/null ${1//SIEVE/$sieve} 2>/dev/null"
}
multi_with() { # ID PREPARE SIEVE-COMMAND [NAME COMMAND ...]
    local id=$1 prepare=$2 line=$3 args=()
    shift 3
    mapfile -t args < <(runners "$line")
    multi "$id" "$prepare" "${args[@]}" "$@"
}

# What the flushes cost: the wall time inside syncfs and fsync over one run (strace -c -w).
flush_share() { # ID PREPARE COMMAND
    mine sh -c "$2"
    strace -f -c -w -e trace=syncfs,fsync,fdatasync -o "$results/$1.strace" "${runas[@]}" sh -c "$3" >/dev/null
    awk -v id="$1" '$NF ~ /^(syncfs|fsync|fdatasync)$/ {printf "%s: %s %s calls, %s s\n", id, $NF, $4, $2}' \
        "$results/$1.strace" | tee -a "$results/flushes.txt"
}

# undo_paired ID PREPARE RUN UNDO: each round times a run on fresh data, then its undo.
undo_paired() {
    local id=$1 prepare=$2 run=$3 undo=$4 a b
    : >"$results/$id.rounds"
    for ((r = 0; r < rounds; r++)); do
        mine sh -c "$prepare" && a=$(seconds "$run") && sync && b=$(seconds "$undo")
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
[[ -z $as_user ]] || chown "$as_user" "$disk" "$ram"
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
    rm -rf "$disk/src" && mine "$data" files "$disk/src" "$n" 16384
    paired copy-small "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy" \
        cp+sync "$tool cp letter $disk/dst $disk/src && sync -f $disk/dst"
    [[ -z $baseline ]] || paired copy-small "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy" \
        before+sync "$baseline -s $disk/src -d $disk/dst --copy && sync -f $disk/dst"
    flush_share copy-small "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy"
fi
if wanted copy-large; then
    rm -rf "$disk/src" && mine "$data" files "$disk/src" 4 $(($(scale 5120) * 1024 * 1024 / 10))
    paired copy-large "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy" \
        cp+sync "$tool cp letter $disk/dst $disk/src && sync -f $disk/dst"
    flush_share copy-large "$(destination)" "$sieve -s $disk/src -d $disk/dst --copy"
fi
if wanted copy-folders; then
    rm -rf "$disk/src" && mine "$data" folders "$disk/src" "$(scale 200)" 50 4096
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
# The floor's cases: the table of the per-item floor (moves and copies against the limit and the
# standard tools, folders across file systems fresh and merged, one source of a million).
: >"$results/multi-times.md" && : >"$results/multi-ratios.md"
n=$(scale 100000)
wanted floor-move-same && multi_with floor-move-same "rm -rf $disk/state && $(files "$disk/src" "$n" 1024)" \
    "SIEVE -s $disk/src -d $disk/dst $move" \
    limit "$limit --move --source $disk/src --destination $disk/dst" \
    mv "$tool mv letter $disk/dst $disk/src"
n=$(scale 20000)
if wanted floor-copy || wanted floor-copy-workers; then
    rm -rf "$disk/src" && mine "$data" files "$disk/src" "$n" 16384
    wanted floor-copy && multi_with floor-copy "$(destination)" "SIEVE -s $disk/src -d $disk/dst --copy" \
        limit "$limit --copy --flush-batch 1000 --source $disk/src --destination $disk/dst" \
        cp+sync "$tool cp letter $disk/dst $disk/src && sync -f $disk/dst"
    wanted floor-copy-workers && multi floor-copy-workers "$(destination)" \
        two "KARVEL_COPY_WORKERS=2 $sieve -s $disk/src -d $disk/dst --copy" \
        one "KARVEL_COPY_WORKERS=1 $sieve -s $disk/src -d $disk/dst --copy" \
        limit "$limit --copy --flush-batch 1000 --source $disk/src --destination $disk/dst"
    rm -rf "$disk/src"
fi
# The two workers where a copy is all processor time: tmpfs to tmpfs, no disk to wait for.
if wanted floor-copy-workers-ram; then
    rm -rf "$ram/src" && mine "$data" files "$ram/src" "$n" 16384
    multi floor-copy-workers-ram "rm -rf $ram/dst && mkdir -p $ram/dst" \
        two "KARVEL_COPY_WORKERS=2 $sieve -s $ram/src -d $ram/dst --copy" \
        one "KARVEL_COPY_WORKERS=1 $sieve -s $ram/src -d $ram/dst --copy"
    rm -rf "$ram/src"
fi
n=$(scale 10000)
wanted floor-move-to-disk && multi_with floor-move-to-disk "$(files "$ram/src" "$n" 16384)" \
    "SIEVE -s $ram/src -d $disk/dst $move" \
    limit "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst" \
    mv "$tool mv letter $disk/dst $ram/src"
n=$(scale 200)
wanted floor-folders-to-disk && multi_with floor-folders-to-disk "$(folders "$ram/src" "$n")" \
    "SIEVE -s $ram/src -d $disk/dst $move" \
    limit "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst" \
    mv "$tool mv letter $disk/dst $ram/src"
# A merge into folders of the same names standing empty in their bins, against the same folders
# moved fresh.
if wanted floor-folders-merge; then
    merge="rm -rf $ram/src $disk/dst $disk/shape && $data folders $ram/src $n 50 4096 && mkdir -p $disk/dst && $data folders $disk/shape $n 0 0 && $tool mv letter $disk/dst $disk/shape && rm -rf $disk/shape && sync"
    prep=([ours-merge]=$merge [limit-merge]=$merge [before-merge]=$merge)
    multi floor-folders-merge "$(folders "$ram/src" "$n")" \
        ours-merge "$sieve -s $ram/src -d $disk/dst $move" \
        ours-fresh "$sieve -s $ram/src -d $disk/dst $move" \
        limit-merge "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst"
    [[ -z $baseline ]] || multi floor-folders-merge-before "$(folders "$ram/src" "$n")" \
        before-merge "$baseline -s $ram/src -d $disk/dst $move" \
        before-fresh "$baseline -s $ram/src -d $disk/dst $move"
    prep=()
fi
if wanted floor-million; then
    for k in 10000 100000 1000000; do
        n=$(scale $k)
        multi_with "floor-million-$n" "$(files "$disk/src" "$n" 0)" "SIEVE -s $disk/src -d $disk/dst $move" \
            limit "$limit --move --source $disk/src --destination $disk/dst"
    done
fi
echo "load after: $(uptime)" | tee -a "$results/machine.txt"
