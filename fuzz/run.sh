#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang and runs each for a bounded time: the settings reader, then
# the readers of the date a photo or video was taken.
# Usage: fuzz/run.sh [seconds per target, default 60] [more libFuzzer options]
# Exits non-zero when the fuzzer finds a crash, a hang or a broken promise; the input that
# shows it is left in build/fuzz/ as crash-*, timeout-* or leak-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true

./scripts/install-deps.sh --fuzz

build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DKARVEL_WERROR=ON
cmake --build "$build" --target ini_reader_fuzz taken_date_fuzz

# Each corpus grows between runs; the seeds in the repository start it.
mkdir -p "$build/corpus" "$build/corpus-taken"
cd "$build"
./ini_reader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$@" corpus ../../fuzz/seeds
./taken_date_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$@" corpus-taken ../../fuzz/seeds-taken
