#!/usr/bin/env bash
# A chunk file another program renames into place after the reader has read that path, and
# before the chunk is loaded, is what the load finds, and its trees are kept. The player stands
# at the start tile (10,10), so chunk (-2,0) is in the ring read ahead but not in the block.
# Once the faults' log (disk_faults.c, calls logged only) shows the reader has read its path,
# mv puts a file of chunk (-2,0) with trees at local (31,10) and (28,14) in place:
#  - renamed: the world had no file there (the read found none);
#  - replaced: the world's file there had a tree at local (24,12), the one read.
# The player then walks left with A held until the tree at tile (-33,10) stops it, one tile
# away; after the quit (status 0) the file is byte for byte the one put in place.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

shot="$E2E_ROOT/logs/put.png"
# Blocked by the tree left of it: the tree drawn on the tile beside the player's.
tree_beside() { screenshot "$shot" && tile_has "$shot" -1 0 "$IS_TREE" && tile_has "$shot" 0 0 "$IS_PLAYER"; }
# The reader is through with the path (for a missing file its look at the name, an open and
# a stat; for a file its close), and the readers have gone on to open two more chunk files, so
# the read is over and kept. Readers open chunk files by their names, the writer its temporary
# ones. (Were the file put in place before the read is kept, the read is thrown away all the
# same: the test holds either way, the first is the case it is for.)
path_read() { # LAST_CALL
    local at
    at=$(grep -n "^$1 /.*/$(chunk_dir)/-2_0\.chunk " "$faults" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$at" ] && [ "$(tail -n "+$((at + 1))" "$faults" |
        grep -cE "^open /.*/$(chunk_dir)/-?[0-9]+_-?[0-9]+\.chunk ")" -ge 2 ]
}

for put in renamed replaced; do
    log "a chunk file $put after its read ahead"
    premade_world "$put"
    if [ "$put" = replaced ]; then
        write_chunk_file "$(chunk_file -2 0)" -2 0 24,12
        last_call=close
    else
        last_call=stat
    fi
    mkdir -p "$E2E_ROOT/put-$put"
    new_file="$E2E_ROOT/put-$put/-2_0.chunk"
    write_chunk_file "$new_file" -2 0 31,10 28,14
    faults="$E2E_ROOT/logs/faults-$put"
    GAME_WRAP=(env LD_PRELOAD="$QUON_E2E_DISK_FAULTS" "QUON_FAULT_CALLS=open,stat,close"
        QUON_FAULT_FILES=chunk QUON_FAULT_LOG="$faults")
    game_start_ready
    wait_until 10 path_read "$last_call" ||
        fail "the reader never read $(chunk_file -2 0): $(head -c 1500 "$faults")"
    mv "$new_file" "$(chunk_file -2 0)"
    log "put in place after: $(grep -n "/-2_0\.chunk " "$faults" | tr '\n' ' ')"

    xdotool keydown a
    # 42 steps of 0.2 s.
    seen=1
    wait_until 30 tree_beside || seen=0
    xdotool keyup a
    game_quit
    [ ! -s "$GAME_ERR" ] || fail "the game wrote to stderr: $(head -c 800 "$GAME_ERR")"
    [ "$seen" = 1 ] ||
        fail "$put: walking left, the player never met the tree at (-33,10); the file's trees after the quit: $(chunk_trees "$(chunk_file -2 0)" | tr '\n' ' ')"
    assert_chunk_bytes -2 0 31,10 28,14
    GAME_WRAP=()
    cd "$E2E_ROOT"
done
log "PASS"
