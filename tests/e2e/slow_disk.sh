#!/usr/bin/env bash
# On a slow disk the window keeps drawing while saves wait: after a second of waiting the
# orange line says how many chunks wait for the disk. A tree planted the moment before Escape
# is on disk when the process ends, and the game exits 0. Every fsync is made 400 ms slower
# by a preloaded library (slow_fsync.c).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_SLOW_FSYNC:-}" ] && [ -f "$QUON_E2E_SLOW_FSYNC" ] ||
    fail "QUON_E2E_SLOW_FSYNC does not name the slow-fsync library"

new_workdir world
GAME_WRAP=(env LD_PRELOAD="$QUON_E2E_SLOW_FSYNC" QUON_SLOW_FSYNC_MS=400)
game_start_ready

# The first step brings in eight chunks and drops one: nine saves, seconds of fsync.
key_tap d
shot="$E2E_ROOT/logs/waiting.png"
waiting_shown() { screenshot "$shot" && region_has "$shot" 480 24 0 48 "$IS_ORANGE"; }
wait_until 10 waiting_shown || fail "no orange line while saves waited for the disk"

key_tap space
key_hold Escape 0.15
game_wait_exit 60
[ "$GAME_STATUS" -eq 0 ] || fail "exit status $GAME_STATUS, not 0 (stderr: $(head -c 500 "$GAME_ERR"))"
chunk_has_tree 0 0 11,10 || fail "the tree planted before Escape is not in 0_0.chunk"
assert_chunk_bytes 0 0 11,10
for y in -1 0 1; do for x in -1 0 1; do assert_chunk_file "$x" "$y"; done; done
no_stray_chunk_names || fail "stray files in the chunks directory: $(chunk_names)"
[ ! -s "$GAME_ERR" ] || fail "the game wrote to stderr: $(head -c 500 "$GAME_ERR")"
GAME_WRAP=()
log "PASS"
