#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# System calls per item of each benchmark case: `strace -c -f` over one run of karvel-sieve and
# of the limit on the same, freshly made data (fewer items than the timed cases: what counts is
# the calls per item, and strace slows every call down). Prints, per case and program, each
# call made at least once per 20 items, divided by the items, and the total of those.
#
#   bench/syscalls.sh [--sieve PATH] [--items N] [--only CASES]
#     cases: move-same, move-date, move-to-ram, move-to-disk, copy, copy-folders, move-folders,
#            folders-to-disk, folders-merge
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
sieve=$build/cli/karvel-sieve items=5000 only=""
while (($#)); do
    case $1 in
    --sieve) sieve=$(realpath "$2"); shift ;;
    --items) items=$2; shift ;;
    --only) only=",$2,"; shift ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
    esac
    shift
done
wanted() { [[ -z $only || $only == *",$1,"* ]]; }
limit=$build/bench/karvel-limit
data=$build/bench/karvel-bench-data
[[ -x $limit && -x $data ]] || cmake --build "$build" --target karvel-limit karvel-bench-data >/dev/null
disk=/tmp/karvel-syscalls.$$ ram=/dev/shm/karvel-syscalls.$$
trap 'rm -rf "$disk" "$ram" "$state"' EXIT
# Runs keep their journals (and replaced files) in a folder of this process, never in a home.
state=$(mktemp -d)
export XDG_STATE_HOME=$state/state XDG_DATA_HOME=$state/share
out=$(mktemp)

# count CASE WHO ITEMS PREPARE COMMAND
count() {
    rm -rf "$disk" "$ram" "$XDG_STATE_HOME" && mkdir -p "$disk/dst" "$ram/dst"
    sh -c "$4"
    strace -f -c -o "$out" sh -c "$5 >/dev/null"
    awk -v c="$1" -v who="$2" -v n="$3" '
        $NF ~ /^[a-z_0-9]+$/ && $(NF - 1) ~ /^[0-9]+$/ && $NF != "total" {
            calls = $4 # % time, seconds, usecs/call, calls, [errors,] syscall
            if (calls / n >= 0.05) { line = line sprintf(" %s %.2f", $NF, calls / n); total += calls / n }
        }
        END { printf "%-16s %-6s %6.2f:%s\n", c, who, total, line }' "$out"
}

files() { echo "$data files $1 $2 $3 >/dev/null"; }
folders() { echo "$data folders $1 $2 50 4096 >/dev/null"; }
move="--move --yes"
n=$items
f=$((items / 50)) # folders of 50 files: the same number of files

wanted move-same && {
    count move-same ours "$n" "$(files "$disk/src" "$n" 1024)" "$sieve -s $disk/src -d $disk/dst $move"
    count move-same ours-nj "$n" "$(files "$disk/src" "$n" 1024)" "XDG_STATE_HOME=/dev/null $sieve -s $disk/src -d $disk/dst $move 2>/dev/null"
    count move-same limit "$n" "$(files "$disk/src" "$n" 1024)" "$limit --move --source $disk/src --destination $disk/dst"
}
wanted move-date && {
    count move-date ours "$n" "$(files "$disk/src" "$n" 1024)" "$sieve -s $disk/src -d $disk/dst --by date --mask yyyy-mm $move"
    count move-date limit "$n" "$(files "$disk/src" "$n" 1024)" "$limit --by date --move --source $disk/src --destination $disk/dst"
}
wanted move-to-ram && {
    count move-to-ram ours "$n" "$(files "$disk/src" "$n" 16384)" "$sieve -s $disk/src -d $ram/dst $move"
    count move-to-ram limit "$n" "$(files "$disk/src" "$n" 16384)" "$limit --move --flush-batch 1000 --source $disk/src --destination $ram/dst"
}
wanted move-to-disk && {
    count move-to-disk ours "$n" "$(files "$ram/src" "$n" 16384)" "$sieve -s $ram/src -d $disk/dst $move"
    count move-to-disk limit "$n" "$(files "$ram/src" "$n" 16384)" "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst"
}
wanted copy && {
    count copy ours "$n" "$(files "$disk/src" "$n" 16384)" "$sieve -s $disk/src -d $disk/dst --copy"
    count copy ours-2w "$n" "$(files "$disk/src" "$n" 16384)" "KARVEL_COPY_WORKERS=2 $sieve -s $disk/src -d $disk/dst --copy"
    count copy limit "$n" "$(files "$disk/src" "$n" 16384)" "$limit --copy --source $disk/src --destination $disk/dst"
}
wanted copy-folders && {
    count copy-folders ours "$n" "$(folders "$disk/src" "$f")" "$sieve -s $disk/src -d $disk/dst --copy"
    count copy-folders limit "$n" "$(folders "$disk/src" "$f")" "$limit --copy --source $disk/src --destination $disk/dst"
}
# Whole folders renamed: per folder (more of them, so that the start of the process counts less).
wanted move-folders && {
    count move-folders ours "$((f * 5))" "$(folders "$disk/src" "$((f * 5))")" "$sieve -s $disk/src -d $disk/dst $move"
    count move-folders limit "$((f * 5))" "$(folders "$disk/src" "$((f * 5))")" "$limit --move --source $disk/src --destination $disk/dst"
}
# Folders across file systems, per file inside them (50 a folder).
wanted folders-to-disk && {
    count folders-to-disk ours "$n" "$(folders "$ram/src" "$f")" "$sieve -s $ram/src -d $disk/dst $move"
    count folders-to-disk limit "$n" "$(folders "$ram/src" "$f")" "$limit --move --flush-batch 1000 --source $ram/src --destination $disk/dst"
}
# The same folders merged into folders of the same names already in their bins.
merge_prepare() {
    echo "$(folders "$ram/src" "$f") && $sieve -s $ram/src -d $disk/dst --copy >/dev/null && $data folders $ram/src2 $f 50 4096 >/dev/null && rm -rf $ram/src && mv $ram/src2 $ram/src && for d in $disk/dst/*/*/; do rm -f \$d/*; done"
}
wanted folders-merge && {
    count folders-merge ours "$n" "$(merge_prepare)" "$sieve -s $ram/src -d $disk/dst $move"
}
rm -f "$out"
