#!/usr/bin/env bash
# The lock is on the chunks directory. When the game cannot open that directory (mode 0300,
# and the game runs without the capabilities that let root read anyway), it refuses at
# start: status 1, one line with the reason, and nothing below data/ changes. A world
# directory of mode 0300 around a normal chunks directory is no obstacle: the game plays and
# saves a planted tree, and exits 0.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world world
chunks=$(chunk_dir)
chmod 0300 "$chunks"
if [ "$(id -u)" -eq 0 ]; then
    GAME_WRAP=(setpriv "--inh-caps=-dac_override,-dac_read_search"
        "--bounding-set=-dac_override,-dac_read_search" --)
fi
# The same wrapper must really be kept out of the directory, while it can still enter it.
if "${GAME_WRAP[@]}" ls "$chunks" >/dev/null 2>&1; then
    skip "cannot make $chunks unreadable here: $(id)"
fi
"${GAME_WRAP[@]}" test -x "$chunks" || fail "the wrapper cannot enter $chunks"

bytes_before=$(tree_snapshot data)
stamps_before=$(tree_stamps data)
wait_stamps_behind data

err="$E2E_ROOT/logs/refused.stderr"
status=0
timeout 30 "${GAME_WRAP[@]}" "$E2E_GAME" >"$E2E_ROOT/logs/refused.stdout" 2>"$err" || status=$?
[ "$status" -eq 1 ] || fail "the game exited with status $status, not 1 (stderr: $(head -c 500 "$err"))"
REFUSED="Cannot lock world data/worlds/test_world: Permission denied"
[ "$(cat "$err")" = "$REFUSED" ] || fail "stderr is not the one line '$REFUSED': $(head -c 1000 "$err")"
assert_same_tree "the refused game changed bytes below data/" "$bytes_before" "$(tree_snapshot data)"
assert_same_tree "the refused game touched files below data/" "$stamps_before" "$(tree_stamps data)"

# The world directory closed to reading, the chunks directory open.
chmod 0755 "$chunks"
chmod 0300 data/worlds/test_world
if "${GAME_WRAP[@]}" ls data/worlds/test_world >/dev/null 2>&1; then
    skip "cannot make the world directory unreadable here: $(id)"
fi
game_start_ready
step_and_plant_saved
sleep 0.3
game_quit
[ ! -s "$GAME_ERR" ] || fail "the game printed: $(head -c 500 "$GAME_ERR")"
assert_chunk_bytes 0 0 11,10
[ "$(stat -c %a data/worlds/test_world)" = 300 ] || fail "the world directory's mode changed"
no_stray_chunk_names || fail "stray names in the chunks directory: $(chunk_names)"
log "PASS"
