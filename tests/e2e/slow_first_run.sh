#!/usr/bin/env bash
# A first run does not wait for the disk before its first frame: the world's directories are
# made durable by the writer while the frames go on (disk_faults.c slows or hangs fsync).
#  - every fsync 1.5 s slower: the first frame within half a second of the window;
#  - every fsync hung from launch: frames within a second of the window, drawing the world
#    (the red status line), and going on.
# Then Space plants a tree on the player's tile, and the quit's wait for the saves is cut short
# by a second request once the yellow line shows (Escape twice on the slow disk, which would
# take half a minute for them; SIGTERM twice on the hung one): the game ends within 2 s with
# status 1, the quit line naming the player's chunk, whose save did not finish.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

hang="$E2E_ROOT/hang"
shot="$E2E_ROOT/logs/first.png"
line_shown() { screenshot "$shot" && quitting_line_shown "$shot"; }
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }

for disk in slow hung; do
    log "a first run with every fsync $disk"
    new_workdir "first-$disk"
    frames="$E2E_ROOT/logs/frames-$disk"
    if [ "$disk" = slow ]; then
        fault=(QUON_FAULT_DELAY_MS=1500)
        second=Escape
        within=0.5
    else
        touch "$hang"
        fault=(QUON_FAULT_HANG_WHILE="$hang")
        second=TERM
        within=1
    fi
    GAME_WRAP=(env "--default-signal=TERM,INT,HUP" LD_PRELOAD="$QUON_E2E_DISK_FAULTS"
        QUON_FAULT_CALLS=fsync "${fault[@]}" RLCOMPAT_FRAME_LOG="$frames")
    game_start
    game_wait_window
    assert_first_frame_within "$within" "$frames"
    game_wait_frame
    assert_frames_go_on "$frames" 1 0.25
    # A tree on the player's tile: a chunk that is not what the generator makes.
    key_tap space
    wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"

    if [ "$second" = TERM ]; then kill -TERM "$GAME_PID"; else key_hold Escape 0.15; fi
    wait_until 10 line_shown || fail "no quitting line after the first request"
    if [ "$second" = TERM ]; then kill -TERM "$GAME_PID"; else xdotool key Escape; fi
    game_wait_exit_within 2
    log "ended $GAME_EXIT_SECONDS s after the second request"
    [ "$GAME_STATUS" -eq 1 ] || fail "exit status $GAME_STATUS after $second twice, not 1 (stderr: $(head -c 800 "$GAME_ERR"))"
    assert_quit_line_names "$second twice on a first run" "$(chunk_file 0 0)"
    rm -f "$hang"
    cd "$E2E_ROOT"
done
GAME_WRAP=()
log "PASS"
