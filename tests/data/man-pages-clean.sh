#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages format without a single warning from groff or man.
# Usage: man-pages-clean.sh PAGE...
set -euo pipefail
failed=0
for page in "$@"; do
    warnings=$(groff -ww -z -man "$page" 2>&1; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)
    if [[ -n $warnings ]]; then
        printf '%s:\n%s\n' "$page" "$warnings"
        failed=1
    fi
done
exit "$failed"
