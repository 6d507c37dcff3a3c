#!/usr/bin/env bash
# On a file system with less room than one chunk file, a save cannot get a temporary file; it
# is written over the whole old file in place instead. A planted tree is on disk after quit,
# every chunk file stays whole, no temporary file is left, and the game exits 0.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world made
made=$PWD

new_workdir small
small_data_tmpfs "$made"
# What does not fit really fails.
if head -c "$CHUNK_BYTES" /dev/zero >data/probe 2>/dev/null; then fail "a whole chunk file fits"; fi
rm -f data/probe
chunks_before=$(chunk_names)

IN_PLACE="No space for a temporary file in $(chunk_dir); saving chunk files in place"
game_start_ready
step_and_plant_saved
sleep 0.3
game_quit
assert_stderr_once "$IN_PLACE"

assert_chunk_bytes 0 0 11,10
[ "$(chunk_names)" = "$chunks_before" ] || fail "chunk names went from '$chunks_before' to '$(chunk_names)'"
for name in $(chunk_names); do
    n=${name%.chunk}
    assert_chunk_file "${n%_*}" "${n#*_}"
done
log "PASS"
