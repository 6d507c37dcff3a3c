#!/usr/bin/env bash
# When saves fail, an orange line under the status line says so; while they work, nothing
# is drawn there. Saves are made to fail by a file-size limit below one chunk file, on a
# world made beforehand, so that loading its chunks writes nothing new.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# The box of the line: below the status line (y 25..45), from the left edge.
LINE_W=480
LINE_H=24
LINE_X=0
LINE_Y=48
line_shows() { region_has "$1" "$LINE_W" "$LINE_H" "$LINE_X" "$LINE_Y" "$2"; }

new_workdir world
game_start_ready
sleep 0.5
game_quit
assert_chunk_bytes 0 0
cp "$(chunk_file 0 0)" "$E2E_ROOT/0_0.before"

# Saves working: planting at (10, 10) draws nothing below the status line.
game_start_ready
key_tap space
wait_until 10 chunk_has_tree 0 0 10,10 || fail "Space saved no tree to 0_0.chunk"
sleep 0.3
screenshot "$E2E_ROOT/logs/saved.png"
status_red_shown "$E2E_ROOT/logs/saved.png" || fail "no status line"
if line_shows "$E2E_ROOT/logs/saved.png" "$IS_ORANGISH"; then
    fail "an orange line is shown although every save worked"
fi
game_quit
assert_chunk_bytes 0 0 10,10
cp "$(chunk_file 0 0)" "$E2E_ROOT/0_0.planted"

# Saves failing: a limit of 16 KiB, below the 23568 bytes of a chunk file.
# shellcheck disable=SC2016  # expanded by the inner shell
GAME_WRAP=(bash -c 'ulimit -f 16 && exec "$@"' limited)
game_start_ready
step_and_plant
shot="$E2E_ROOT/logs/unsaved.png"
shown() { screenshot "$shot" && line_shows "$shot" "$IS_ORANGE"; }
wait_until 10 shown || fail "no orange line below the status line after a failed save"
grep -q "^Cannot save chunk file data/worlds/test_world/chunks/0_0.chunk: File too large; keeping the chunk in memory\$" "$GAME_ERR" ||
    fail "no line about the failed save on stderr"
cmp -s "$(chunk_file 0 0)" "$E2E_ROOT/0_0.planted" || fail "0_0.chunk changed although saves fail"

# The tree planted at (11, 10) is lost at quit, and the game says so with status 1.
key_hold Escape 0.15
game_wait_exit 30
[ "$GAME_STATUS" -eq 1 ] || fail "exit status $GAME_STATUS after losing a change, not 1"
grep -q "^Unsaved changes lost at quit: data/worlds/test_world/chunks/0_0.chunk (File too large)" "$GAME_ERR" ||
    fail "no line about the lost change at quit"
GAME_WRAP=()
log "PASS"
