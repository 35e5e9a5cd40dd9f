#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sieve as a user would script it with the standard tools: list each source once, split the
# names by bin, then run mv or cp once per bin with all of that bin's items (xargs puts as many
# on each command line as it holds). Names must not hold a newline, which the benchmark's never do.
#   tool-sieve.sh mv|cp letter|date DESTINATION SOURCE...
set -euo pipefail

tool=$1 by=$2
destination=$(realpath "$3")
shift 3
case $tool in
mv) command=(mv) ;;
cp) command=(cp -R --preserve=mode,timestamps) ;; # keeps what a sieve's copy keeps
*) echo "unknown tool: $tool" >&2; exit 2 ;;
esac

lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT

if [[ $by == letter ]]; then
    mkdir -p "$destination"/{'#',{A..Z},_Misc}
fi

for source in "$@"; do
    cd "$source"
    if [[ $by == letter ]]; then
        find . -mindepth 1 -maxdepth 1 ! -name '.*' -printf '%f\n' |
            awk -v dir="$lists" '{
                c = toupper(substr($0, 1, 1))
                bin = c ~ /[0-9#]/ ? "#" : c ~ /[A-Z]/ ? c : "_Misc"
                print > (dir "/" bin) }'
    else
        find . -mindepth 1 -maxdepth 1 ! -name '.*' -printf '%TY-%Tm/%f\n' |
            awk -v dir="$lists" '{
                bin = substr($0, 1, 7)
                print substr($0, 9) > (dir "/" bin) }'
    fi
    for list in "$lists"/*; do
        [[ -e $list ]] || continue
        bin=${list##*/}
        mkdir -p "$destination/$bin"
        xargs -d '\n' -a "$list" "${command[@]}" -t "$destination/$bin" --
        rm "$list"
    done
    cd - >/dev/null
done

if [[ $by == letter ]]; then
    find "$destination" -mindepth 1 -maxdepth 1 -type d -empty -delete
fi
