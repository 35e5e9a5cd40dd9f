#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shells' completions of karvel-sieve at work: directories only after --source and
# --destination, the three choices after --by, the kept runs' ids after --undo (in either
# form), options elsewhere; and karvel's: folders only. zsh runs in a pseudo-terminal.
# Usage: completions-complete.sh BASH_FILE ZSH_FILE FISH_FILE KARVEL_BASH KARVEL_ZSH KARVEL_FISH
set -euo pipefail
bash_file=$1 zsh_file=$2 fish_file=$3 karvel_bash=$4 karvel_zsh=$5 karvel_fish=$6
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/alpha" "$tree/also dir" "$tree/bin" "$tree/zsh"
touch "$tree/afile"
# The completions ask karvel-sieve for the kept runs: a stand-in with two.
printf '#!/bin/sh\n[ "$1" = --history ] && printf "20261213-101010-1  x\\n20261212-090909-2  y\\n"\n' >"$tree/bin/karvel-sieve"
chmod +x "$tree/bin/karvel-sieve"
export PATH="$tree/bin:$PATH"
cp "$zsh_file" "$karvel_zsh" "$tree/zsh/"

failed=0
expect() { # what, expected, actual
    if [[ $2 != "$3" ]]; then
        printf '%s:\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
        failed=1
    fi
}

bash_complete() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _karvel_sieve
             printf "%s|" "${COMPREPLY[@]}"' _ "$bash_file" karvel-sieve "$@"
}
expect "bash --source" "$tree/alpha|$tree/also dir|" "$(bash_complete --source "$tree/a")"
expect "bash -d" "$tree/alpha|$tree/also dir|" "$(bash_complete -d "$tree/a")"
expect "bash --by" "smart|all|date|" "$(bash_complete --by '')"
expect "bash --by=" "date|" "$(bash_complete --by = d)"
expect "bash options" "--no-files|--no-folders|" "$(bash_complete --no-f)"
expect "bash --hi" "--history|" "$(bash_complete --hi)"
expect "bash --video-clock" "utc|local|" "$(bash_complete --video-clock '')"
expect "bash --undated" "|" "$(bash_complete --undated '')"

fish_complete() {
    fish --no-config -c "source '$fish_file'; complete -C '$1'" | cut -f1 | paste -sd'|'
}
expect "fish --source" "$tree/alpha/|$tree/also dir/" "$(fish_complete "karvel-sieve --source $tree/a")"
expect "fish --destination" "$tree/alpha/|$tree/also dir/" "$(fish_complete "karvel-sieve --destination $tree/a")"
expect "fish --by" "all|date|smart" "$(fish_complete 'karvel-sieve --by ')"
expect "fish options" "--no-files|--no-folders" "$(fish_complete 'karvel-sieve --no-f')"
expect "fish --hi" "--history" "$(fish_complete 'karvel-sieve --hi')"
expect "fish --video-clock" "local|utc" "$(fish_complete 'karvel-sieve --video-clock ')"

expect "bash --undo" "20261213-101010-1|" "$(bash_complete --undo 20261213)"
expect "bash karvel" "$tree/alpha|$tree/also dir|" "$(bash -c 'source "$1"; COMP_WORDS=(karvel "$2"); COMP_CWORD=1; _karvel
    printf "%s|" "${COMPREPLY[@]}"' _ "$karvel_bash" "$tree/a")"
expect "fish --undo" "20261212-090909-2|20261213-101010-1" "$(fish_complete 'karvel-sieve --undo ')"
expect "fish karvel" "$tree/alpha/|$tree/also dir/" "$(fish --no-config -c "source '$karvel_fish'; complete -C 'karvel $tree/a'" | cut -f1 | paste -sd'|')"

zsh -n "$zsh_file" || failed=1
zsh -n "$karvel_zsh" || failed=1
zsh_complete() {
    "$here/zsh-complete.zsh" "$tree/zsh" "$1" | paste -sd'|'
}
expect "zsh --undo=" "20261212-090909-2|20261213-101010-1" "$(zsh_complete 'karvel-sieve --undo=')"
expect "zsh --undo ID" "20261212-090909-2|20261213-101010-1" "$(zsh_complete 'karvel-sieve --undo ')"
expect "zsh --source" 'alpha|also\ dir' "$(zsh_complete "karvel-sieve --source $tree/a")"
expect "zsh karvel" 'alpha|also\ dir' "$(zsh_complete "karvel $tree/a")"
exit "$failed"
