#!/usr/bin/env bash
# The chunks directory disappears while the game runs. Planting a tree then cannot be saved:
# the game goes on without crashing, names the chunk once, and at quit names it again as lost
# and exits with status 1.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir world
game_start_ready
key_tap d
wait_until 10 test -f "$(chunk_file 1 1)" || fail "the first step made '$(chunk_names)'"
sleep 0.5
rm -rf "$(chunk_dir)"

f=$(chunk_file 0 0)
key_tap space
SAVE_LINE="Cannot save chunk file $f: No such file or directory; keeping the chunk in memory"
wait_until 10 stderr_has "$SAVE_LINE" || fail "no line '$SAVE_LINE' (stderr: $(head -c 800 "$GAME_ERR"))"
# Still playing: a step and another tree, while the retries fail quietly.
key_tap s
sleep 0.4
key_tap space
sleep 1.5
game_alive || fail "the game ended after its chunks directory went away"
screenshot "$E2E_ROOT/logs/playing.png"
tile_has "$E2E_ROOT/logs/playing.png" 0 0 "$IS_TREE" || fail "the second tree is not drawn under the player"
assert_stderr_once "$SAVE_LINE"
game_quit_status 1

grep -qxF "Unsaved changes lost at quit: $f (No such file or directory)" "$GAME_ERR" ||
    fail "no quit line naming only $f (stderr: $(head -c 800 "$GAME_ERR"))"
[ "$(grep -c '^Unsaved changes lost at quit: ' "$GAME_ERR")" -eq 1 ] || fail "more than one quit line"
log "PASS"
