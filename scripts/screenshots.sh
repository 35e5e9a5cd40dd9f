#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the screenshots in docs/: the three pages of the main window on sample folders and the
# About window, drawn by a real X server (a virtual one, so no display is needed).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --screenshots

build=build/screenshots
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVEL_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target karvel_screenshots

mkdir -p docs
unset QT_QPA_PLATFORM
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -dpi 96" \
    "$build/tests/gui/karvel_screenshots" docs
