#!/usr/bin/env bash
# A failed save retried after a newer one of the same chunk has been written must not put the
# older image back. The fsync of chunk files fails with EIO while a control file exists
# (disk_faults.c), and every frame takes 400 ms. A tree planted at (11,10) keeps 0_0.chunk in
# memory, unsaved; the disk heals; a tree planted at (12,10) is saved, and a step is taken in
# the very frame after that save, before the game has learnt that it is done. Exit 0 must mean
# that both trees are in 0_0.chunk; exit 1 must name 0_0.chunk on the quit line.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

new_workdir world
faulty="$E2E_ROOT/disk-faulty"
faults="$E2E_ROOT/logs/faults.log"
: >"$faults"
GAME_WRAP=(env LD_PRELOAD="$QUON_E2E_DISK_FAULTS" QUON_FAULT_CALLS=fsync QUON_FAULT_FILES=chunk
    QUON_FAULT_ERRNO=EIO QUON_FAULT_WHILE="$faulty" QUON_FAULT_LOG="$faults" QUON_FAULT_FRAME_MS=400)
game_start_ready

# One step right, to (11,10): the 3x3 block is loaded and saved while the disk is sound.
key_tap d
wait_until 30 chunk_set_is -1_-1.chunk -1_0.chunk -1_1.chunk 0_-1.chunk 0_0.chunk 0_1.chunk \
    1_-1.chunk 1_0.chunk 1_1.chunk "$(chunk_file_of_tile 400 400)" || fail "the first step made '$(chunk_names)'"
assert_chunk_bytes 0 0

# The disk turns bad; the tree at (11,10) cannot be saved.
touch "$faulty"
key_tap space
WHY="Input/output error"
wait_until 20 stderr_has "Cannot save chunk file $(chunk_file 0 0): $WHY; keeping the chunk in memory" ||
    fail "no line for the failed save of 0_0.chunk (stderr: $(head -c 800 "$GAME_ERR"))"
failed_fsyncs() { grep -c '/\.\?0_0\.chunk[^ ]* EIO$' "$faults" || true; }

# A step right, to (12,10), while the disk is still bad; seen on the screen by the tree at
# (11,10) left of the player.
key_tap d
shot="$E2E_ROOT/logs/step.png"
stepped() { screenshot "$shot" && tile_has "$shot" -1 0 "$IS_TREE"; }
wait_until 20 stepped || fail "the step to (12,10) never showed the tree at (11,10) beside the player"

# The game tries the save again about once a second of frame time (every third frame here)
# and at every commit. The second failed try after the step is one of the timed ones: right
# after it the disk heals and the tree at (12,10) is planted, which the next frame does, two
# frames before the next timed try.
tries=$(failed_fsyncs)
more_tries() { [ "$(failed_fsyncs)" -gt "$tries" ]; }
for _ in 1 2; do
    wait_until 20 more_tries || fail "the failed save of 0_0.chunk was not tried again"
    tries=$(failed_fsyncs)
done
rm "$faulty"
key_tap space

# The save of the tree at (12,10) lands; at once, in the same 400 ms frame wait, a key goes
# down, so the frame that follows takes a step (a streaming pass, which commits) before its
# poll learns that the save is done.
at_12=0
for _ in $(seq 400); do
    if chunk_has_tree 0 0 12,10; then
        at_12=1
        break
    fi
    sleep 0.02
done
[ "$at_12" = 1 ] || fail "the tree planted at (12,10) never reached 0_0.chunk (stderr: $(head -c 800 "$GAME_ERR"))"
log "the tree at (12,10) is in 0_0.chunk; walking on"
# Walking on to chunk (1,0) brings in the chunks of column 2: a streaming pass at each step.
walk_until_chunk_file d 2 0

key_hold Escape 0.15
game_wait_exit 60
GAME_WRAP=()
case "$GAME_STATUS" in
0)
    trees=$(chunk_trees "$(chunk_file 0 0)" | tr '\n' ' ')
    chunk_has_tree 0 0 11,10 && chunk_has_tree 0 0 12,10 ||
        fail "exit 0, but 0_0.chunk does not hold both trees planted: trees at $trees"
    assert_chunk_bytes 0 0 11,10 12,10
    ;;
1)
    grep -qE "^Unsaved changes lost at quit: (.*, )?$(chunk_file 0 0) \(" "$GAME_ERR" ||
        fail "exit 1 without a quit line naming 0_0.chunk (stderr: $(head -c 800 "$GAME_ERR"))"
    ;;
*) fail "exit status $GAME_STATUS (stderr: $(head -c 800 "$GAME_ERR"))" ;;
esac
no_stray_chunk_names || fail "stray files in the chunks directory: $(chunk_names)"
log "PASS (exit $GAME_STATUS)"
