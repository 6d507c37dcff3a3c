#!/usr/bin/env bash
# Every signal whose default would end the game takes its quit path: sent the moment a tree
# is drawn, with its save still on a slow disk (disk_faults.c, 300 ms an fsync), the tree is
# on disk and the status is 0, or the status is 1 and the quit line names its chunk; never a
# silent death. SIGTERM, SIGINT and SIGHUP are in quit_signals.sh.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the faulty-disk library"

premade_world made
made="$PWD"
shot="$E2E_ROOT/logs/planted.png"
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }

# Every signal at its default, as a shell's background job would not have SIGINT and SIGQUIT.
GAME_WRAP=(env --default-signal LD_PRELOAD="$QUON_E2E_DISK_FAULTS" QUON_FAULT_DELAY_MS=300)
for sig in QUIT USR1 USR2 PWR ALRM VTALRM PROF XCPU XFSZ STKFLT IO PIPE RTMIN RTMIN+1 RTMAX-1 RTMAX; do
    log "SIG$sig right after a plant"
    new_workdir "run-$sig"
    cp -a "$made/data" .
    game_start_ready
    key_tap space
    wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"
    kill -s "$sig" "$GAME_PID"
    game_wait_exit 30
    case "$GAME_STATUS" in
    0) assert_chunk_bytes 0 0 10,10 ;;
    1) assert_quit_line_names "SIG$sig" "$(chunk_file 0 0)" ;;
    *) fail "SIG$sig ended the game with status $GAME_STATUS (stderr: $(head -c 800 "$GAME_ERR"))" ;;
    esac
    no_stray_chunk_names || fail "stray names after SIG$sig: $(chunk_names)"
done
log "PASS"
