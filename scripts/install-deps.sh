#!/usr/bin/env bash
# Installs the Debian packages Karvel needs to build, test and run; does nothing when all are there.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev
    libgtest-dev libcli11-dev clang-format
    locales fonts-dejavu-core fonts-dejavu-extra xdg-utils
    util-linux
    imagemagick libimage-exiftool-perl
)
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(hyperfine time libexiv2-dev)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi
if [[ "${1:-}" == "--screenshots" ]]; then
    packages+=(xvfb xauth x11-apps imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests check digit grouping and month names in an English locale.
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" localedef -i en_US -f UTF-8 en_US.UTF-8
fi
