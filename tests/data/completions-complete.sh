#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shells' completions of karvel-sieve at work: directories only after --source and
# --destination, the three choices after --by, options elsewhere; zsh's file is read for its
# syntax (its completion needs an interactive shell).
# Usage: completions-complete.sh BASH_FILE ZSH_FILE FISH_FILE
set -euo pipefail
bash_file=$1 zsh_file=$2 fish_file=$3
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/alpha" "$tree/also dir"
touch "$tree/afile"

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

zsh -n "$zsh_file" || failed=1
exit "$failed"
