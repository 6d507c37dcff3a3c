#!/usr/bin/env bash
# A game whose display goes away still reports what it could not save. The display library
# ends the process (status 1) when the X server dies, when the game's connection is killed
# (xdotool windowkill) and on a fatal X error (the window destroyed under the game gives
# BadDrawable); each time, with saves failing under a file-size limit, the planted tree is
# named as lost and every file of the world stays byte for byte. With saves working, the
# tree is on disk and nothing is named.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# The X server this test kills is one of its own, started here.
TEST_DISPLAY=$DISPLAY
XVFB_PID=""
own_display_start() {
    local number="$E2E_ROOT/logs/xvfb.display"
    : >"$number"
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$number" \
        2>"$E2E_ROOT/logs/xvfb.stderr" &
    XVFB_PID=$!
    wait_until 30 grep -q '^[0-9]' "$number" || fail "Xvfb gave no display number: $(cat "$E2E_ROOT/logs/xvfb.stderr")"
    DISPLAY=":$(head -n1 "$number")"
    export DISPLAY
    log "own X server on $DISPLAY"
}
own_display_end() {
    local rc=$?
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
    export DISPLAY=$TEST_DISPLAY
    return "$rc"
}
trap 'own_display_end; e2e_cleanup' EXIT

shot="$E2E_ROOT/logs/planted.png"
tree_drawn() { screenshot "$shot" && tile_has "$shot" 0 0 "$IS_TREE"; }

# Plants a tree one step right and, once it is drawn, takes the display away by HOW.
plant_and_lose_display() { # HOW
    if [ "$1" = server ]; then own_display_start; fi
    game_start_ready
    key_tap d
    sleep 0.4
    key_tap space
    wait_until 10 tree_drawn || fail "no tree drawn on the player's tile after Space"
    case "$1" in
    server) own_display_end ;;
    windowkill) xdotool windowkill "$GAME_WID" ;;
    windowclose) xdotool windowclose "$GAME_WID" ;;
    esac
    game_wait_exit 30
    [ "$GAME_STATUS" -ne 0 ] || fail "exit status 0 after the display went ($1)"
}

premade_world world
f=$(chunk_file 0 0)
before=$(tree_snapshot data)

# 16 KiB: a chunk file is 23568 bytes.
# shellcheck disable=SC2016  # expanded by the inner shell
GAME_WRAP=(bash -c 'ulimit -f 16 && exec "$@"' limited)
for how in server windowkill windowclose; do
    log "display lost by $how while saves fail"
    plant_and_lose_display "$how"
    assert_quit_line "$how" "$f" "File too large"
    assert_same_tree "the world changed under the file-size limit" "$before" "$(tree_snapshot data)"
done

log "display lost while saves work"
GAME_WRAP=()
plant_and_lose_display server
if grep -q '^Unsaved changes lost at quit: ' "$GAME_ERR"; then fail "a quit line with every save working: $(head -c 800 "$GAME_ERR")"; fi
assert_chunk_bytes 0 0 11,10
no_stray_chunk_names || fail "stray names: $(chunk_names)"
log "PASS"
