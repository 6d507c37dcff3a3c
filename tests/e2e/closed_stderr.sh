#!/usr/bin/env bash
# With stdout and stderr a pipe whose reader has gone (`quon-game 2>&1 | less`, then quitting
# less), the game's messages are lost and nothing else: while saves fail it keeps playing
# and showing the orange line, and at Escape it ends with status 1, not killed by SIGPIPE
# (141), leaving every file of the world as it was. With saves working it saves as ever.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world world
before=$(tree_snapshot data)

# The reader of the pipe has exited before the game starts, so every write to it fails
# with EPIPE; SIGPIPE is put back to its default in case this shell ignores it. The
# wrapper's own stderr stays GAME_ERR, for what the shell may say.
# 16 KiB: a chunk file is 23568 bytes.
# shellcheck disable=SC2016  # expanded by the inner shell
CLOSED='exec 3> >(:) && wait $! && exec "$@" >&3 2>&3 3>&-'
GAME_WRAP=(env --default-signal=PIPE bash -c "ulimit -f 16 && $CLOSED" closed)
game_start_ready
key_tap d
sleep 0.4
key_tap space
shot="$E2E_ROOT/logs/unsaved.png"
orange_shown() { screenshot "$shot" && region_has "$shot" 480 24 0 48 "$IS_ORANGE"; }
wait_until 10 orange_shown || fail "no orange line after a failed save"
sleep 1.5 # retries go on meanwhile
game_alive || { game_wait_exit 1; fail "the game ended by itself with status $GAME_STATUS"; }
game_quit_status 1
[ ! -s "$GAME_ERR" ] || fail "the wrapper printed: $(head -c 500 "$GAME_ERR")"
assert_same_tree "the world changed under the file-size limit" "$before" "$(tree_snapshot data)"

# Saves working, the output still going nowhere: the tree is saved and the status is 0.
GAME_WRAP=(env --default-signal=PIPE bash -c "$CLOSED" closed)
game_start_ready
key_tap space
wait_until 10 chunk_has_tree 0 0 10,10 || fail "Space saved no tree to 0_0.chunk"
sleep 0.3
game_quit
[ ! -s "$GAME_ERR" ] || fail "the wrapper printed: $(head -c 500 "$GAME_ERR")"
assert_chunk_bytes 0 0 10,10
no_stray_chunk_names || fail "stray names: $(chunk_names)"
log "PASS"
