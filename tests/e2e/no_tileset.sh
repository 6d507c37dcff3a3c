#!/usr/bin/env bash
# No tileset to draw: the build tree's game started where there is no assets/tiles.png, and
# where there is one that is not a picture. Either way it plays there as in the project root:
# the tiles and the player draw nothing, the status line is still there, the keys still work,
# the chunk files go to data/ in the working directory (not to an installed game's world below
# XDG_DATA_HOME), and Escape ends it with status 0.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

for case in missing broken; do
    new_workdir "$case" no-assets
    if [ "$case" = broken ]; then
        mkdir assets
        echo "not a picture" >assets/tiles.png
    fi
    GAME_WRAP=(env HOME="$E2E_ROOT/home-$case" XDG_DATA_HOME="$E2E_ROOT/xdg-$case")
    game_start_ready
    key_tap d
    key_tap space
    wait_until 10 chunk_has_planted_tree 0 0 || fail "$case: Space saved no tree in $PWD/data"
    sleep 0.3
    screenshot "$E2E_ROOT/logs/$case.png"
    if region_has "$E2E_ROOT/logs/$case.png" 480 240 400 240 "$IS_NOT_BLACK"; then
        fail "$case: something is drawn around the player although there is no tileset"
    fi
    game_quit
    [ "$(cat "$GAME_OUT")" = "Data dir: data/worlds/test_world does not exist" ] ||
        fail "$case: stdout was '$(cat "$GAME_OUT")'"
    if [ -e "$E2E_ROOT/xdg-$case" ] || [ -e "$E2E_ROOT/home-$case" ]; then
        fail "$case: the game played as an installed one"
    fi
    if [ "$case" = broken ]; then
        [ "$(cat assets/tiles.png)" = "not a picture" ] || fail "assets/tiles.png was changed"
        [ "$(ls assets)" = tiles.png ] || fail "something appeared in assets: $(ls assets)"
    else
        [ "$(ls)" = data ] || fail "$case: the game made more than data/: $(ls)"
    fi
done
GAME_WRAP=()
log "PASS"
