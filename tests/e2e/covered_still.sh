#!/usr/bin/env bash
# The game standing still under an X server without backing store: another window is mapped
# over most of it and removed again, and the game draws the uncovered part anew, although its
# own frames have not changed. The screen afterwards is the screen before, outside the
# frame-rate figure. First, with the game stopped, the same cover leaves its mark: the server
# keeps no copy of the covered picture, so what comes back is the game's drawing. The repaint
# comes within a second of the removal: a game that waited for its next changed frame would
# show the cover until the frame-rate figure next changes, seconds later as a rule.
# Runs under tests/support/with-xvfb-no-backing-store.sh; QUON_X_COVER is tests/support/x_cover.c.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
cover=${QUON_X_COVER:?QUON_X_COVER names the tests\' X client}
[ -x "$cover" ] || fail "$cover is missing"

new_workdir world
game_start_ready

# The screen with the frame-rate figure at (5, 5) blacked out.
masked() { # SHOT OUT
    convert "$1" -fill black -draw "rectangle 0,0 159,24" "$2"
}
differing() { # A B
    compare -metric AE "$1" "$2" null: 2>&1 || true
}
shots="$E2E_ROOT/logs"
# Steady: two screens in a row alike (chunk (0,0) is drawn from the second frame on).
steady() {
    screenshot "$shots/a.png" && masked "$shots/a.png" "$shots/a.m.png"
    sleep 0.3
    screenshot "$shots/b.png" && masked "$shots/b.png" "$shots/b.m.png"
    [ "$(differing "$shots/a.m.png" "$shots/b.m.png")" = 0 ]
}
wait_until 20 steady || fail "the standing game's screen does not settle"
cp "$shots/b.m.png" "$shots/before.png"
same_as_before() {
    screenshot "$shots/now.png" && masked "$shots/now.png" "$shots/now.m.png"
    [ "$(differing "$shots/now.m.png" "$shots/before.png")" = 0 ]
}

# A window over most of the game's window, for 300 ms once it is drawn; then the time until
# the game's picture is back at its centre, waited for up to WAIT_MS.
cover_most() { # [WAIT_MS]
    "$cover" cover 60 40 1160 640 300 "${1:-10000}" >"$shots/cover.out" || fail "x_cover failed"
}

kill -STOP "$GAME_PID"
cover_most 0
screenshot "$shots/stopped.png" && masked "$shots/stopped.png" "$shots/stopped.m.png"
lost=$(differing "$shots/stopped.m.png" "$shots/before.png")
kill -CONT "$GAME_PID"
[ "$lost" != 0 ] || fail "the covered picture came back without the game: the server keeps a copy"
log "with the game stopped, $lost pixels stay spoiled by the cover"
wait_until 10 same_as_before || fail "the game did not draw its picture again after it went on"

# Now with the game running and standing still.
for round in 1 2 3; do
    cover_most
    repaint=$(sed -n 's/^repainted //p' "$shots/cover.out")
    [ -n "$repaint" ] || fail "round $round: the covered area was not drawn again within 10 s"
    [ "$repaint" -le 1000 ] || fail "round $round: the covered area was drawn again only after $repaint ms"
    wait_until 10 same_as_before ||
        fail "round $round: $(differing "$shots/now.m.png" "$shots/before.png") pixels differ after the cover went"
    log "round $round: drawn again $repaint ms after the cover went; the screen is as before"
done
game_quit
log "PASS"
