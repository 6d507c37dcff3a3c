#!/usr/bin/env bash
# A second run on a world left by a first one prints nothing and changes no file: start-up
# rewrites only the start-up tree's chunk, with the same bytes.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir world
game_start_ready
# Leave more behind than a bare start: the 3x3 block around the player and a tree.
step_and_plant_saved
game_quit
[ -s "$GAME_OUT" ] || fail "the first run printed nothing"

snapshot() { # the name, size, inode, modification time and checksum of every file
    find data -type f -printf '%p %s %i %T@ ' -exec sha256sum {} \; | sort
}
before=$(snapshot)
[ "$(echo "$before" | grep -c '\.chunk ')" -eq 10 ] || fail "expected 10 chunk files after the first run:
$before"
cp -a data "$E2E_ROOT/data.before"
wait_stamps_behind data

# Start-up saves the start-up tree's chunk again: a new file renamed over the old one. Once
# it has, the game quits, and what it did to the world is all there is to check.
tree_chunk=$(chunk_file_of_tile 400 400)
# shellcheck disable=SC2046  # the chunk's X and Y as two words
startup_stamp=$(chunk_stamp $(chunk_of_tile 400 400))
game_start_ready
# shellcheck disable=SC2046
wait_until 10 chunk_rewritten $(chunk_of_tile 400 400) "$startup_stamp" ||
    fail "start-up did not save $tree_chunk again"
game_quit
after=$(snapshot)

[ ! -s "$GAME_OUT" ] || fail "the second run printed '$(cat "$GAME_OUT")' on stdout"
diff -r "$E2E_ROOT/data.before" data >&2 || fail "the second run changed the bytes of the world"
# Every file but the tree's chunk keeps its very inode and time stamp: it was not written at all.
others_before=$(echo "$before" | grep -vF "/$tree_chunk ")
others_after=$(echo "$after" | grep -vF "/$tree_chunk ")
[ "$others_before" = "$others_after" ] || fail "files other than $tree_chunk were rewritten:
$(diff <(echo "$others_before") <(echo "$others_after"))"
log "PASS"
