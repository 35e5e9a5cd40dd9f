#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package from end to end: builds it, checks it with lintian and the validators, installs
# it with apt-get, uses what it installed (karvel-sieve, a real sieve, the manual page, the
# completions, the window offscreen with a folder argument), purges it and checks that
# nothing of it is left. Needs root or sudo; leaves the machine as it found it.
# --no-build checks the karvel_*.deb already here instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 -y -q)
step() { printf '\n== %s\n' "$*"; }
fail() {
    echo "check-package: $*" >&2
    exit 1
}

./scripts/install-deps.sh --package
if [[ ${1:-} != --no-build ]]; then
    step "Building the package"
    rm -f karvel_*.deb
    ./scripts/package.sh
fi
debs=(karvel_*.deb)
((${#debs[@]} == 1)) || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)

step "lintian $deb"
lintian --fail-on error,warning --display-info "$deb"
echo "lintian: no errors, no warnings"

work=$(mktemp -d)
installed_here=false
cleanup() {
    # A failed check does not leave the package behind.
    if $installed_here && dpkg-query -W -f='${db:Status-Abbrev}' karvel 2>/dev/null | grep -q '^[ir]'; then
        "${apt[@]}" purge karvel >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
step "Validating what the package holds"
dpkg-deb -x "$deb" "$work/root"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$work"/root/usr/share/applications/*.desktop
grep -q '^Exec=karvel %F$' "$work"/root/usr/share/applications/*.desktop || fail "the desktop entry does not take %F"
! grep -q '^MimeType=.*inode/directory' "$work"/root/usr/share/applications/*.desktop ||
    fail "the desktop entry claims folders"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -ww -z -man 2>&1)
    [[ -z $warnings ]] || fail "$page: $warnings"
done
echo "metainfo, desktop entry and manual pages valid"

step "Installing $deb"
installed_here=true
"${apt[@]}" install "./$deb"
mapfile -t installed < <(dpkg -L karvel)

step "Using the installed programs"
[[ $(command -v karvel-sieve) == /usr/bin/karvel-sieve ]] || fail "karvel-sieve is not /usr/bin/karvel-sieve"
[[ $(karvel-sieve --version) == "karvel-sieve $version" ]] || fail "karvel-sieve --version: $(karvel-sieve --version)"
karvel-sieve --version

mkdir -p "$work/inbox/Beta" "$work/sorted" "$work/config"
for name in apple.txt 7up.txt _notes.txt; do echo "$name" >"$work/inbox/$name"; done
karvel-sieve --source "$work/inbox" --destination "$work/sorted" --move --yes >"$work/sieve.log"
for item in A/apple.txt '#/7up.txt' _Misc/_notes.txt B/Beta; do
    [[ -e $work/sorted/$item ]] || fail "the sieve left no $item; its log: $(cat "$work/sieve.log")"
done
[[ -z $(ls -A "$work/inbox") ]] || fail "the move left items in the source"
[[ ! -e $work/sorted/C ]] || fail "the sieve kept an empty bin"
echo "a real sieve moved 4 items into A, #, _Misc and B"

page=$(man -w karvel-sieve)
[[ $page == /usr/share/man/man1/karvel-sieve.1.gz ]] || fail "man -w karvel-sieve: $page"
echo "man -w karvel-sieve: $page"
man -w karvel >/dev/null

[[ $(bash -c 'source /usr/share/bash-completion/bash_completion
               _completion_loader karvel-sieve; COMP_WORDS=(karvel-sieve --by ""); COMP_CWORD=2
               _karvel_sieve; echo "${COMPREPLY[*]}"') == "smart all date" ]] || fail "bash does not complete --by"
[[ $(fish -c 'complete -C "karvel-sieve --b"' | cut -f1) == --by ]] || fail "fish does not complete --by"
zsh -fc 'autoload -Uz compinit; compinit -u -D; (( ${+_comps[karvel-sieve]} ))' ||
    fail "zsh finds no completion for karvel-sieve"
echo "bash, fish and zsh find the completion"

# The window, offscreen, with a folder and a file as arguments: the folder joins the source
# list, the file gets the dropped-file warning, and the settings go to the user's folder.
XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen \
    karvel --print-sources "$work/sorted/A" "$work/sorted/A/apple.txt" >"$work/sources" 2>"$work/warnings"
[[ $(cat "$work/sources") == "$work/sorted/A/" ]] || fail "karvel's source list: $(cat "$work/sources")"
grep -q 'Only directories are supported.' "$work/warnings" || fail "no warning for a file: $(cat "$work/warnings")"
grep -qF "Directory 0=$work/sorted/A/" "$work/config/karvel/Karvel2.ini" || fail "no settings in \$XDG_CONFIG_HOME/karvel"
[[ ! -e /usr/bin/Karvel2.ini ]] || fail "the installed karvel wrote /usr/bin/Karvel2.ini"
echo "karvel $work/sorted/A: the folder is in the source list; settings in \$XDG_CONFIG_HOME/karvel/Karvel2.ini"

# The watch's user unit: installed, valid for a user's service manager, and enabled for nobody.
unit=/usr/lib/systemd/user/karvel-watch.service
[[ -f $unit ]] || fail "no $unit"
XDG_RUNTIME_DIR=$(mktemp -d -p "$work") systemd-analyze --user verify "$unit" || fail "systemd-analyze rejects $unit"
grep -qx 'ExecStart=/usr/bin/karvel-sieve --watch --yes --settings %E/karvel/watch.ini' "$unit" ||
    fail "$unit does not start the watch of watch.ini"
[[ -z $(find /etc/systemd/user -name karvel-watch.service 2>/dev/null) ]] || fail "the package enabled the watch"
echo "$unit: verified, enabled for nobody"

step "Removing the package"
# Purged: the user unit's removal script keeps a merely removed package listed until a purge.
"${apt[@]}" purge karvel
installed_here=false
left=()
for path in "${installed[@]}"; do
    # Folders such as /usr/share/man/man1 belong to others as well; files and links are ours.
    if [[ -e $path || -L $path ]] && [[ ! -d $path || -L $path ]]; then
        left+=("$path")
    fi
done
((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"
[[ ! -e /usr/share/doc/karvel ]] || fail "left after removal: /usr/share/doc/karvel"
hash -r
! command -v karvel >/dev/null || fail "karvel is still on the PATH"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' karvel 2>/dev/null || true)
[[ $status != i* && $status != r* ]] || fail "dpkg still lists karvel: $status"
echo "removed: none of the package's ${#installed[@]} paths is left"

step "Package check passed: $deb"
