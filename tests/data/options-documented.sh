#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every option that `karvel-sieve --help` lists must appear in the manual page and in each
# shell's completion; a new option that is missing from one of them fails here.
# Usage: options-documented.sh KARVEL_SIEVE MAN_PAGE COMPLETION_FILE...
set -euo pipefail
program=$1 man_page=$2
shift 2

mapfile -t options < <("$program" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | sed 's/^[ ,]//' | sort -u)
((${#options[@]} > 10)) || { echo "too few options read from --help: ${options[*]}"; exit 1; }

# Options as each file spells them: roff escapes a hyphen as "\-" or "-", zsh joins
# short and long forms in braces ({-s+,--source=}), fish writes "-s s -l source".
manual=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$man_page")
missing=0
for option in "${options[@]}"; do
    long=${option#--}
    short=${option#-}
    if ! grep -qE -- "(^|[^A-Za-z-])${option}([^A-Za-z-]|$)" <<<"$manual"; then
        echo "$man_page: $option missing"
        missing=1
    fi
    for file in "$@"; do
        if [[ $file == *.fish ]]; then
            [[ $option == --* ]] && pattern=" -l ${long}( |$)" || pattern=" -s ${short}( |$)"
        else
            pattern="(^|[^A-Za-z-])${option}([^A-Za-z-]|$)"
        fi
        if ! grep -qE -- "$pattern" "$file"; then
            echo "$file: $option missing"
            missing=1
        fi
    done
done
exit "$missing"
