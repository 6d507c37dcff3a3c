#!/usr/bin/env bash
# On a disk where every call on a chunk file is slow, a walk across a chunk border and back
# shows the right status line after every step, and a walk over chunks that all have their
# files leaves every file byte for byte as it was. A first run at the disk's own speed makes
# the chunks and records the status line at every place of the walk; the second run, with
# every open, stat, fstat, read and close of a chunk file 30 ms slower (disk_faults.c), walks
# the same way. The faults' log then shows that the chunk files were read, and slowly.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

# From tile (10,10): 22 steps right to tile 32 (into chunk (1,0)), then 2 back to tile 30.
STEPS=(d d d d d d d d d d d d d d d d d d d d d d a a)

# The status line's box, below the frame-rate counter, as "r g b" lines.
status_pixels() { region_rgb "$1" 560 20 5 26; }

# The status line changed from the box in file $1 (nothing yet: any line).
status_moved() {
    screenshot "$SHOT" && status_pixels "$SHOT" >"$E2E_ROOT/logs/now.rgb" &&
        region_has "$SHOT" 120 20 5 26 "$IS_STATUS_RED" && ! cmp -s "$1" "$E2E_ROOT/logs/now.rgb"
}

# The status line is the one recorded in file $1.
status_is() {
    screenshot "$SHOT" && status_pixels "$SHOT" >"$E2E_ROOT/logs/now.rgb" &&
        cmp -s "$1" "$E2E_ROOT/logs/now.rgb"
}

# Nothing black at the window's corners: every chunk on screen is drawn.
no_hole() {
    local x y
    for x in 0 1232; do
        for y in 80 672; do
            region_has "$SHOT" 48 48 "$x" "$y" "$IS_NOT_BLACK" || return 1
        done
    done
}

SHOT="$E2E_ROOT/logs/step.png"

new_workdir world
game_start_ready
screenshot "$SHOT"
status_pixels "$SHOT" >"$E2E_ROOT/logs/status-0.rgb"
for i in "${!STEPS[@]}"; do
    key_tap "${STEPS[$i]}"
    wait_until 10 status_moved "$E2E_ROOT/logs/status-$i.rgb" ||
        fail "first run: the status line did not change after step $((i + 1))"
    cp "$E2E_ROOT/logs/now.rgb" "$E2E_ROOT/logs/status-$((i + 1)).rgb"
    sleep 0.25 # the step's cooldown, so the next tap is a step of its own
done
game_quit
for y in -1 0 1; do for x in -1 0 1 2; do assert_chunk_file "$x" "$y"; done; done
before=$(tree_snapshot data)

faults="$E2E_ROOT/logs/faults"
GAME_WRAP=(env LD_PRELOAD="$QUON_E2E_DISK_FAULTS" "QUON_FAULT_CALLS=open,stat,fstat,read,close"
    QUON_FAULT_FILES=chunk QUON_FAULT_DELAY_MS=30 QUON_FAULT_LOG="$faults")
game_start_ready
wait_until 10 status_is "$E2E_ROOT/logs/status-0.rgb" || fail "slow run: not the status line of tile (10,10)"
for i in "${!STEPS[@]}"; do
    key_tap "${STEPS[$i]}"
    wait_until 10 status_is "$E2E_ROOT/logs/status-$((i + 1)).rgb" ||
        fail "slow run: after step $((i + 1)) ('${STEPS[$i]}') the status line is not the first run's"
    no_hole || fail "slow run: a black corner after step $((i + 1))"
    sleep 0.25
done
game_quit
GAME_WRAP=()
[ ! -s "$GAME_ERR" ] || fail "the game wrote to stderr: $(head -c 500 "$GAME_ERR")"
assert_same_tree "a walk over saved chunks changed the world's files" "$before" "$(tree_snapshot data)"
# Every call of a read of a saved chunk file was slowed, for each of the chunks walked over.
for call in open fstat read close; do
    for c in 0_0 1_0; do
        grep -qE "^$call /.*/$(chunk_dir)/$c\.chunk slow\$" "$faults" ||
            fail "no slowed $call of $c.chunk in the faults' log: $(head -c 800 "$faults")"
    done
done
log "PASS"
