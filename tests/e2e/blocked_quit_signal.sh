#!/usr/bin/env bash
# Started with SIGTERM blocked in the mask it inherits (a launcher that blocks it, and a
# service manager that then sends it), the game still takes SIGTERM as a quit request: on a
# disk whose fsyncs are slow, SIGTERM sent while a tree's save is under way ends the game
# through the quit path, which waits for the save: status 0 and the tree on disk.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

premade_world world
shot="$E2E_ROOT/logs/planted.png"
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }

GAME_WRAP=(env --block-signal=TERM LD_PRELOAD="$QUON_E2E_DISK_FAULTS" QUON_FAULT_CALLS=fsync
    QUON_FAULT_FILES=chunk QUON_FAULT_DELAY_MS=1500)
game_start_ready
key_tap space
wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"
kill -s TERM "$GAME_PID"
game_wait_exit 20
[ "$GAME_STATUS" -eq 0 ] ||
    fail "exit status $GAME_STATUS after SIGTERM with every save working, not 0 (stderr: $(head -c 800 "$GAME_ERR"))"
[ ! -s "$GAME_ERR" ] || fail "stderr: $(head -c 800 "$GAME_ERR")"
assert_chunk_bytes 0 0 10,10
no_stray_chunk_names || fail "stray names: $(chunk_names)"
log "PASS"
