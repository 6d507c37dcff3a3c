#!/usr/bin/env bash
# A disk that hangs does not hold the quit: after Escape the window keeps drawing frames and,
# a second later, says that the game is quitting and waits for the disk. A further request
# then (SIGTERM, or Escape again) ends the game within a second with status 1, the quit line
# naming the chunk whose save never finished. Every fsync hangs while a flag file exists
# (disk_faults.c).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

premade_world world
f=$(chunk_file 0 0)
hang="$E2E_ROOT/hang"
shot="$E2E_ROOT/logs/quitting.png"
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }
line_shown() { screenshot "$shot" && quitting_line_shown "$shot"; }

for second in TERM Escape; do
    log "a hung disk, then $second"
    frames="$E2E_ROOT/logs/frames-$second"
    GAME_WRAP=(env "--default-signal=TERM,INT,HUP" LD_PRELOAD="$QUON_E2E_DISK_FAULTS"
        QUON_FAULT_CALLS=fsync QUON_FAULT_HANG_WHILE="$hang" RLCOMPAT_FRAME_LOG="$frames")
    game_start_ready
    touch "$hang"
    key_tap space
    wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"
    key_hold Escape 0.15
    escaped=$(frame_log_lines "$frames")
    wait_until 10 line_shown || fail "no quitting line after Escape on a hung disk"
    sleep 2
    game_alive || { game_wait_exit 1; fail "the game ended with status $GAME_STATUS while its disk hung"; }
    screenshot "$shot"
    quitting_line_shown "$shot" || fail "the quitting line is gone 2 s later"
    # Frames go on: over two seconds at 60 a second, far more than a few.
    drawn=$(($(frame_log_lines "$frames") - escaped))
    [ "$drawn" -ge 60 ] || fail "only $drawn frames drawn in the 3 s after Escape"
    gap=$(frame_log_max_gap "$frames" "$escaped")
    awk -v g="$gap" 'BEGIN { exit !(g < 0.25) }' || fail "a gap of $gap s between frames while quitting"

    if [ "$second" = TERM ]; then kill -TERM "$GAME_PID"; else xdotool key Escape; fi
    game_wait_exit_within 1
    log "ended $GAME_EXIT_SECONDS s after the second request"
    [ "$GAME_STATUS" -eq 1 ] || fail "exit status $GAME_STATUS after $second, not 1 (stderr: $(head -c 800 "$GAME_ERR"))"
    assert_quit_line_names "$second on a hung disk" "$f"
    rm -f "$hang"
done
log "PASS"
