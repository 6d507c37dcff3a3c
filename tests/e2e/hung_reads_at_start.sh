#!/usr/bin/env bash
# A disk whose every chunk-file read hangs from launch, on a world that has its files, holds
# nothing hostage: frames are drawn within a second of the window and go on. No chunk arrives,
# so the start-up tree waits for its chunk and keeps the quit waiting; after a second the
# yellow line says so, and a second request (Escape, or a second SIGTERM) ends the game within
# 2 s with status 1, the quit line naming the tree's chunk file. When the disk answers after
# the first request instead, the chunks arrive, the tree is saved and the game ends by itself
# with status 0. Reads hang while a flag file exists (disk_faults.c).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

premade_world world
tree_chunk="$(chunk_dir)/$(chunk_file_of_tile 400 400)"
before=$(tree_snapshot data/worlds/test_world/chunks)
hang="$E2E_ROOT/hang"
shot="$E2E_ROOT/logs/hung.png"
line_shown() { screenshot "$shot" && quitting_line_shown "$shot"; }
# A read under way is one that hangs: the faults' log says so as it starts.
read_hangs() { grep -q "^read .*\.chunk hang\$" "$faults" 2>/dev/null; }

# How each run ends after the first request: TERM or Escape again once the yellow line shows,
# or the disk answering again.
for ending in Escape TERM answers; do
    log "every chunk-file read hangs from launch; then $ending"
    frames="$E2E_ROOT/logs/frames-$ending"
    faults="$E2E_ROOT/logs/faults-$ending"
    touch "$hang"
    GAME_WRAP=(env "--default-signal=TERM,INT,HUP" LD_PRELOAD="$QUON_E2E_DISK_FAULTS"
        QUON_FAULT_CALLS=read QUON_FAULT_FILES=chunk QUON_FAULT_HANG_WHILE="$hang"
        QUON_FAULT_LOG="$faults" RLCOMPAT_FRAME_LOG="$frames")
    game_start
    game_wait_window
    assert_first_frame_within 1 "$frames"
    wait_until 10 read_hangs || fail "no chunk-file read hung: $(head -c 800 "$faults" 2>/dev/null)"
    assert_frames_go_on "$frames" 1.5 0.25

    if [ "$ending" = TERM ]; then kill -TERM "$GAME_PID"; else key_hold Escape 0.15; fi
    wait_until 10 line_shown || fail "no quitting line after the first request while reads hang"
    assert_frames_go_on "$frames" 0.5 0.25
    case $ending in
    Escape) xdotool key Escape ;;
    TERM) kill -TERM "$GAME_PID" ;;
    answers) rm -f "$hang" ;;
    esac
    # A second request ends the game at once; the disk's answer lets the saves finish.
    if [ "$ending" = answers ]; then game_wait_exit_within 20; else game_wait_exit_within 2; fi
    log "ended $GAME_EXIT_SECONDS s after the second request or the disk's answer"
    if [ "$ending" = answers ]; then
        [ "$GAME_STATUS" -eq 0 ] || fail "exit status $GAME_STATUS once the disk answered, not 0 (stderr: $(head -c 800 "$GAME_ERR"))"
        [ ! -s "$GAME_ERR" ] || fail "the game wrote to stderr: $(head -c 800 "$GAME_ERR")"
        chunk_has_tree 12 12 "$GENERATED_TREE,$GENERATED_TREE" || fail "$tree_chunk lost the start-up tree"
        no_stray_chunk_names || fail "stray names: $(chunk_names)"
    else
        [ "$GAME_STATUS" -eq 1 ] || fail "exit status $GAME_STATUS after $ending twice, not 1 (stderr: $(head -c 800 "$GAME_ERR"))"
        assert_quit_line "$ending twice while reads hang" "$tree_chunk" "waiting for its chunk file to be read"
        # Nothing was read, so nothing was written.
        assert_same_tree "the chunk files after a quit with every read hung" "$before" \
            "$(tree_snapshot data/worlds/test_world/chunks)"
    fi
    rm -f "$hang"
done
GAME_WRAP=()
log "PASS"
