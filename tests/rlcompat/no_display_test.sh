#!/usr/bin/env bash
# With no display, InitWindow says so in one line on stderr and the process exits 1, promptly.
# Usage: no_display_test.sh SCENE_PROGRAM
set -uo pipefail
scene=$1
err=$(mktemp)
out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$scene" open 2>"$err" >"$out"
status=$?
fail=0
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, want 1" >&2; fail=1; }
lines=$(wc -l <"$err")
[ "$lines" -eq 1 ] || { echo "FAIL: $lines lines on stderr, want 1" >&2; fail=1; }
[ ! -s "$out" ] || { echo "FAIL: something was written to stdout" >&2; fail=1; }
grep -qi "window" "$err" || { echo "FAIL: the message does not mention the window" >&2; fail=1; }
cat "$err"
exit $fail
