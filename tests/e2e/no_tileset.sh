#!/usr/bin/env bash
# A tileset that does not load (assets/tiles.png there, but not a picture): the game still
# runs in the project root: the tiles and the player draw nothing, the status line is still
# there, the keys still work, and Escape ends it with status 0.
# (A working directory without assets/tiles.png is an installed game's: tests/e2e/installed.sh.)
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir bare no-assets
mkdir assets
echo "not a picture" >assets/tiles.png
game_start_ready
key_tap d
key_tap space
wait_until 10 chunk_has_planted_tree 0 0 || fail "Space saved no tree without a tileset"
sleep 0.3
screenshot "$E2E_ROOT/logs/bare.png"
if region_has "$E2E_ROOT/logs/bare.png" 480 240 400 240 "$IS_NOT_BLACK"; then
    fail "something is drawn around the player although there is no tileset"
fi
game_quit
[ "$(cat "$GAME_OUT")" = "Data dir: data/worlds/test_world does not exist" ] ||
    fail "stdout was '$(cat "$GAME_OUT")'"
[ "$(cat assets/tiles.png)" = "not a picture" ] || fail "assets/tiles.png was changed"
[ "$(ls assets)" = tiles.png ] || fail "something appeared in assets: $(ls assets)"
log "PASS"
