#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the game as Escape does. While saves fail under a file-size
# limit, the tree just planted is named as lost at quit and the status is 1, and every file
# of the world stays byte for byte; while saves work, the status is 0 and the tree is on
# disk. The signal is sent as soon as the tree is drawn, without waiting for its save.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# A shell starts background commands with SIGINT ignored, and a signal ignored at start stays
# ignored in the game (as under nohup); env gives the game the three at their defaults.
RESET=(env "--default-signal=TERM,INT,HUP")
# 16 KiB: a chunk file is 23568 bytes.
# shellcheck disable=SC2016  # expanded by the inner shell
LIMITED=(bash -c 'ulimit -f 16 && exec "$@"' limited)

shot="$E2E_ROOT/logs/planted.png"
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }

# Takes one step with KEY (none when "-"), plants, and sends SIG once the tree is drawn.
plant_and_signal() { # KEY SIG
    game_start_ready
    if [ "$1" != - ]; then
        key_tap "$1"
        sleep 0.4
    fi
    key_tap space
    wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"
    kill -s "$2" "$GAME_PID"
    game_wait_exit 30
}

premade_world world
f=$(chunk_file 0 0)
before=$(tree_snapshot data)

for sig in TERM INT HUP; do
    log "SIG$sig while saves fail"
    GAME_WRAP=("${RESET[@]}" "${LIMITED[@]}")
    plant_and_signal d "$sig"
    [ "$GAME_STATUS" -eq 1 ] ||
        fail "exit status $GAME_STATUS after SIG$sig with a tree unsaved, not 1 (stderr: $(head -c 800 "$GAME_ERR"))"
    assert_quit_line "after SIG$sig" "$f" "File too large"
    assert_same_tree "the world changed under the file-size limit" "$before" "$(tree_snapshot data)"
done

# Saves working: each signal ends a run that planted one more tree, all of them kept.
trees=()
for run in "TERM - 10,10" "INT d 11,10" "HUP s 10,11"; do
    read -r sig key tree <<<"$run"
    log "SIG$sig while saves work"
    GAME_WRAP=("${RESET[@]}")
    plant_and_signal "$key" "$sig"
    [ "$GAME_STATUS" -eq 0 ] ||
        fail "exit status $GAME_STATUS after SIG$sig with every save working, not 0 (stderr: $(head -c 800 "$GAME_ERR"))"
    [ ! -s "$GAME_ERR" ] || fail "stderr after SIG$sig: $(head -c 800 "$GAME_ERR")"
    trees+=("$tree")
    assert_chunk_bytes 0 0 "${trees[@]}"
    no_stray_chunk_names || fail "stray names after SIG$sig: $(chunk_names)"
done
log "PASS"
