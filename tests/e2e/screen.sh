#!/usr/bin/env bash
# What a fresh start shows: the player's sprite in DARKBLUE on the centre tile, ground
# around it, the generated tree of chunk (0,0) at tile (16,16), the red status line at
# (5,25) and the frame-rate counter above it.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir fresh
game_start_ready
sleep 0.5 # chunk (0,0) is drawn from the second frame on
shot="$E2E_ROOT/logs/screen.png"
screenshot "$shot"
geometry=$(xdotool getwindowgeometry --shell "$GAME_WID" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' ')
game_quit

[ "$geometry" = "WIDTH=1280 HEIGHT=720 " ] || fail "window geometry: $geometry"

[ "$(identify -format '%wx%h' "$shot")" = 1280x720 ] || fail "screen is $(identify -format '%wx%h' "$shot")"
tile_has "$shot" 0 0 "$IS_PLAYER" || fail "no DARKBLUE player texel on the centre tile"
tile_has "$shot" 0 0 "$IS_GROUND" || fail "no ground under the player's transparent texels"
if tile_has "$shot" 0 0 "$IS_TREE"; then fail "a tree texel on the player's tile"; fi
# Tile (16,16) is 6 tiles right and 6 down of the player; the others on screen in chunk
# (0,0) are ground.
tile_has "$shot" 6 6 "$IS_TREE" || fail "no tree at tile (16,16)"
# The tree cell is opaque: the clear colour shows nowhere around the tree.
if tile_has "$shot" 6 6 "$IS_BLACK"; then fail "black shows around the tree at (16,16)"; fi
for t in "-1 0" "1 0" "0 -1" "0 1" "5 6" "6 5" "-10 -6"; do
    # shellcheck disable=SC2086
    tile_has "$shot" $t "$IS_GROUND" || fail "no ground at tile offset $t"
    # shellcheck disable=SC2086
    if tile_has "$shot" $t "$IS_PLAYER || $IS_TREE"; then fail "not only ground at tile offset $t"; fi
done
region_has "$shot" 56 21 5 25 "$IS_STATUS_RED" || fail "no RED status text at (5,25)"
region_has "$shot" 100 20 5 5 "$IS_NOT_BLACK" || fail "no frame-rate counter at (5,5)"
# Tiles outside the world's loaded chunks stay black: chunk (-1,*) is not loaded before a step.
if tile_has "$shot" -11 0 "$IS_NOT_BLACK"; then fail "tile (-1,10) is drawn although its chunk is not loaded"; fi
log "PASS"
