#!/usr/bin/env bash
# Taps shorter than a frame are not lost: 20 taps of D held 1 ms, 300 ms apart, each followed
# by a 1 ms tap of Space, walk 20 tiles right and plant a tree on each, in a row.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

new_workdir world
game_start_ready

# One xdotool process for the whole sequence, so each key is down for its 1 ms only.
taps=()
for _ in $(seq 20); do
    taps+=(keydown d sleep 0.001 keyup d sleep 0.15 keydown space sleep 0.001 keyup space sleep 0.15)
done
xdotool "${taps[@]}"
sleep 0.5
game_quit

# The walk from (10,10) ends on (30,10), within chunk (0, 0).
planted=()
for x in $(seq 11 30); do planted+=("$x,10"); done
assert_chunk_bytes 0 0 "${planted[@]}"
log "PASS"
