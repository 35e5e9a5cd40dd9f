#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Turns bench/run.sh's results (hyperfine CSV, peak memory per run) into Markdown tables.
#   summarize.sh RESULTS_DIR
set -euo pipefail
results=$1

seconds() { awk -F, -v who="$2" 'NR > 1 && $1 == who {print $4, $7, $8}' "$results/$1.csv"; }
peak_mib() {
    local file=$results/$1.$2.rss
    [[ -s $file ]] && sort -n "$file" | tail -1 | awk '{printf "%.1f", $1 / 1024}' || echo "-"
}

# The cases in their own order, whichever order they ran in.
in_order() {
    for id in 1 1w 2 3a 3b 4 5 6a 6b 6c 6d 7 8 9a 9b 9c; do
        grep "^$id " "$results/cases.txt" || true
    done
}

echo "## Machine"
echo
sed 's/^/    /' "$results/machine.txt"
[[ -s $results/disk.txt ]] && echo "    disk, flushed write: $(cat "$results/disk.txt")"
echo
echo "## Summary (medians; ratios of medians)"
echo
echo "| case | items | ours s | limit s | tools s | ours/limit | ours/tools | ours items/s | ours peak MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
while read -r id items; do
    [[ -s $results/$id.csv ]] || continue
    ours=ours
    [[ $id == 7 ]] && ours=ours-count
    o="" l="" t=""
    read -r o _ _ < <(seconds "$id" "$ours") || true
    read -r l _ _ < <(seconds "$id" limit) || true
    read -r t _ _ < <(seconds "$id" tools) || true
    [[ $id == 1w ]] && { read -r t _ _ < <(seconds "$id" window) || true; }
    [[ -n $o ]] || continue
    awk -v id="$id" -v n="$items" -v o="$o" -v l="${l:-}" -v t="${t:-}" -v m="$(peak_mib "$id" "$ours")" 'BEGIN {
        r1 = l == "" ? "-" : sprintf("%.2f", o / l); r2 = t == "" ? "-" : sprintf("%.2f", o / t)
        printf "| %s | %d | %.3f | %s | %s | %s | %s | %.0f | %s |\n", id, n, o,
            l == "" ? "-" : sprintf("%.3f", l), t == "" ? "-" : sprintf("%.3f", t), r1, r2, n / o, m }'
done < <(in_order)
echo
echo "## Every command (seconds: median, min, max; peak memory of the largest run)"
echo
echo "| case | command | median | min | max | items/s | peak MiB |"
echo "|---|---|---:|---:|---:|---:|---:|"
while read -r id items; do
    [[ -s $results/$id.csv ]] || continue
    awk -F, 'NR > 1 {print $1, $4, $7, $8}' "$results/$id.csv" | while read -r who median min max; do
        awk -v id="$id" -v who="$who" -v n="$items" -v a="$median" -v b="$min" -v c="$max" \
            -v m="$(peak_mib "$id" "$who")" \
            'BEGIN {printf "| %s | %s | %.3f | %.3f | %.3f | %.0f | %s |\n", id, who, a, b, c, n / a, m}'
    done
done < <(in_order)
if [[ -s $results/8.md ]]; then
    echo
    echo "## Case 8: photos into \"yyyy-mm\" bins by the date they were taken (interleaved rounds)"
    echo
    cat "$results/8.md"
fi
# Case 9: the time per item as the one source grows, against the limit's own.
if grep -q '^9a ' "$results/cases.txt" 2>/dev/null; then
    echo
    echo "## Case 9: time per item as one source grows (medians)"
    echo
    echo "| case | items | ours us/item | limit us/item | ours/limit | ours vs 9a | limit vs 9a |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    o0="" l0=""
    while read -r id items; do
        [[ $id == 9? && -s $results/$id.csv ]] || continue
        read -r o _ _ < <(seconds "$id" ours) || continue
        read -r l _ _ < <(seconds "$id" limit) || continue
        o0=${o0:-$(awk -v a="$o" -v n="$items" 'BEGIN {print a / n}')}
        l0=${l0:-$(awk -v a="$l" -v n="$items" 'BEGIN {print a / n}')}
        awk -v id="$id" -v n="$items" -v o="$o" -v l="$l" -v o0="$o0" -v l0="$l0" 'BEGIN {
            printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f |\n", id, n, o / n * 1e6, l / n * 1e6, o / l,
                o / n / o0, l / n / l0 }'
    done < <(in_order)
fi
[[ -s $results/failures.txt ]] && { echo; echo "Failures:"; sed 's/^/    /' "$results/failures.txt"; }
exit 0
