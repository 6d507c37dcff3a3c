#!/usr/bin/env bash
# Keys typed on the X server reach IsKeyDown/IsKeyPressed; Escape closes the window.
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
space_pressed=$(get space_pressed); closed=$(get closed)
check "holding A is one press" '[ "$a_pressed" -eq 1 ]'
check "A is down while held" '[ "$a_down" -ge 5 ]'
check "a quick tap of Space is one press" '[ "$space_pressed" -eq 1 ]'
check "Escape makes WindowShouldClose true" '[ "$closed" -eq 1 ]'
exit $fail
