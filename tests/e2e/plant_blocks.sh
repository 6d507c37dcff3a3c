#!/usr/bin/env bash
# Space plants a tree on the player's tile and saves it at once; after a restart the tree
# is still there and blocks the player.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir world
game_start_ready
step_and_plant_saved
sleep 0.3
game_quit
assert_chunk_bytes 0 0 11,10

# Restarted at (10,10) with the tree at (11,10): holding D must not move the player.
game_start_ready
key_hold d 1.0
screenshot "$E2E_ROOT/logs/blocked.png"
tile_has "$E2E_ROOT/logs/blocked.png" 0 0 "$IS_PLAYER" || fail "no player at the centre"
tile_has "$E2E_ROOT/logs/blocked.png" 1 0 "$IS_TREE" || fail "no tree right of the player"
if tile_has "$E2E_ROOT/logs/blocked.png" 0 0 "$IS_TREE"; then
    fail "the player's tile shows a tree: it walked into it"
fi
# Planting where the player stands tells where that is.
key_tap space
wait_until 10 chunk_has_tree 0 0 10,10 ||
    fail "no tree planted at (10,10); trees in 0_0.chunk: $(chunk_trees "$(chunk_file 0 0)" | tr '\n' ' ')"

# The keys do reach the game: one row down, D walks right again.
row11_tree() { chunk_trees "$(chunk_file 0 0)" | grep ',11$' | grep -vx '10,11'; }
key_tap s
sleep 0.4
key_hold d 0.5
sleep 0.4
key_tap space
wait_until 10 row11_tree >/dev/null ||
    fail "D did not walk right on row 11; trees in 0_0.chunk: $(chunk_trees "$(chunk_file 0 0)" | tr '\n' ' ')"
sleep 0.3
game_quit

trees=$(chunk_trees "$(chunk_file 0 0)" | grep -v ',11$' | tr '\n' ' ')
[ "$trees" = "10,10 11,10 16,16 " ] || fail "trees off row 11 in 0_0.chunk: $trees"
[ "$(row11_tree | wc -l)" -eq 1 ] || fail "trees on row 11: $(row11_tree | tr '\n' ' ')"
log "PASS"
