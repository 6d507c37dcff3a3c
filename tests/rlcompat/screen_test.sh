#!/usr/bin/env bash
# The camera scene as it reaches the real screen: capture the root window and check its pixels.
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
exit $status
