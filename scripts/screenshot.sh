#!/usr/bin/env bash
# Takes docs/screenshot.png: runs build/quon-game under a virtual X server in a scratch
# world, walks a little, plants a few trees and grabs the screen. Builds nothing itself
# (`make screenshot` builds first).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
game=${1:-$repo/build/quon-game}
out=${2:-$repo/docs/screenshot.png}

if [ -z "${QUON_SCREENSHOT_INNER:-}" ]; then
    [ -x "$game" ] || { echo "screenshot: $game is missing; run make screenshot" >&2; exit 1; }
    mkdir -p "$(dirname "$out")"
    QUON_SCREENSHOT_INNER=1 exec bash "$repo/tests/support/with-xvfb.sh" \
        bash "$repo/scripts/screenshot.sh" "$game" "$(realpath -m "$out")"
fi

# shellcheck source=tests/e2e/lib.sh
source "$repo/tests/e2e/lib.sh"
e2e_init "$game" "$repo"
new_workdir world
game_start_ready

step() { key_tap "$1"; sleep 0.3; }
plant() { key_tap space; sleep 0.15; }

# A small grove right of the start, then back onto open ground.
step d; plant
step s; plant
step d; plant
step s; step s; plant
step d; step w; plant
step a; step a; step a; step s
sleep 0.5

shot="$E2E_ROOT/logs/screenshot.png"
screenshot "$shot"
game_quit
[ "$(identify -format '%wx%h' "$shot")" = 1280x720 ] || fail "the screen is not 1280x720"
tile_has "$shot" 0 0 "$IS_PLAYER" || fail "no player in the picture"
convert "$shot" -strip "$out"
log "wrote $out"
