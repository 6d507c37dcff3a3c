#!/usr/bin/env bash
# Started with stderr or stdout closed (`quon-game 2>&-`, as some launchers do), the game
# loses only what would have gone there: no file or connection it opens takes the place of
# the closed descriptor. With stderr closed, a save that fails shows the orange line and heals
# once the disk does, and Escape ends the game with the tree on disk. With stdout closed on a
# first run, the world is made and played as ever, and Escape ends the game with the tree on
# disk.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -n "${QUON_E2E_DISK_FAULTS:-}" ] && [ -f "$QUON_E2E_DISK_FAULTS" ] ||
    fail "QUON_E2E_DISK_FAULTS does not name the disk-faults library"

shot="$E2E_ROOT/logs/shot.png"
orange_shown() { screenshot "$shot" && region_has "$shot" 480 24 0 48 "$IS_ORANGE"; }
orange_gone() { screenshot "$shot" && ! region_has "$shot" 480 24 0 48 "$IS_ORANGE"; }
# The wrapper closes the descriptor and execs the game; its own stderr stays GAME_ERR.
# shellcheck disable=SC2016  # expanded by the inner shell
closed() { echo "exec \"\$@\" $1>&-"; }

log "stderr closed, saves failing then healing"
premade_world world
faulty="$E2E_ROOT/disk-faulty"
touch "$faulty"
GAME_WRAP=(env LD_PRELOAD="$QUON_E2E_DISK_FAULTS" QUON_FAULT_CALLS=fsync QUON_FAULT_FILES=chunk
    QUON_FAULT_ERRNO=EIO QUON_FAULT_WHILE="$faulty" bash -c "$(closed 2)" closed)
game_start_ready
step_and_plant
# The save's message goes nowhere; the orange line says the tree is not on disk.
wait_until 20 orange_shown || fail "no orange line after a save failed with stderr closed"
chunk_has_tree 0 0 11,10 && fail "the tree reached 0_0.chunk while every fsync failed"
rm "$faulty"
# The retry, about a second later, lands.
wait_until 20 chunk_has_tree 0 0 11,10 ||
    fail "the failed save of 0_0.chunk never healed once the disk did (the game is $(game_alive && echo alive || echo gone))"
wait_until 10 orange_gone || fail "the orange line stayed after the save healed"
game_quit
[ ! -s "$GAME_ERR" ] || fail "the wrapper printed: $(head -c 500 "$GAME_ERR")"
assert_chunk_bytes 0 0 11,10
no_stray_chunk_names || fail "stray names: $(chunk_names)"

log "stdout closed on a first run"
new_workdir fresh
GAME_WRAP=(bash -c "$(closed 1)" closed)
game_start_ready
step_and_plant_saved
sleep 0.3
game_quit
[ ! -s "$GAME_OUT" ] || fail "stdout of the wrapper got: $(head -c 500 "$GAME_OUT")"
[ ! -s "$GAME_ERR" ] || fail "stderr: $(head -c 500 "$GAME_ERR")"
assert_chunk_bytes 0 0 11,10
no_stray_chunk_names || fail "stray names: $(chunk_names)"
log "PASS"
