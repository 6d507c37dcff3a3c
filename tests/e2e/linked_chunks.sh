#!/usr/bin/env bash
# Two worlds whose chunks directories are one directory through links are one world to the
# lock: while a game plays in workdir A, a game in B, whose world's chunks is a symbolic link
# to A's chunks directory, and one in C, whose whole world directory is a link to A's, each
# exit 1 with the in-use line and touch nothing. A still saves a planted tree, and once A has
# quit, B plays and saves into the same files.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

BUSY="World data/worlds/test_world is in use by another game"

new_workdir a
a=$PWD
game_start_ready
key_tap d
wait_until 10 chunk_set_is -1_-1.chunk -1_0.chunk -1_1.chunk 0_-1.chunk 0_0.chunk 0_1.chunk \
    1_-1.chunk 1_0.chunk 1_1.chunk "$(chunk_file_of_tile 400 400)" || fail "game A made '$(chunk_names)'"
sleep 0.5

new_workdir b
mkdir -p data/worlds/test_world
ln -s "$a/data/worlds/test_world/chunks" data/worlds/test_world/chunks
new_workdir c
mkdir -p data/worlds
ln -s "$a/data/worlds/test_world" data/worlds/test_world

bytes_before=$(tree_snapshot "$E2E_ROOT")
stamps_before=$(tree_stamps "$E2E_ROOT")
wait_stamps_behind "$E2E_ROOT"

# A second game, in the foreground in the current directory: it must end by itself, status 1,
# with the one in-use line.
refused_here() { # NAME
    local out="$E2E_ROOT/logs/$1.stdout" err="$E2E_ROOT/logs/$1.stderr" status=0
    timeout 30 "$E2E_GAME" >"$out" 2>"$err" || status=$?
    [ "$status" -eq 1 ] || fail "game $1 exited with status $status, not 1 (stderr: $(head -c 500 "$err"))"
    [ "$(cat "$err")" = "$BUSY" ] || fail "game $1's stderr is not the one line '$BUSY': $(head -c 1000 "$err")"
}
cd "$E2E_ROOT/b" && refused_here b
cd "$E2E_ROOT/c" && refused_here c
cd "$a"
# The logs are the refused games' own; everything else, A's world and the links included,
# stays as it was.
no_logs() { grep -v "^$E2E_ROOT/logs"; }
assert_same_tree "a refused game changed bytes" "$(no_logs <<<"$bytes_before")" \
    "$(tree_snapshot "$E2E_ROOT" | no_logs)"
assert_same_tree "a refused game touched files" "$(no_logs <<<"$stamps_before")" \
    "$(tree_stamps "$E2E_ROOT" | no_logs)"

# A is unharmed: it still saves what is planted.
! grep -qF "in use" "$GAME_ERR" || fail "game A reported: $(cat "$GAME_ERR")"
game_wait_window # a refused game's window may have taken the focus
key_tap space
wait_until 10 chunk_has_tree 0 0 11,10 || fail "game A no longer saves planted trees"
sleep 0.3
game_quit
assert_chunk_bytes 0 0 11,10

# With A gone, B takes the lock and saves through its link into the same file.
cd "$E2E_ROOT/b"
game_start_ready
key_tap space
wait_until 10 chunk_has_tree 0 0 10,10 || fail "game B saved no tree"
sleep 0.3
game_quit
[ ! -s "$GAME_ERR" ] || fail "game B printed: $(head -c 500 "$GAME_ERR")"
[ -L data/worlds/test_world/chunks ] || fail "B's chunks link was replaced"
cd "$a"
assert_chunk_bytes 0 0 10,10 11,10
log "PASS"
