#!/usr/bin/env bash
# A first run in an empty directory with no key pressed: one line on stdout, the world's
# directories, and only two chunk files: the start-up tree's chunk and the player's own.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir fresh
game_start_ready
sleep 0.5 # some more frames without a key
game_quit

expected='Data dir: data/worlds/test_world does not exist'
if [ "$(cat "$GAME_OUT")" != "$expected" ] || [ "$(wc -l <"$GAME_OUT")" -ne 1 ]; then
    fail "stdout was '$(cat "$GAME_OUT")', expected exactly the line '$expected'"
fi
[ -d data/worlds/test_world/chunks ] || fail "no chunks directory"
[ "$(ls -A data/worlds)" = test_world ] || fail "data/worlds holds '$(ls -A data/worlds)'"
assert_chunk_set 0_0.chunk "$(chunk_file_of_tile 400 400)"
# Tile (400,400), where start-up plants its tree, is local (16,16) of chunk (12,12), where
# the generator puts one too: both files are plain generated chunks (with that tree).
# shellcheck disable=SC2046  # the chunk's X and Y as two words
assert_chunk_bytes $(chunk_of_tile 400 400) "$(local_of_tile 400 400)"
assert_chunk_bytes 0 0
log "PASS"
