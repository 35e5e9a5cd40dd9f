#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package karvel_<version>_<arch>.deb with debhelper and leaves it in the
# tree's top folder. The version and its date come from the top CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --package

version=$(sed -n 's/^project(Karvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
released=$(sed -n 's/^set(KARVEL_RELEASE_DATE \([0-9-]*\))/\1/p' CMakeLists.txt)
[[ -n $version && -n $released ]] || { echo "package.sh: no version or release date in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)

# dpkg-buildpackage writes into debian/ and beside its source folder: it works on a copy.
stage=build/package
source_dir=$stage/karvel-$version
rm -rf "$stage"
mkdir -p "$source_dir"
tar --exclude=./build --exclude='./build-*' --exclude=./tests/data/npm/node_modules --exclude=./.git --exclude='./*.deb' -cf - . | tar -xf - -C "$source_dir"
cat >"$source_dir/debian/changelog" <<CHANGELOG
karvel ($version) unstable; urgency=medium

  * Karvel $version.

 -- $maintainer  $(LC_ALL=C date -u -R -d "$released 12:00")
CHANGELOG

(cd "$source_dir" && DEB_BUILD_OPTIONS="noautodbgsym parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage --build=binary --no-sign)

deb=karvel_${version}_${arch}.deb
cp "$stage/$deb" .
echo "package.sh: built $deb"
