#!/usr/bin/env bash
# While one game plays a world, a second game started on it exits with status 1 and one line
# saying so, and touches no file: every name, byte, inode and time stamp below data/ stays.
# The first game plays on, and once it has quit the world opens again.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

BUSY="World data/worlds/test_world is in use by another game"

new_workdir world
game_start_ready
key_tap d
wait_until 10 chunk_set_is -1_-1.chunk -1_0.chunk -1_1.chunk 0_-1.chunk 0_0.chunk 0_1.chunk \
    1_-1.chunk 1_0.chunk 1_1.chunk "$(chunk_file_of_tile 400 400)" || fail "the first game made '$(chunk_names)'"
sleep 0.5
first_pid=$GAME_PID
first_err=$GAME_ERR

bytes_before=$(tree_snapshot data)
stamps_before=$(tree_stamps data)
wait_stamps_behind data

# The second game, in the foreground: it must end by itself.
second_out="$E2E_ROOT/logs/second.stdout"
second_err="$E2E_ROOT/logs/second.stderr"
status=0
timeout 30 "$E2E_GAME" >"$second_out" 2>"$second_err" || status=$?
[ "$status" -ne 124 ] || fail "the second game was still running after 30 s"
[ "$status" -eq 1 ] || fail "the second game exited with status $status, not 1 (stderr: $(head -c 500 "$second_err"))"
grep -qxF "$BUSY" "$second_err" || fail "the second game's stderr lacks '$BUSY': $(head -c 500 "$second_err")"
[ "$(wc -l <"$second_err")" -eq 1 ] || fail "the second game printed more than one line: $(head -c 1000 "$second_err")"

assert_same_tree "the second game changed the bytes of the world" "$bytes_before" "$(tree_snapshot data)"
assert_same_tree "the second game touched files of the world" "$stamps_before" "$(tree_stamps data)"

# The first game is unharmed: it still saves what is planted.
kill -0 "$first_pid" 2>/dev/null || fail "the first game ended while the second one ran"
! grep -qF "in use" "$first_err" || fail "the first game reported: $(cat "$first_err")"
game_wait_window # the second game's window may have taken the focus
key_tap space
wait_until 10 chunk_has_tree 0 0 11,10 || fail "the first game no longer saves planted trees"
sleep 0.3
game_quit
assert_chunk_bytes 0 0 11,10

# The lock went with the first game, and it left nothing on disk.
[ "$(find data/worlds/test_world -mindepth 1 -maxdepth 1 -printf '%f\n')" = chunks ] ||
    fail "the world directory holds more than chunks/: $(ls -A data/worlds/test_world)"
game_start_ready
sleep 0.3
game_quit
[ ! -s "$GAME_ERR" ] || fail "the next game printed: $(head -c 500 "$GAME_ERR")"
log "PASS"
