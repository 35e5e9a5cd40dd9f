#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails with the list of tracked sources that clang-format would change; changes nothing.
# To format them: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."

# clang-format names each file it would change as "FILE:LINE:COLUMN: error: ...".
report=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1 || true)
unformatted=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)

if [[ -n "$unformatted" ]]; then
    echo "These files are not formatted with the project's .clang-format:" >&2
    printf '  %s\n' $unformatted >&2
    echo "Format them with: clang-format -i FILE..." >&2
    exit 1
fi
