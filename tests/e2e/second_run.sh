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
startup_stamp=$(chunk_stamp 12 12)
game_start_ready
wait_until 10 chunk_rewritten 12 12 "$startup_stamp" || fail "start-up did not save 12_12.chunk again"
game_quit
after=$(snapshot)

[ ! -s "$GAME_OUT" ] || fail "the second run printed '$(cat "$GAME_OUT")' on stdout"
diff -r "$E2E_ROOT/data.before" data >&2 || fail "the second run changed the bytes of the world"
# Every file but 12_12.chunk keeps its very inode and time stamp: it was not written at all.
others_before=$(echo "$before" | grep -v '/12_12\.chunk ')
others_after=$(echo "$after" | grep -v '/12_12\.chunk ')
[ "$others_before" = "$others_after" ] || fail "files other than 12_12.chunk were rewritten:
$(diff <(echo "$others_before") <(echo "$others_after"))"
log "PASS"
