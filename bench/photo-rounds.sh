#!/usr/bin/env bash
# Case 8: photos into "yyyy-mm" bins by the date they were taken. Each round makes the photos
# afresh for every command (a copy's source once per pair, its destination afresh for each
# copy), runs the commands of each pair in turns (the first of a pair alternates from round to
# round), and the summary gives medians of times and of the ratios within each round.
#   photo-rounds.sh RESULTS SIEVE DATA-MAKER DIR PHOTOS ROUNDS [EXIFTOOL-ROUNDS]
# exiftool takes minutes for 20,000 photos: its pair runs in the first EXIFTOOL-ROUNDS rounds
# only (default: all).
# Pairs: taken-date move / modification-date move, taken-date copy / modification-date copy,
# exiftool's move (-Directory<DateTimeOriginal) / taken-date move. The first round also checks
# that our taken-date move and exiftool's leave every photo in the same bin.
set -euo pipefail
results=$1 sieve=$2 data=$3 dir=$4 n=$5 rounds=$6 exiftool_rounds=${7:-$6}

mkdir -p "$dir"
template=$dir/template.jpg
convert -size 64x48 xc:gray -strip -quality 80 "$template"
src=$dir/src dst=$dir/dst
fresh_photos() { rm -rf "$src" "$dst" && "$data" photos "$src" "$n" "$template" && mkdir "$dst" && sync; }
fresh_destination() { rm -rf "$dst" && mkdir "$dst" && sync; }
elapsed() { # COMMAND...: seconds, to the microsecond
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", (b - a) / 1e9}'
}
by_date=(--destination "$dst" --by date --mask yyyy-mm)
move_taken() { fresh_photos && elapsed "$sieve" --source "$src" "${by_date[@]}" --date-taken --move --yes; }
move_modified() { fresh_photos && elapsed "$sieve" --source "$src" "${by_date[@]}" --move --yes; }
copy_taken() { fresh_destination && elapsed "$sieve" --source "$src" "${by_date[@]}" --date-taken --copy; }
copy_modified() { fresh_destination && elapsed "$sieve" --source "$src" "${by_date[@]}" --copy; }
move_exiftool() { fresh_photos && elapsed exiftool -q -d "$dst/%Y-%m" '-Directory<DateTimeOriginal' "$src"; }
placed() { (cd "$dst" && find . -type f | sort); }

times=$results/8.times # round, command, seconds
: >"$times"
for ((round = 1; round <= rounds; round++)); do
    order=(first second)
    ((round % 2)) || order=(second first)
    for which in "${order[@]}"; do
        [[ $which == first ]] && echo "$round move-taken $(move_taken)" >>"$times" ||
            echo "$round move-modified $(move_modified)" >>"$times"
    done
    fresh_photos
    for which in "${order[@]}"; do
        [[ $which == first ]] && echo "$round copy-taken $(copy_taken)" >>"$times" ||
            echo "$round copy-modified $(copy_modified)" >>"$times"
    done
    for which in "${order[@]}"; do
        ((round <= exiftool_rounds)) || break
        if [[ $which == first ]]; then
            echo "$round exiftool-move $(move_exiftool)" >>"$times"
            ((round == 1)) && placed >"$results/8.exiftool.bins"
        else
            echo "$round move-taken-vs-exiftool $(move_taken)" >>"$times"
            ((round == 1)) && placed >"$results/8.ours.bins"
        fi
    done
    echo "round $round of $rounds done" >&2
done
rm -rf "$src" "$dst"

if cmp -s "$results/8.ours.bins" "$results/8.exiftool.bins"; then
    same="yes: all $(wc -l <"$results/8.ours.bins") photos in the same bins"
else
    same="NO: the bins differ (see $results/8.*.bins)"
    echo "case 8: ours and exiftool put photos in different bins" >>"$results/failures.txt"
fi

awk -v n="$n" -v same="$same" '
    function median(list, count,   sorted, i, j, t) {
        for (i = 1; i <= count; i++) sorted[i] = list[i]
        for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
        return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
    }
    { t[$2, $1] = $3; if ($1 > rounds) rounds = $1 }
    END {
        split("move-taken move-modified copy-taken copy-modified exiftool-move move-taken-vs-exiftool", names, " ")
        print "| command | median s | photos/s |"
        print "|---|---:|---:|"
        for (k = 1; k <= 6; k++) {
            c = 0
            for (r = 1; r <= rounds; r++) if ((names[k], r) in t) v[++c] = t[names[k], r]
            m = median(v, c)
            printf "| %s | %.3f | %.0f |\n", names[k], m, n / m
        }
        print ""
        print "| paired ratio | median | per round |"
        print "|---|---:|---|"
        split("move-taken/move-modified copy-taken/copy-modified exiftool-move/move-taken-vs-exiftool", pairs, " ")
        for (k = 1; k <= 3; k++) {
            split(pairs[k], ab, "/")
            list = ""
            c = 0
            for (r = 1; r <= rounds; r++) if ((ab[1], r) in t) { v[++c] = t[ab[1], r] / t[ab[2], r]; list = list sprintf("%s%.2f", c > 1 ? ", " : "", v[c]) }
            printf "| %s | %.2f | %s |\n", pairs[k], median(v, c), list
        }
        print ""
        print "Same bins as exiftool: " same
    }' "$times" | tee "$results/8.md"
