#!/usr/bin/env bash
# Space plants once per press: holding it, through the keyboard's auto-repeat and across a
# step, plants only on the tile where it went down; the next tree needs a new press.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

trees() { chunk_trees "$(chunk_file 0 0)" | tr '\n' ' '; }

new_workdir world
game_start_ready
xdotool keydown space
wait_until 10 chunk_has_tree 0 0 10,10 || { xdotool keyup space; fail "Space planted nothing at (10,10)"; }
key_tap d
sleep 1.5 # past the auto-repeat delay
xdotool keyup space
sleep 0.3
[ "$(trees)" = "10,10 16,16 " ] || fail "one held press planted at: $(trees)"

# A new press plants on the tile the player stepped onto.
key_tap space
wait_until 10 chunk_has_tree 0 0 11,10 || fail "the second press planted nothing; trees: $(trees)"
sleep 0.3
game_quit
[ "$(trees)" = "10,10 11,10 16,16 " ] || fail "trees after two presses: $(trees)"
log "PASS"
