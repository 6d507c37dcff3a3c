#!/usr/bin/env bash
# A stderr nobody reads (a full pipe, as `quon-game 2>&1 | less` with the pager stopped) never
# holds up the game: with saves failing under a file-size limit and a line to say for each,
# planting and walking for seconds keeps drawing with no gap between frames over a quarter second, and
# Escape ends the game within 2 s, status 1. The pipe is filled before the game starts.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

premade_world world
fifo="$E2E_ROOT/stderr.fifo"
mkfifo "$fifo"
# Opens the read end and never reads.
# shellcheck disable=SC2217  # sleep only holds the pipe open
sleep 100000 <"$fifo" &
READER_PID=$!
trap 'kill "$READER_PID" 2>/dev/null || true; e2e_cleanup' EXIT

frames="$E2E_ROOT/logs/frames"
# 16 KiB: a chunk file is 23568 bytes. cat fills the pipe, then blocks until timeout ends it.
# shellcheck disable=SC2016  # expanded by the inner shell
STALLED='ulimit -f 16 && exec 2>"$0" && { timeout 1 cat /dev/zero >&2 || true; } && exec "$@"'
GAME_WRAP=(env RLCOMPAT_FRAME_LOG="$frames" bash -c "$STALLED" "$fifo")
game_start_ready
ready=$(frame_log_lines "$frames")
# A tree whose save fails, then far enough right to bring in new chunks, each failing too.
key_tap space
key_hold d 5
key_hold s 2
gap=$(frame_log_max_gap "$frames" "$ready")
log "longest gap between frames while walking: $gap s"
awk -v g="$gap" 'BEGIN { exit !(g < 0.25) }' || fail "a gap of $gap s between frames while stderr was stuck"
walked=$(($(frame_log_lines "$frames") - ready))
[ "$walked" -ge 200 ] || fail "only $walked frames in 7 s of walking"
xdotool key Escape
game_wait_exit_within 2
log "ended $GAME_EXIT_SECONDS s after Escape"
[ "$GAME_STATUS" -eq 1 ] || fail "exit status $GAME_STATUS with saves failing, not 1"
log "PASS"
