# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for karvel: folders to add to the source list, and its few options.

_karvel()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--print-sources --help --help-all --version -h -V' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _karvel karvel
