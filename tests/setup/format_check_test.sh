#!/usr/bin/env bash
# scripts/check-format.sh on small git checkouts of its own, with the repo's .clang-format:
# a formatted file passes, a misformatted one fails and is named, a `clang-format off` part
# keeps its layout, only tracked files count, and `--list` is what `make format` formats.
#   bash format_check_test.sh SOURCE_DIR
set -euo pipefail

src=$(realpath "${1:?usage: format_check_test.sh SOURCE_DIR}")
check="$src/scripts/check-format.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quon-format.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A fresh checkout NAME holding the repo's .clang-format; prints its path.
checkout() { # NAME
    local dir="$work/$1"
    mkdir -p "$dir"
    git -C "$dir" init -q
    cp "$src/.clang-format" "$dir/"
    echo "$dir"
}

# Runs the check on DIR; sets STATUS and OUT (stdout and stderr).
run_check() { # DIR
    STATUS=0
    OUT=$(bash "$check" "$1" 2>&1) || STATUS=$?
}

formatted='int add(int a, int b) { return a + b; }
'
misformatted='int add(int a,int b){
return a+b;}
'

# Formatted, tracked: passes.
dir=$(checkout good)
printf '%s' "$formatted" >"$dir/good.cpp"
git -C "$dir" add good.cpp
run_check "$dir"
[ "$STATUS" -eq 0 ] || fail "a formatted file: status $STATUS, output: $OUT"

# One misformatted file among formatted ones: fails and names that file alone.
dir=$(checkout bad)
mkdir -p "$dir/sub"
printf '%s' "$formatted" >"$dir/good.cpp"
printf '%s' "$misformatted" >"$dir/sub/bad.h"
git -C "$dir" add good.cpp sub/bad.h
run_check "$dir"
[ "$STATUS" -eq 1 ] || fail "a misformatted file: status $STATUS, not 1"
grep -qx 'sub/bad.h' <<<"$OUT" || fail "sub/bad.h is not named: $OUT"
! grep -q 'good.cpp' <<<"$OUT" || fail "the formatted good.cpp is named: $OUT"
[ "$(cat "$dir/sub/bad.h")" = "${misformatted%$'\n'}" ] || fail "the check changed sub/bad.h"

# A part between clang-format off and on keeps its layout.
dir=$(checkout off)
printf '// clang-format off\n%s// clang-format on\n%s' "$misformatted" "$formatted" >"$dir/kept.h"
git -C "$dir" add kept.h
run_check "$dir"
[ "$STATUS" -eq 0 ] || fail "a clang-format off part: status $STATUS, output: $OUT"

# An untracked file is not checked, and --list gives the tracked C and C++ files only.
dir=$(checkout untracked)
printf '%s' "$formatted" >"$dir/tracked.cpp"
printf '%s' "$misformatted" >"$dir/untracked.cpp"
printf 'not code\n' >"$dir/notes.txt"
git -C "$dir" add tracked.cpp notes.txt
run_check "$dir"
[ "$STATUS" -eq 0 ] || fail "an untracked misformatted file: status $STATUS, output: $OUT"
list=$(bash "$check" --list "$dir")
[ "$list" = tracked.cpp ] || fail "--list gave '$list', not 'tracked.cpp'"

# Not a git checkout: skipped.
mkdir -p "$work/plain"
run_check "$work/plain"
[ "$STATUS" -eq 77 ] || fail "a directory outside git: status $STATUS, not 77 (skip)"

[ "$failures" -eq 0 ] || exit 1
echo "format check: all cases pass"
