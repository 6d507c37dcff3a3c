#!/usr/bin/env bash
# The world directory replaced while a game runs (moved away, a copy put in its place): the
# game saves nothing more, neither into the copy nor into the directory it locked. A planted
# tree shows the orange line and is named at quit with status 1. A second game on the copy
# takes the copy's lock, plays and saves; the first game's tree never reaches any file.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world world
assert_chunk_bytes 0 0
wait_stamps_behind data
# shellcheck disable=SC2046  # the chunk's X and Y as two words
startup_stamp=$(chunk_stamp $(chunk_of_tile 400 400))

# Every batch of saves first makes sure that the world's chunks directory is still the one
# the game locked, by a stat of its path, and ends with an fsync of the directory when it
# renamed a file: the trace counts the batches and shows when they are over.
trace_next_game '%%stat,fsync'
game_start_ready
GAME_WRAP=()
first_pid=$GAME_PID
first_err=$GAME_ERR
first_wid=$GAME_WID
# Ended with the test whatever happens, once the second game has taken GAME_PID.
trap 'rc=$?; GAME_PID=$first_pid game_kill; (exit "$rc"); e2e_cleanup' EXIT
# Start-up saves the start-up tree's chunk again, a new file renamed over the old one, and the
# writer then has nothing more to do until the player acts.
# shellcheck disable=SC2046  # the chunk's X and Y as two words
startup_saved() { chunk_rewritten $(chunk_of_tile 400 400) "$startup_stamp" && writer_synced; }
wait_until 10 startup_saved ||
    fail "start-up did not save $(chunk_file_of_tile 400 400) again: $(tree_stamps data)"
mv data/worlds/test_world data/worlds/old
cp -a data/worlds/old data/worlds/test_world
bytes_before=$(tree_snapshot data)
stamps_before=$(tree_stamps data)
wait_stamps_behind data

DIR_LOOK=$(batch_pattern)
looks=$(trace_count "$DIR_LOOK")
step_and_plant
shot="$E2E_ROOT/logs/unsaved.png"
orange_shown() { screenshot "$shot" && region_has "$shot" 480 24 0 48 "$IS_ORANGE"; }
wait_until 10 orange_shown || fail "no orange line below the status line after the world was replaced"
# Each batch is refused after its look at the directory. The planting and the frames right
# after it make two batches at most; four mean that the save was retried twice, a second apart.
wait_until 10 trace_has $((looks + 4)) "$DIR_LOOK" ||
    fail "the first game did not retry the save twice: $looks looks at the chunks directory before the planting, $(trace_count "$DIR_LOOK") now"
log "looks at the chunks directory: $looks before the planting, $(trace_count "$DIR_LOOK") now"
assert_same_tree "the first game changed bytes below data/" "$bytes_before" "$(tree_snapshot data)"
assert_same_tree "the first game touched files below data/" "$stamps_before" "$(tree_stamps data)"

# A second game on the copy: it is another directory, so its lock is free.
game_start
OTHER_WID=$first_wid
game_wait_window
own_frame() { import -window "$GAME_WID" "$E2E_ROOT/logs/second.png" 2>/dev/null && status_red_shown "$E2E_ROOT/logs/second.png"; }
wait_until 60 own_frame || fail "the second game drew no frame"
key_tap space
wait_until 10 chunk_has_tree 0 0 10,10 || fail "the second game saved no tree into the copy"
sleep 0.3
game_quit
[ ! -s "$GAME_ERR" ] || fail "the second game printed: $(head -c 500 "$GAME_ERR")"
assert_chunk_bytes 0 0 10,10
copy_after_second=$(tree_stamps data/worlds/test_world)

# The first game quits: its tree is lost, and it wrote nowhere.
GAME_PID=$first_pid
GAME_ERR=$first_err
OTHER_WID=""
game_wait_window # its window is on top again
game_quit_status 1
WHY="the world's chunks directory was moved or replaced"
assert_stderr_once "Cannot save chunk file $(chunk_file 0 0): $WHY; keeping the chunk in memory"
grep -qxE "Unsaved changes lost at quit: (.*, )?data/worlds/test_world/chunks/0_0\.chunk \($WHY\)(, .*)?" "$GAME_ERR" ||
    fail "no quit line naming 0_0.chunk ($WHY) (stderr: $(head -c 800 "$GAME_ERR"))"
assert_chunk_bytes 0 0 10,10
assert_same_tree "the first game touched the copy at quit" "$copy_after_second" \
    "$(tree_stamps data/worlds/test_world)"
assert_same_tree "the first game touched the world it locked" \
    "$(grep "^data/worlds/old" <<<"$stamps_before")" "$(tree_stamps data/worlds/old)"
log "PASS"
