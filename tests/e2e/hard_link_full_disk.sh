#!/usr/bin/env bash
# On a full disk a save is written in place only over a file with no other name. With a hard
# link to 0_0.chunk outside the world (a backup made as `cp -al` makes it), a tree planted in
# chunk (0,0) is not written: the backup and 0_0.chunk keep their bytes, inode and time
# stamp, one line says why, and the change is named at quit with status 1.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world made
made=$PWD

new_workdir small
f=$(chunk_file 0 0)
link_backup() { ln "$f" data/backup.chunk; }
small_data_tmpfs "$made" link_backup

bytes_before=$(tree_snapshot data)
files_before=$(tree_stamps data | grep -E '/(0_0|backup)\.chunk ')
wait_stamps_behind data

LINKED="Cannot save chunk file $f: the file has other links; not written in place; keeping the chunk in memory"
# Every try to save chunk (0,0) begins with its temporary file, which gets no room.
TEMP_OPEN=$(save_tries_pattern 0 0)
trace_next_game openat
game_start_ready
step_and_plant
wait_until 10 stderr_has "$LINKED" || fail "no line '$LINKED' (stderr: $(head -c 800 "$GAME_ERR"))"
# The planting's save and two retries of it.
wait_until 10 trace_has 3 "$TEMP_OPEN" ||
    fail "chunk (0,0) was not tried and retried twice: $(trace_count "$TEMP_OPEN") tries"
log "tries to save chunk (0,0): $(trace_count "$TEMP_OPEN")"
game_quit_status 1
assert_stderr_once "$LINKED"
assert_stderr_once "Unsaved changes lost at quit: $f (the file has other links; not written in place)"

assert_same_tree "bytes below data/ changed" "$bytes_before" "$(tree_snapshot data)"
assert_same_tree "0_0.chunk or its backup was touched" "$files_before" \
    "$(tree_stamps data | grep -E '/(0_0|backup)\.chunk ')"
[ "$(stat -c %h "$f")" = 2 ] || fail "$f has $(stat -c %h "$f") links now"
no_stray_chunk_names || fail "stray names in the chunks directory: $(chunk_names)"
log "PASS"
