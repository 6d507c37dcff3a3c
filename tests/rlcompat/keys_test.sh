#!/usr/bin/env bash
# Keys typed on the X server reach IsKeyDown/IsKeyPressed; Escape closes the window. The scene
# runs at 10 frames a second, so a tap of 1 ms falls between two samples of the keyboard.
# shellcheck disable=SC2016,SC2034  # check() evaluates the conditions, which name these
# Usage: keys_test.sh SCENE_PROGRAM   (run under a virtual X server)
set -euo pipefail
scene=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$scene" keys >"$log" &
pid=$!
for _ in $(seq 100); do grep -q ready "$log" && break; sleep 0.1; done
win=$(timeout 20 xdotool search --sync --name '^rlcompat keys test$' | head -n1)
timeout 5 xdotool windowfocus --sync "$win" || true

xdotool keydown a
sleep 1.2   # longer than the X server's autorepeat delay: repeats must not count as presses
xdotool keyup a
sleep 0.4
xdotool key space   # press and release within one frame
sleep 0.4
# Three taps of W, each down for 1 ms: each is held for one frame and pressed in it.
xdotool keydown w sleep 0.001 keyup w sleep 0.35 keydown w sleep 0.001 keyup w sleep 0.35 \
  keydown w sleep 0.001 keyup w
sleep 0.4
xdotool key Escape

status=0
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: Escape did not end the loop" >&2
  kill "$pid"
  exit 1
fi
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status" >&2; exit 1; }

summary=$(tail -n1 "$log")
echo "$summary"
get() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$summary"; }
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1 ($summary)" >&2; fail=1; fi; }
a_pressed=$(get a_pressed); a_down=$(get a_down_frames)
space_pressed=$(get space_pressed); space_down=$(get space_down_frames); closed=$(get closed)
w_pressed=$(get w_pressed); w_down=$(get w_down_frames)
check "holding A is one press" '[ "$a_pressed" -eq 1 ]'
check "A is down while held, and only then" '[ "$a_down" -ge 5 ] && [ "$a_down" -le 18 ]'
check "a quick tap of Space is one press, held for one frame" \
  '[ "$space_pressed" -eq 1 ] && [ "$space_down" -eq 1 ]'
check "each 1 ms tap of W is one press" '[ "$w_pressed" -eq 3 ]'
check "each 1 ms tap of W is held for exactly one frame" '[ "$w_down" -eq 3 ]'
check "Escape makes WindowShouldClose true" '[ "$closed" -eq 1 ]'
exit $fail
