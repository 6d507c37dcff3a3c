#!/usr/bin/env bash
# The world directory moved away and another world, with trees of its own, put at its path
# while a batch of saves is under way: the other world keeps every byte, no call of the game
# reaches into it, and the game's trees go to the directory it locked (the moved one) or are
# named at quit. Every fsync is 400 ms slower (disk_faults.c), so the nine saves of the first
# step take seconds.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"
TOOL="$(dirname "$E2E_GAME")/quon-world"
[ -x "$TOOL" ] || fail "quon-world is not built beside the game ($TOOL)"

new_workdir world
WORLDS=data/worlds
# The other world: a tree of its own in each chunk the game is about to save.
mkdir -p "$WORLDS/other/chunks"
for c in -1,-1 0,-1 1,-1 -1,0 0,0 1,0 -1,1 0,1 1,1 12,12; do
    cx=${c%,*} cy=${c#*,}
    "$TOOL" plant $((32 * cx + 5)) $((32 * cy + 7)) "$WORLDS/other" >>"$E2E_ROOT/logs/tool.out" 2>&1 ||
        fail "quon-world plant in chunk ($cx,$cy) failed: $(tail -1 "$E2E_ROOT/logs/tool.out")"
done
other_before=$(cd "$WORLDS/other" && tree_snapshot .)

faults="$E2E_ROOT/logs/faults.log"
: >"$faults"
GAME_WRAP=(env LD_PRELOAD="$QUON_E2E_DISK_FAULTS" QUON_FAULT_CALLS=fsync QUON_FAULT_DELAY_MS=400
    QUON_FAULT_LOG="$faults")
game_start_ready
wait_until 30 chunk_set_is 0_0.chunk "$(chunk_file_of_tile 400 400)" || fail "the start made '$(chunk_names)'"

# The first step brings in eight chunks and drops one: a batch of nine saves. Once the second
# of its files is being fsynced, the first is in place and seven are still to come.
chunk_fsyncs() { grep -c '^fsync .*\.chunk' "$faults" || true; }
before_step=$(chunk_fsyncs)
key_tap d
batch_under_way() { [ "$(chunk_fsyncs)" -ge $((before_step + 2)) ]; }
wait_until 30 batch_under_way || fail "no batch of saves after the first step (fsyncs: $(tail -3 "$faults"))"
mv "$WORLDS/test_world" "$WORLDS/moved"
mv "$WORLDS/other" "$WORLDS/test_world"
after_swap=$(wc -l <"$faults")
log "world replaced while a batch is under way (fsync log line $after_swap)"

# A tree planted after the swap, at (11,10) in chunk (0,0).
key_tap space
MOVED_CHUNKS="$WORLDS/moved/chunks"
planted_or_refused() {
    grep -q "^Cannot save chunk file .*/0_0\.chunk: " "$GAME_ERR" ||
        { [ -f "$MOVED_CHUNKS/0_0.chunk" ] && chunk_trees "$MOVED_CHUNKS/0_0.chunk" | grep -qx 11,10; }
}
wait_until 30 planted_or_refused ||
    fail "the tree planted after the swap was neither saved into the moved world nor reported (stderr: $(head -c 800 "$GAME_ERR"))"

key_hold Escape 0.15
game_wait_exit 60
GAME_WRAP=()

# The other world keeps every byte and gets no stray name.
assert_same_tree "the game changed the world put at its path" "$other_before" \
    "$(cd "$WORLDS/test_world" && tree_snapshot .)"
# No file or directory call reached it after the swap (the log names each file by where it is
# at the time of the call).
reached=$(tail -n +$((after_swap + 1)) "$faults" | grep -F " $PWD/$WORLDS/test_world/" || true)
[ -z "$reached" ] || fail "calls reached the world put at the game's path:
$reached"

# The directory the game locked holds only whole files of its own chunks. The lib's chunk
# helpers read chunk_dir: pointed at the moved world from here on.
chunk_dir() { echo "$MOVED_CHUNKS"; }
no_stray_chunk_names || fail "stray files in the moved world: $(chunk_names)"
for f in "$MOVED_CHUNKS"/*.chunk; do
    name=$(basename "$f" .chunk)
    x=${name%_*} y=${name#*_}
    if [ "$name" = 0_0 ] && chunk_has_tree 0 0 11,10; then
        assert_chunk_bytes 0 0 11,10
    else
        assert_chunk_bytes "$x" "$y"
    fi
done
case "$GAME_STATUS" in
0)
    chunk_has_tree 0 0 11,10 ||
        fail "exit 0, but the tree planted at (11,10) is not in the moved world's 0_0.chunk"
    ;;
1)
    chunk_has_tree 0 0 11,10 ||
        grep -qE "^Unsaved changes lost at quit: (.*, )?[^ ]*/0_0\.chunk \(" "$GAME_ERR" ||
        fail "exit 1, the tree at (11,10) is on no disk, and no quit line names 0_0.chunk (stderr: $(head -c 800 "$GAME_ERR"))"
    ;;
*) fail "exit status $GAME_STATUS (stderr: $(head -c 800 "$GAME_ERR"))" ;;
esac
log "PASS (exit $GAME_STATUS)"
