#!/usr/bin/env bash
# Holding D walks the player right from tile (10,10) over the border at tile 32 into chunk
# column 1, which brings chunk column 2 into memory: its three files are created. The
# camera keeps the player at the centre of the screen all the way.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

border_crossed() { [ -f "$(chunk_file 2 -1)" ] && [ -f "$(chunk_file 2 0)" ] && [ -f "$(chunk_file 2 1)" ]; }

new_workdir walk
game_start_ready
# The first step loads the block around chunk (0,0) and drops chunk (12,12).
block='-1_-1.chunk -1_0.chunk -1_1.chunk 0_-1.chunk 0_0.chunk 0_1.chunk 1_-1.chunk 1_0.chunk 1_1.chunk 12_12.chunk'
xdotool keydown d
# shellcheck disable=SC2086
wait_until 10 chunk_set_is $block || { xdotool keyup d; fail "after the first step the chunk files are '$(chunk_names)'"; }
# 22 steps at one per 0.2 s reach tile 32.
crossed=0
wait_until 60 border_crossed && crossed=1
xdotool keyup d
[ "$crossed" = 1 ] || fail "column 2 never appeared; have $(ls "$(chunk_dir)" | tr '\n' ' ')"
sleep 0.3

screenshot "$E2E_ROOT/logs/walked.png"
tile_has "$E2E_ROOT/logs/walked.png" 0 0 "$IS_PLAYER" || fail "the player is not drawn at the centre after walking"
game_quit

# Released right after the border, the player is far from column 3.
for x in -1 0 1 2; do
    for y in -1 0 1; do
        assert_chunk_bytes "$x" "$y"
    done
done
# shellcheck disable=SC2086
assert_chunk_set $block 2_-1.chunk 2_0.chunk 2_1.chunk
log "PASS"
