#!/usr/bin/env bash
# A player boxed in by four trees at the start tile gets out with quon-world clear, run while
# the game is closed; while the game runs, the tool refuses to touch its world.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

TOOL="$(dirname "$E2E_GAME")/quon-world"
[ -x "$TOOL" ] || fail "quon-world is not built beside the game ($TOOL)"

tool() { # ARGS... : runs the tool in the current directory; sets TOOL_STATUS, TOOL_OUT, TOOL_ERR
    TOOL_STATUS=0
    "$TOOL" "$@" >"$E2E_ROOT/logs/tool.out" 2>"$E2E_ROOT/logs/tool.err" || TOOL_STATUS=$?
    TOOL_OUT=$(cat "$E2E_ROOT/logs/tool.out")
    TOOL_ERR=$(cat "$E2E_ROOT/logs/tool.err")
}

new_workdir world
game_start_ready
game_quit

# Trees on all four sides of the start tile (10, 10).
for xy in "11 10" "9 10" "10 9" "10 11"; do
    # shellcheck disable=SC2086  # two words, the tile's x and y
    tool plant $xy
    [ "$TOOL_STATUS" -eq 0 ] || fail "plant $xy: status $TOOL_STATUS ($TOOL_ERR)"
done
[ "$TOOL_OUT" = "Planted tile (10, 11) in chunk (0, 0): FOLIAGE -> WALL, saved data/worlds/test_world/chunks/0_0.chunk" ] ||
    fail "plant printed '$TOOL_OUT'"
assert_chunk_bytes 0 0 11,10 9,10 10,9 10,11

game_start_ready
tool clear 11 10
[ "$TOOL_STATUS" -eq 1 ] || fail "clear while the game runs: status $TOOL_STATUS, not 1"
[ "$TOOL_ERR" = "World data/worlds/test_world is in use by another game" ] ||
    fail "clear while the game runs said '$TOOL_ERR'"
assert_chunk_bytes 0 0 11,10 9,10 10,9 10,11
key_hold d 0.8
screenshot "$E2E_ROOT/logs/boxed.png"
tile_has "$E2E_ROOT/logs/boxed.png" 0 0 "$IS_PLAYER" || fail "no player at the centre"
tile_has "$E2E_ROOT/logs/boxed.png" 1 0 "$IS_TREE" || fail "no tree right of the player"
game_quit

tool clear 11 10
[ "$TOOL_STATUS" -eq 0 ] || fail "clear: status $TOOL_STATUS ($TOOL_ERR)"
[ "$TOOL_OUT" = "Cleared tile (11, 10) in chunk (0, 0): WALL -> FOLIAGE, saved data/worlds/test_world/chunks/0_0.chunk" ] ||
    fail "clear printed '$TOOL_OUT'"
assert_chunk_bytes 0 0 9,10 10,9 10,11

# Free again: one step right, and the tree planted there shows where the player stands.
game_start_ready
step_and_plant_saved
sleep 0.3
game_quit
assert_chunk_bytes 0 0 11,10 9,10 10,9 10,11
log "PASS"
