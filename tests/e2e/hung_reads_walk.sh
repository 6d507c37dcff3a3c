#!/usr/bin/env bash
# A read that hangs in the middle of a walk holds nothing hostage. The world has the files of
# chunks -1..2 across, rows -1..1; every read of the files of chunks (2,-1), (2,0) and (2,1)
# hangs (disk_faults.c): the player's block is read, the readers get stuck on those, and the
# walk meets them at the border of chunk (1,0), where it needs chunk (2,0). The player walks
# right with D held from tile (10,10): frames go on (no gap over a quarter second) and the
# player stops at tile (63,10), the last of chunk (1,0), with chunk (2,0) black on screen and
# the orange line saying chunks wait for the disk.
#  - answers: the disk answers again; with D still held, the walk goes on into chunk (2,0)
#    (its generated tree comes into view), and a tree planted there is saved.
#  - hold: Space plants at (63,10) (a tree in 1_0.chunk at (31,10) shows where the walk
#    stopped); SIGTERM ends the game within 2 s with status 0, as nothing waited for the
#    chunks on their way.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

premade_world world
for y in -1 0 1; do write_chunk_file "$(chunk_file 2 "$y")" 2 "$y"; done
hang="$E2E_ROOT/hang"
shot="$E2E_ROOT/logs/walk.png"
read_hangs() { grep -q "^read .*/2_-\?[01]\.chunk hang\$" "$faults" 2>/dev/null; }
# The player on the last tile before a chunk that has not arrived: everything right of its
# tile is black, the tile left of it is ground.
# (Three strips across the right side: the player's row, one near the top, one at the bottom.)
at_border() {
    local right=$((CENTRE_X + TILE_PX)) width=$((1280 - CENTRE_X - TILE_PX))
    screenshot "$shot" && region_all "$shot" "$width" "$TILE_PX" "$right" "$CENTRE_Y" "$IS_BLACK" &&
        region_all "$shot" "$width" 4 "$right" 90 "$IS_BLACK" &&
        region_all "$shot" "$width" 4 "$right" 710 "$IS_BLACK" &&
        tile_has "$shot" 0 0 "$IS_PLAYER" && tile_has "$shot" -1 0 "$IS_GROUND"
}
frames_stalled() { awk -v a="$(frame_log_age "$frames")" 'BEGIN { exit !(a > 1) }'; }
at_border_or_stalled() { at_border || frames_stalled; }
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }
loading_shown() { screenshot "$shot" && region_has "$shot" 480 24 0 48 "$IS_ORANGE"; }
# The generated tree of chunk (2,0), tile (80,16), right of the player and six rows down: the
# player is in that chunk, at tile 67 or beyond. Nothing else in that strip is a tree.
chunk_2_tree_shown() {
    screenshot "$shot" && region_has "$shot" $((1280 - CENTRE_X - TILE_PX)) "$TILE_PX" \
        $((CENTRE_X + TILE_PX)) $((CENTRE_Y + 6 * TILE_PX)) "$IS_TREE"
}

# The walk that goes on first: its tree, planted beyond the border, is not in the other's way.
for ending in answers hold; do
    log "reads of chunk column 2 hang; the player walks right; then $ending"
    frames="$E2E_ROOT/logs/frames-$ending"
    faults="$E2E_ROOT/logs/faults-$ending"
    touch "$hang"
    GAME_WRAP=(env "--default-signal=TERM,INT,HUP" LD_PRELOAD="$QUON_E2E_DISK_FAULTS"
        QUON_FAULT_CALLS=read QUON_FAULT_FILES=chunk "QUON_FAULT_NAMES=2_-1.chunk,2_0.chunk,2_1.chunk"
        QUON_FAULT_HANG_WHILE="$hang" QUON_FAULT_LOG="$faults" RLCOMPAT_FRAME_LOG="$frames")
    game_start_ready
    from=$(frame_log_lines "$frames")
    xdotool keydown d
    # 53 steps of 0.2 s.
    # Until the player stops at the border, or the frames stop.
    if ! wait_until 40 at_border_or_stalled || ! at_border; then
        xdotool keyup d
        fail "the player did not stop at the border of chunk (2,0) (longest gap between frames: $(frame_log_max_gap "$frames" "$from") s, the last frame $(frame_log_age "$frames") s ago; a read hung: $(read_hangs && echo yes || echo no))"
    fi
    read_hangs || fail "no read of chunk column 2 hung: $(head -c 800 "$faults")"
    gap=$(frame_log_max_gap "$frames" "$from")
    awk -v g="$gap" 'BEGIN { exit !(g <= 0.25) }' || fail "a gap of $gap s between frames during the walk"
    log "stopped at the border; the longest gap between frames of the walk: $gap s"
    wait_until 10 loading_shown || fail "no orange line while chunks wait for the disk"
    assert_frames_go_on "$frames" 1 0.25
    at_border || fail "the player did not stay at the border of chunk (2,0)"

    if [ "$ending" = hold ]; then
        key_tap space
        wait_until 10 tree_drawn ||
            fail "no tree drawn on the player's tile after Space"
        xdotool keyup d
        kill -TERM "$GAME_PID"
        game_wait_exit_within 2
        log "ended $GAME_EXIT_SECONDS s after SIGTERM"
        [ "$GAME_STATUS" -eq 0 ] || fail "exit status $GAME_STATUS after SIGTERM, not 0 (stderr: $(head -c 800 "$GAME_ERR"))"
        [ ! -s "$GAME_ERR" ] || fail "the game wrote to stderr: $(head -c 800 "$GAME_ERR")"
        assert_chunk_bytes 1 0 31,10
    else
        rm -f "$hang"
        wait_until 20 chunk_2_tree_shown || {
            xdotool keyup d
            fail "the walk did not go on into chunk (2,0) once the disk answered"
        }
        xdotool keyup d
        key_tap space
        game_quit
        [ ! -s "$GAME_ERR" ] || fail "the game wrote to stderr: $(head -c 800 "$GAME_ERR")"
        trees=$(chunk_trees "$(chunk_file 2 0)" | grep -vx "$GENERATED_TREE,$GENERATED_TREE" || true)
        [[ $trees =~ ^[0-9]+,10$ ]] ||
            fail "the tree planted after the walk went on is not in 2_0.chunk, row 10: '$trees'"
        log "planted at local ($trees) of chunk (2,0)"
    fi
    no_stray_chunk_names || fail "stray names: $(chunk_names)"
    rm -f "$hang"
done
GAME_WRAP=()
log "PASS"
