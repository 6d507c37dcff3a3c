#!/usr/bin/env bash
# A whole 0_0.chunk that the game cannot open (mode 000, and the game runs without the
# capabilities that let root read anyway) is never moved, renamed or written: it stays byte
# for byte, nothing is set aside, one line names it, and the game plays on from a chunk in
# memory. A tree planted in that chunk cannot be saved and is named at quit (status 1).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world world
# A tree at (11,10) of 0_0.chunk, so that the file differs from what the generator makes.
game_start_ready
step_and_plant_saved
sleep 0.3
game_quit
assert_chunk_bytes 0 0 11,10

f=$(chunk_file 0 0)
cp -a "$f" "$E2E_ROOT/0_0.chunk.before"
chmod 000 "$f"
if [ "$(id -u)" -eq 0 ]; then
    GAME_WRAP=(setpriv "--inh-caps=-dac_override,-dac_read_search"
        "--bounding-set=-dac_override,-dac_read_search" --)
fi
# The same wrapper must really be kept out, while the rest of the world stays readable.
if "${GAME_WRAP[@]}" head -c 1 "$f" >/dev/null 2>&1; then
    skip "cannot make $f unreadable here: $(id)"
fi
"${GAME_WRAP[@]}" head -c 1 "$(chunk_file 1 0)" >/dev/null || fail "the wrapper cannot read 1_0.chunk"

READ_LINE="Cannot read chunk file $f: Permission denied; playing the chunk without saving it"
before=$(tree_stamps data)
sleep 1.1

# Play on: walk left into chunk (-1,0), whose far column -2 is created, and plant there.
game_start_ready
wait_until 10 stderr_has "$READ_LINE" || fail "no line '$READ_LINE' (stderr: $(head -c 800 "$GAME_ERR"))"
walk_until_chunk_file a -2 0
sleep 0.4
key_tap space
wait_until 10 chunk_has_planted_tree -1 0 || fail "the tree planted in chunk (-1,0) never reached its file"
sleep 0.3
game_quit
assert_stderr_once "$READ_LINE"

# Nothing in 0_0.chunk's place changed, and nothing was set aside or left behind.
cmp "$E2E_ROOT/0_0.chunk.before" "$f" || fail "$f changed"
after=$(tree_stamps data)
assert_same_tree "0_0.chunk was touched" "$(echo "$before" | grep '/0_0\.chunk ')" \
    "$(echo "$after" | grep '/0_0\.chunk ')"
no_stray_chunk_names || fail "stray names in the chunks directory: $(chunk_names)"

# A tree planted in the unreadable chunk lives in memory only, and quitting says so.
game_start_ready
wait_until 10 stderr_has "$READ_LINE" || fail "no line '$READ_LINE' in the second run"
key_tap space
sleep 1.5 # long enough for a retry or two
game_quit_status 1
grep -qxE "Unsaved changes lost at quit: ${f//./\\.} \([^)]+\)" "$GAME_ERR" ||
    fail "no quit line naming only $f (stderr: $(head -c 800 "$GAME_ERR"))"
cmp "$E2E_ROOT/0_0.chunk.before" "$f" || fail "$f changed in the second run"
assert_same_tree "0_0.chunk was touched in the second run" "$(echo "$before" | grep '/0_0\.chunk ')" \
    "$(tree_stamps data | grep '/0_0\.chunk ')"
no_stray_chunk_names || fail "stray names in the chunks directory: $(chunk_names)"
[ "$(stat -c %a "$f")" = 0 ] || fail "$f has mode $(stat -c %a "$f") now"
log "PASS"
