# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for karvel-sieve. Needs nothing from bash-completion's own helpers.

_karvel_sieve()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local options='--settings --source --destination --by --catch-all --first-character --mask --date-taken
        --video-clock --undated --on-clash --copy --move --no-files --no-folders --yes --dry-run --history --undo --since --watch --settle --help --version
        -s -d -b -c -f -m -y -n -h -V'
    # --option=value comes split at "=" by bash's word breaks.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    case $prev in
    -s | --source | -d | --destination)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --settings)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    -b | --by)
        mapfile -t COMPREPLY < <(compgen -W 'smart all date' -- "$cur")
        return
        ;;
    --video-clock)
        mapfile -t COMPREPLY < <(compgen -W 'utc local' -- "$cur")
        return
        ;;
    --on-clash)
        mapfile -t COMPREPLY < <(compgen -W 'keep-both replace leave' -- "$cur")
        return
        ;;
    --undo)
        # An id is optional: the kept runs' ids and the options alike.
        mapfile -t COMPREPLY < <(compgen -W "$(karvel-sieve --history 2>/dev/null | cut -d' ' -f1) $options" -- "$cur")
        return
        ;;
    -c | --catch-all | -m | --mask | --undated | --since | --settle)
        COMPREPLY=()
        return
        ;;
    esac
    # karvel-sieve takes no other arguments: every word is an option.
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _karvel_sieve karvel-sieve
