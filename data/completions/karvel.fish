# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for karvel: folders to add to the source list.

complete -c karvel -f -a '(__fish_complete_directories)'
complete -c karvel -l print-sources -d 'Print the source list and quit, showing no window'
complete -c karvel -s h -l help -d 'Show the usage'
complete -c karvel -l help-all -d 'Show the usage with the options of Qt'
complete -c karvel -s V -l version -d 'Show the version'
