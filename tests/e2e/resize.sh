#!/usr/bin/env bash
# After the window is resized the camera centres the player's tile in the new window.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir world
game_start_ready
xdotool windowsize "$GAME_WID" 1001 600
sleep 0.5
shot="$E2E_ROOT/logs/resized.png"
screenshot "$shot"
geometry=$(xdotool getwindowgeometry --shell "$GAME_WID" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' ')
game_quit

[ "$geometry" = "WIDTH=1001 HEIGHT=600 " ] || fail "window geometry after resizing: $geometry"
# The offset is (500.5, 300): the 48-pixel tile spans x 476.5..524.5 and y 276..324.
region_has "$shot" 46 46 478 277 "$IS_PLAYER" || fail "no player at the centre of the resized window"
if region_has "$shot" 48 48 616 336 "$IS_PLAYER"; then fail "the player is still where the old centre was"; fi
region_has "$shot" 56 21 5 25 "$IS_STATUS_RED" || fail "no status line in the resized window"
# Outside the window, the screen stays black.
if region_has "$shot" 279 720 1001 0 "$IS_NOT_BLACK"; then fail "drawing outside the resized window"; fi
log "PASS"
