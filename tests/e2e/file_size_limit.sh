#!/usr/bin/env bash
# Under a file-size limit below one chunk file, every save fails with "File too large" rather
# than killing the game. The failing chunk is named, the planted tree is named as lost at quit
# (status 1), and every file the world had stays byte for byte, with nothing left beside it.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world world
before=$(tree_snapshot data)
f=$(chunk_file 0 0)

# 16 KiB: a chunk file is 23568 bytes.
# shellcheck disable=SC2016  # expanded by the inner shell
GAME_WRAP=(bash -c 'ulimit -f 16 && exec "$@"' limited)
game_start_ready
step_and_plant
SAVE_LINE="Cannot save chunk file $f: File too large; keeping the chunk in memory"
wait_until 10 stderr_has "$SAVE_LINE" || fail "no line '$SAVE_LINE' (stderr: $(head -c 800 "$GAME_ERR"))"
sleep 1.5 # retries go on meanwhile, and say nothing more
assert_stderr_once "$SAVE_LINE"
game_quit_status 1

assert_quit_line "Escape" "$f" "File too large"
assert_same_tree "the world changed under the file-size limit" "$before" "$(tree_snapshot data)"
log "PASS"
