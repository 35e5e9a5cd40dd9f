#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# System calls per item of each benchmark case: `strace -c -f` over one run of karvel-sieve and
# of the limit on the same, freshly made data (fewer items than the timed cases: what counts is
# the calls per item, and strace slows every call down). Prints, per case and program, each
# call made at least once per 20 items, divided by the items, and the total of those, then the
# flushes of the whole run (syncfs, fsync, fdatasync), however few.
#
#   bench/syscalls.sh [--sieve PATH] [--baseline PATH] [--items N] [--only CASES] [--disk DIR] [--as USER]
#     --baseline: another build of the runner, counted beside ours ("before")
#     --disk: where the data "on the disk" and the run journals go (default /tmp)
#     --as: the runs go as that user (e.g. nobody), as in bench/paired.sh
#     cases: move-same, move-date, move-to-ram, move-to-disk, copy, copy-folders, move-folders,
#            folders-to-disk, folders-merge
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
sieve=$build/cli/karvel-sieve items=5000 only="" baseline="" diskroot=/tmp as_user=""
while (($#)); do
    case $1 in
    --sieve) sieve=$(realpath "$2"); shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    --disk) diskroot=$(realpath "$2"); shift ;;
    --as) as_user=$2; shift ;;
    --items) items=$2; shift ;;
    --only) only=",$2,"; shift ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
    esac
    shift
done
wanted() { [[ -z $only || $only == *",$1,"* ]]; }
limit=$build/bench/karvel-limit
data=$build/bench/karvel-bench-data
[[ -x $limit && -x $data ]] || cmake --build "$build" --target karvel-limit karvel-bench-data >/dev/null
disk=$diskroot/karvel-syscalls.$$ ram=/dev/shm/karvel-syscalls.$$
trap 'rm -rf "$disk" "$ram" "$state"' EXIT
# Runs keep their journals (and replaced files) in a folder of this process on the disk, never
# in a home.
state=$diskroot/karvel-syscalls-state.$$
export XDG_STATE_HOME=$state/state XDG_DATA_HOME=$state/share
out=$(mktemp)
runas=()
[[ -z $as_user ]] || runas=(setpriv --reuid="$(id -u "$as_user")" --regid="$(id -g "$as_user")" --clear-groups --)

# count CASE WHO ITEMS PREPARE COMMAND
count() {
    rm -rf "$disk" "$ram" "$state" && mkdir -p "$disk/dst" "$ram/dst" "$state"
    [[ -z $as_user ]] || chown -R "$as_user" "$disk" "$ram" "$state"
    "${runas[@]}" sh -c "$4"
    strace -f -c -o "$out" "${runas[@]}" sh -c "$5 >/dev/null"
    awk -v c="$1" -v who="$2" -v n="$3" '
        $NF ~ /^[a-z_0-9]+$/ && $(NF - 1) ~ /^[0-9]+$/ && $NF != "total" {
            calls = $4 # % time, seconds, usecs/call, calls, [errors,] syscall
            if (calls / n >= 0.05) { line = line sprintf(" %s %.2f", $NF, calls / n); total += calls / n }
            if ($NF ~ /^(syncfs|fsync|fdatasync)$/) flushes = flushes sprintf(" %s %d", $NF, calls)
        }
        END { printf "%-16s %-7s %6.2f:%s; flushes:%s\n", c, who, total, line, flushes ? flushes : " none" }' "$out"
}
# ours, and the baseline as "before": CASE ITEMS PREPARE COMMAND-WITH-SIEVE
both() {
    count "$1" ours "$2" "$3" "${4//SIEVE/$sieve}"
    [[ -z $baseline ]] || count "$1" before "$2" "$3" "${4//SIEVE/$baseline}"
}

files() { echo "$data files $1 $2 $3 >/dev/null"; }
folders() { echo "$data folders $1 $2 50 4096 >/dev/null"; }
move="--move --yes"
n=$items
f=$((items / 50)) # folders of 50 files: the same number of files

wanted move-same && {
    both move-same "$n" "$(files "$disk/src" "$n" 1024)" "SIEVE -s $disk/src -d $disk/dst $move"
    count move-same ours-nj "$n" "$(files "$disk/src" "$n" 1024)" "XDG_STATE_HOME=/dev/null $sieve -s $disk/src -d $disk/dst $move 2>/dev/null"
    count move-same limit "$n" "$(files "$disk/src" "$n" 1024)" "$limit --move --source $disk/src --destination $disk/dst"
}
wanted move-date && {
    both move-date "$n" "$(files "$disk/src" "$n" 1024)" "SIEVE -s $disk/src -d $disk/dst --by date --mask yyyy-mm $move"
    count move-date limit "$n" "$(files "$disk/src" "$n" 1024)" "$limit --by date --move --source $disk/src --destination $disk/dst"
}
wanted move-to-ram && {
    both move-to-ram "$n" "$(files "$disk/src" "$n" 16384)" "SIEVE -s $disk/src -d $ram/dst $move"
    count move-to-ram limit "$n" "$(files "$disk/src" "$n" 16384)" "$limit --move --flush-batch 1000 --source $disk/src --destination $ram/dst"
}
wanted move-to-disk && {
    both move-to-disk "$n" "$(files "$ram/src" "$n" 16384)" "SIEVE -s $ram/src -d $disk/dst $move"
    count move-to-disk limit "$n" "$(files "$ram/src" "$n" 16384)" "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst"
}
wanted copy && {
    both copy "$n" "$(files "$disk/src" "$n" 16384)" "SIEVE -s $disk/src -d $disk/dst --copy"
    count copy ours-2w "$n" "$(files "$disk/src" "$n" 16384)" "KARVEL_COPY_WORKERS=2 $sieve -s $disk/src -d $disk/dst --copy"
    count copy ours-nj "$n" "$(files "$disk/src" "$n" 16384)" "XDG_STATE_HOME=/dev/null $sieve -s $disk/src -d $disk/dst --copy 2>/dev/null"
    count copy limit "$n" "$(files "$disk/src" "$n" 16384)" "$limit --copy --source $disk/src --destination $disk/dst"
}
wanted copy-folders && {
    both copy-folders "$n" "$(folders "$disk/src" "$f")" "SIEVE -s $disk/src -d $disk/dst --copy"
    count copy-folders limit "$n" "$(folders "$disk/src" "$f")" "$limit --copy --source $disk/src --destination $disk/dst"
}
# Whole folders renamed: per folder (more of them, so that the start of the process counts less).
wanted move-folders && {
    count move-folders ours "$((f * 5))" "$(folders "$disk/src" "$((f * 5))")" "$sieve -s $disk/src -d $disk/dst $move"
    count move-folders limit "$((f * 5))" "$(folders "$disk/src" "$((f * 5))")" "$limit --move --source $disk/src --destination $disk/dst"
}
# Folders across file systems, per file inside them (50 a folder).
wanted folders-to-disk && {
    both folders-to-disk "$n" "$(folders "$ram/src" "$f")" "SIEVE -s $ram/src -d $disk/dst $move"
    count folders-to-disk limit "$n" "$(folders "$ram/src" "$f")" "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst"
}
# The same folders merged into folders of the same names already in their bins.
merge_prepare() {
    echo "$(folders "$ram/src" "$f") && $sieve -s $ram/src -d $disk/dst --copy >/dev/null && $data folders $ram/src2 $f 50 4096 >/dev/null && rm -rf $ram/src && mv $ram/src2 $ram/src && for d in $disk/dst/*/*/; do rm -f \$d/*; done"
}
wanted folders-merge && {
    both folders-merge "$n" "$(merge_prepare)" "SIEVE -s $ram/src -d $disk/dst $move"
}
rm -f "$out"
