#!/usr/bin/zsh -f
# SPDX-License-Identifier: GPL-3.0-or-later
# What zsh offers at the end of a command line, one match a line, sorted: an interactive zsh in a
# pseudo-terminal, with the completion functions of FUNCTION_DIR, is sent the line and a Tab.
# Usage: zsh-complete.zsh FUNCTION_DIR COMMAND_LINE
zmodload zsh/zpty || exit 2
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every match a completion function adds is printed, then added as usual (a call that only
# collects matches into an array, -O -A -D, adds none and is left alone). The markers are
# split in the commands, so that the terminal's echo of a command never reads as output.
zpty -w shell 'compadd() { if (( ${@[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi; local -a hits; builtin compadd -A hits "$@"; (( $#hits )) && print -r -- "MAT""CHES ${(pj:\t:)hits}"; builtin compadd "$@" }'
zpty -w shell 'zstyle ":completion:*" insert-tab false; bindkey "^I" complete-word; print RE""ADY'
zpty -r -m shell line '*READY*' || exit 2
zpty -w -n shell "$2"$'\t'
output=
for attempt in {1..50}; do
    sleep 0.1
    while zpty -r -t shell chunk; do output+=$chunk; done
    [[ $output == *MATCHES* ]] && { sleep 0.2; while zpty -r -t shell chunk; do output+=$chunk; done; break }
done
zpty -d shell
print -r -- ${output//$'\r'/} | grep -ao $'MATCHES .*' | sed 's/^MATCHES //' | tr '\t' '\n' | sort -u
