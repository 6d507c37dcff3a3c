#!/usr/bin/env bash
# A quick double Escape on a working disk loses nothing: the game has finished its saves and
# is gone before the quitting line would show, so the second press forces nothing. On a slow
# disk (every fsync a second slower, disk_faults.c) Escape shows the quitting line while the
# saves finish, and the game then exits 0 with every tree on disk.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the faulty-disk library"

shot="$E2E_ROOT/logs/quitting.png"
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }
line_shown() { screenshot "$shot" && quitting_line_shown "$shot"; }

premade_world world
log "Escape twice, 50 ms apart, on a working disk"
game_start_ready
key_tap space
wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"
xdotool key Escape sleep 0.05 key Escape
game_wait_exit 10
[ "$GAME_STATUS" -eq 0 ] || fail "exit status $GAME_STATUS after a double Escape, not 0 (stderr: $(head -c 800 "$GAME_ERR"))"
[ ! -s "$GAME_ERR" ] || fail "stderr: $(head -c 800 "$GAME_ERR")"
assert_chunk_bytes 0 0 10,10

log "Escape on a disk whose every fsync takes a second more"
GAME_WRAP=(env LD_PRELOAD="$QUON_E2E_DISK_FAULTS" QUON_FAULT_DELAY_MS=1000)
game_start_ready
key_tap d
sleep 0.4
key_tap space
wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"
key_hold Escape 0.15
wait_until 10 line_shown || fail "no quitting line while the slow disk finished"
game_wait_exit 60
[ "$GAME_STATUS" -eq 0 ] || fail "exit status $GAME_STATUS on a slow disk, not 0 (stderr: $(head -c 800 "$GAME_ERR"))"
[ ! -s "$GAME_ERR" ] || fail "stderr: $(head -c 800 "$GAME_ERR")"
assert_chunk_bytes 0 0 10,10 11,10
# shellcheck disable=SC2046  # the chunk's X and Y as two words
assert_chunk_file $(chunk_of_tile 400 400)
no_stray_chunk_names || fail "stray names: $(chunk_names)"
GAME_WRAP=()
log "PASS"
