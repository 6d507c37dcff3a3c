#!/usr/bin/env bash
# Checks that every C and C++ file git tracks is as clang-format 14 (Debian 12's clang-format)
# leaves it under the repo's .clang-format; prints the files that differ and fails if any does.
#   bash scripts/check-format.sh [SOURCE_DIR]          check (ctest runs this: setup.format)
#   bash scripts/check-format.sh --list [SOURCE_DIR]   print the file list alone
# `make format` formats the files of --list, so the check and the formatting agree.
# Parts that must keep their own layout are kept by a `// clang-format off` / `on` pair in the
# file (rlcompat/include/raylib.h); whole files that must not be formatted go in EXCLUDE.
# Exit status: 0 all formatted, 1 some file differs, 2 bad usage or no clang-format 14,
# 77 (a skip for ctest) when SOURCE_DIR is not a git checkout.
set -euo pipefail

# Paths relative to the source root, matched exactly.
EXCLUDE=()

list_only=0
if [ "${1:-}" = --list ]; then
    list_only=1
    shift
fi
[ $# -le 1 ] || {
    echo "usage: check-format.sh [--list] [SOURCE_DIR]" >&2
    exit 2
}
src=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$src"

# The tracked C and C++ files, minus EXCLUDE, one a line.
source_files() {
    local -A excluded=()
    local f
    for f in "${EXCLUDE[@]}"; do excluded[$f]=1; done
    git ls-files -- '*.c' '*.h' '*.cc' '*.cpp' '*.hpp' | while read -r f; do
        [ -n "${excluded[$f]:-}" ] || [ ! -f "$f" ] || echo "$f"
    done
}

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-format: $src is not a git checkout; nothing to list" >&2
    exit 77
fi
if [ "$list_only" = 1 ]; then
    source_files
    exit 0
fi

# Another major version formats some constructs differently, so only 14 is taken.
cf=${CLANG_FORMAT:-clang-format}
if ! command -v "$cf" >/dev/null; then
    echo "check-format: $cf is not installed (scripts/install-deps.sh test)" >&2
    exit 2
fi
if ! "$cf" --version | grep -q 'version 14\.'; then
    echo "check-format: needs clang-format 14, found: $("$cf" --version)" >&2
    exit 2
fi

mapfile -t files < <(source_files)
[ ${#files[@]} -gt 0 ] || {
    echo "check-format: no C or C++ files tracked in $src" >&2
    exit 2
}
# One run over all files: clang-format goes on past a file that differs, naming each place.
report=$("$cf" --dry-run -Werror "${files[@]}" 2>&1) && exit 0
differ=$(sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: error: code should be clang-formatted.*/\1/p' \
    <<<"$report" | sort -u)
if [ -z "$differ" ]; then
    # A failure that is no formatting difference (an unreadable file, say).
    echo "$report" >&2
    exit 2
fi
echo "check-format: these files differ from what clang-format makes of them (run make format):"
echo "$differ"
exit 1
