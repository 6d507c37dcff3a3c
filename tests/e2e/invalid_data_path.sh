#!/usr/bin/env bash
# When the world's directory cannot be made, saving the world at start-up stops the game
# with a message and a non-zero status. The window opens before that, so this needs a display.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Each case: a name and the commands that spoil the working directory.
cases=(
    "world-is-file|mkdir -p data/worlds && echo not a directory >data/worlds/test_world"
    "worlds-is-file|mkdir -p data && echo not a directory >data/worlds"
    "data-is-file|echo not a directory >data"
    "world-dangling-link|mkdir -p data/worlds && ln -s ../../nowhere data/worlds/test_world"
)
for c in "${cases[@]}"; do
    name=${c%%|*}
    new_workdir "$name"
    eval "${c#*|}"
    before=$(find . -path ./assets -prune -o -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N)
    game_start
    game_wait_exit 60
    [ "$GAME_STATUS" -ne 0 ] || fail "$name: exit status 0"
    # Earlier lines may tell of chunk saves that failed; the fatal message comes last.
    [ "$(tail -n1 "$GAME_ERR")" = "World has invalid data_path" ] ||
        fail "$name: stderr was '$(cat "$GAME_ERR")'"
    [ "$(cat "$GAME_OUT")" = "Data dir: data/worlds/test_world does not exist" ] ||
        fail "$name: stdout was '$(cat "$GAME_OUT")'"
    after=$(find . -path ./assets -prune -o -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N)
    [ "$before" = "$after" ] || fail "$name: the working directory changed:
$(diff <(echo "$before") <(echo "$after"))"
    log "$name: status $GAME_STATUS"
done
log "PASS"
