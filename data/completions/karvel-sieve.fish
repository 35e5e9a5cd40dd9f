# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for karvel-sieve.

complete -c karvel-sieve -f
complete -c karvel-sieve -l settings -r -F -d 'Take the job from a settings file the window saved'
complete -c karvel-sieve -s s -l source -x -a '(__fish_complete_directories)' -d 'A source directory'
complete -c karvel-sieve -s d -l destination -x -a '(__fish_complete_directories)' -d 'The directory the bins are made in'
complete -c karvel-sieve -s b -l by -x -a "smart\t'By first character (the default)' all\t'By first character, alike' date\t'By last-modified date'" -d 'Bins by first character or by date'
complete -c karvel-sieve -s c -l catch-all -x -d 'Bin for names that begin with neither digit nor letter'
complete -c karvel-sieve -s f -l first-character -d 'A bin per other first character'
complete -c karvel-sieve -s m -l mask -x -d 'Date mask for --by date'
complete -c karvel-sieve -l date-taken -d 'Date mode: a photo or video by the date it was taken'
complete -c karvel-sieve -l video-clock -x -a "utc\t'Phones (the default)' local\t'Many cameras'" -d 'The clock of a movie header'
complete -c karvel-sieve -l undated -x -d 'Bin for photos and videos without a date taken'
complete -c karvel-sieve -l on-clash -x -a "keep-both\t'Take the next free name' replace\t'The old one to the Trash' leave\t'Stay in the source'" -d 'When the bin holds another item of the name'
complete -c karvel-sieve -l copy -d 'Copy the items (the default)'
complete -c karvel-sieve -l move -d 'Move the items'
complete -c karvel-sieve -l no-files -d 'Leave files where they are'
complete -c karvel-sieve -l no-folders -d 'Leave folders where they are'
complete -c karvel-sieve -s y -l yes -d 'Answer yes to the move question'
complete -c karvel-sieve -s n -l dry-run -d 'Show each item and its bin; change nothing'
complete -c karvel-sieve -l history -d 'List the kept runs, newest first'
complete -c karvel-sieve -l undo -d 'Take back a run (default: the newest)' -x -a '(karvel-sieve --history 2>/dev/null | string split -f1 " ")'
complete -c karvel-sieve -l since -d 'With --undo: only what was taken from this local time on' -x
complete -c karvel-sieve -l watch -d 'Keep sorting new items as they arrive'
complete -c karvel-sieve -l settle -d 'With --watch: seconds an item stays unchanged' -x
complete -c karvel-sieve -s h -l help -d 'Show the usage'
complete -c karvel-sieve -s V -l version -d 'Show the version'
