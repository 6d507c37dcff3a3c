#!/usr/bin/env bash
# The camera scene as it reaches the real screen: capture the root window and check its pixels.
# Then the game-like tile field, captured with culling on and off: the same picture.
# Usage: screen_test.sh SCENE_PROGRAM   (run under a virtual X server)
set -euo pipefail
scene=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$scene" camera "$dir" &
pid=$!
timeout 20 xdotool search --sync --name '^rlcompat screen test$' >/dev/null
sleep 1
import -window root "$dir/shot.png"
convert "$dir/shot.png" -depth 8 "$dir/shot.ppm"
status=0
"$scene" check-camera "$dir/shot.ppm" || status=$?
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$status" -eq 0 ] || exit "$status"

for cull in 1 0; do
  RLCOMPAT_CULL=$cull "$scene" field "$dir" >"$dir/field$cull.log" &
  pid=$!
  timeout 20 xdotool search --sync --name '^rlcompat field test$' >/dev/null
  sleep 1
  import -window root "$dir/field$cull.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
culled_on=$(sed -n 's/^culled=//p' "$dir/field1.log")
culled_off=$(sed -n 's/^culled=//p' "$dir/field0.log")
[ "${culled_on:-0}" -gt 0 ] || { echo "FAIL: culling on left out no quad" >&2; exit 1; }
[ "${culled_off:-1}" -eq 0 ] || { echo "FAIL: culling off still left out $culled_off quads" >&2; exit 1; }
differ=$(compare -metric AE "$dir/field1.png" "$dir/field0.png" null: 2>&1 || true)
[ "$differ" = 0 ] || { echo "FAIL: culling changed $differ pixels of the screen" >&2; exit 1; }
echo "culled $culled_on quads, screen unchanged"
