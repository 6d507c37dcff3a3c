# shellcheck shell=bash disable=SC2016,SC2034  # awk conditions in single quotes; names used by the tests
# Helpers for the end-to-end tests. Each test script is run under its own X server
# (tests/support/with-xvfb.sh) as: bash TEST.sh GAME_BINARY SOURCE_DIR
# and sources this file. Every run of the game gets a fresh working directory below one
# temporary directory that is removed at exit (kept when QUON_E2E_KEEP=1).
set -euo pipefail

WINDOW_NAME="Quon game"
# The chunk's edge in tiles, read from the game's own header, and what follows from it: a
# chunk file's size and the local x and y of the tree the generator puts at its centre.
CHUNK_SIZE=$(sed -n 's/^constexpr int CHUNK_SIZE = \([0-9]*\);.*/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../../game/world/chunk.h")
[ -n "$CHUNK_SIZE" ] || { echo "lib.sh: no CHUNK_SIZE in game/world/chunk.h" >&2; exit 1; }
CHUNK_BYTES=$((16 + 23 * CHUNK_SIZE * CHUNK_SIZE))
GENERATED_TREE=$((CHUNK_SIZE / 2))
# The planted tree as stored in a chunk file: atlas (0,1), tint 11 57 1E FF, WALL, flags set.
TREE_RECORD=0000000000000000010000000000000011571eff010101
# The ground every fresh chunk is filled with: atlas (1,2), tint 1E 1E 00 FF, FOLIAGE.
GROUND_RECORD=010000000000000002000000000000001e1e00ff020000

# Screen geometry at zoom 3: the player's tile is the 48x48 square at the window's centre.
CENTRE_X=616
CENTRE_Y=336
TILE_PX=48

E2E_GAME=""
E2E_SRC=""
E2E_ROOT=""
GAME_PID=""
KEEPER_PID=""
GAME_WID=""
# When game_wait_window found the window (now_seconds), before focusing it.
GAME_WINDOW_AT=""
GAME_OUT=""
GAME_ERR=""
# The window of another game running beside this one, which game_wait_window passes over.
OTHER_WID=""
RUN_NO=0
# A command the game is started under (strace, setpriv, a shell setting limits); empty: none.
GAME_WRAP=()
# Mount points made by the test, unmounted before the work dir is removed.
E2E_MOUNTS=()

log() { printf '[%s] %s\n' "$(date +%T.%N | cut -c1-12)" "$*" >&2; }

fail() {
    log "FAIL: $*"
    exit 1
}

e2e_init() {
    [ $# -ge 2 ] || fail "usage: $0 GAME_BINARY SOURCE_DIR"
    E2E_GAME=$(realpath "$1")
    E2E_SRC=$(realpath "$2")
    [ -x "$E2E_GAME" ] || fail "game binary $E2E_GAME is missing"
    [ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run the test through tests/support/with-xvfb.sh"
    local tool
    for tool in xdotool import convert od timeout; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh test)"
    done
    E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quon-e2e.XXXXXX")
    trap e2e_cleanup EXIT
    log "work dir $E2E_ROOT, display $DISPLAY"
    hold_display
}

# An X server resets when its last client leaves, and refuses connections while it does.
# One idle client that stays connected for the whole test keeps it from resetting between
# runs of the game. It prints the screen size once connected, then sleeps.
hold_display() {
    local out="$E2E_ROOT/keeper.out" deadline=$((SECONDS + 30))
    while :; do
        : >"$out"
        xdotool getdisplaygeometry sleep 100000 >"$out" 2>&1 &
        KEEPER_PID=$!
        while kill -0 "$KEEPER_PID" 2>/dev/null && ! grep -q '^[0-9]' "$out"; do sleep 0.05; done
        grep -q '^[0-9]' "$out" && kill -0 "$KEEPER_PID" 2>/dev/null && return 0
        wait "$KEEPER_PID" 2>/dev/null || true
        [ $SECONDS -lt $deadline ] || fail "display $DISPLAY does not answer: $(cat "$out")"
        sleep 0.2
    done
}

e2e_cleanup() {
    local rc=$?
    game_kill
    if [ -n "$KEEPER_PID" ]; then kill "$KEEPER_PID" 2>/dev/null || true; fi
    local m
    for m in "${E2E_MOUNTS[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
    if [ "$rc" -ne 0 ]; then
        # Keep the evidence of a failure: the working directories, logs and screenshots.
        show_logs
        log "kept $E2E_ROOT"
    elif [ "${QUON_E2E_KEEP:-0}" = 1 ]; then
        log "kept $E2E_ROOT"
    else
        rm -rf "$E2E_ROOT"
    fi
    exit "$rc"
}

show_logs() {
    local f
    for f in "$E2E_ROOT"/logs/*.std*; do
        [ -s "$f" ] || continue
        log "--- $f"
        head -c 4000 "$f" >&2
    done
}

# Makes a fresh working directory NAME with assets/tiles.png (unless "no-assets") and
# enters it.
new_workdir() {
    local name=$1 assets=${2:-assets}
    mkdir -p "$E2E_ROOT/$name" "$E2E_ROOT/logs"
    cd "$E2E_ROOT/$name"
    if [ "$assets" = assets ]; then
        mkdir assets
        cp "$E2E_SRC/assets/tiles.png" assets/
    fi
}

chunk_dir() { echo data/worlds/test_world/chunks; }

# Starts the game in the current directory; its stdout and stderr go to GAME_OUT and GAME_ERR.
game_start() {
    RUN_NO=$((RUN_NO + 1))
    GAME_OUT="$E2E_ROOT/logs/run$RUN_NO.stdout"
    GAME_ERR="$E2E_ROOT/logs/run$RUN_NO.stderr"
    log "run $RUN_NO in $PWD"
    "${GAME_WRAP[@]}" "$E2E_GAME" >"$GAME_OUT" 2>"$GAME_ERR" &
    GAME_PID=$!
    GAME_WID=""
}

game_alive() { [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2>/dev/null; }

# GAME_PID and every process below it, one a line. A wrapper that execs the game is the game.
game_tree() {
    local pid=$1 child
    echo "$pid"
    for child in $(pgrep -P "$pid" 2>/dev/null || true); do game_tree "$child"; done
}

# Ends the game itself, then the wrapper it runs under: a wrapper may block the signals it
# is sent (strace -o FILE does) and wait for the game for ever. TERM first, which takes the
# game's quit path; KILL for whatever is left after a few seconds.
game_kill() {
    if game_alive; then
        local pid game=() others=()
        for pid in $(game_tree "$GAME_PID"); do
            if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$E2E_GAME" ]; then
                game+=("$pid")
            else
                others+=("$pid")
            fi
        done
        if [ ${#game[@]} -gt 0 ]; then
            kill "${game[@]}" 2>/dev/null || true
            wait_until 5 pids_gone "${game[@]}" || log "the game (pid ${game[*]}) outlived SIGTERM by 5 s"
        fi
        kill "${others[@]}" 2>/dev/null || true
        wait_until 2 pids_gone "${game[@]}" "${others[@]}" ||
            kill -KILL "${game[@]}" "${others[@]}" 2>/dev/null || true
        wait "$GAME_PID" 2>/dev/null || true
    fi
    GAME_PID=""
}

# True when none of the processes is left (zombies included: their parent reaps them).
pids_gone() {
    local pid
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && return 1; done
    return 0
}

# Waits for the game's window and focuses it, passing over OTHER_WID (another game's).
game_wait_window() {
    local deadline=$((SECONDS + 60))
    while :; do
        game_alive || { game_wait_exit 1; fail "the game exited before its window appeared, status $GAME_STATUS"; }
        GAME_WID=$(xdotool search --onlyvisible --name "^$WINDOW_NAME\$" 2>/dev/null |
            grep -vxF "${OTHER_WID:-none}" | head -n1 || true)
        [ -n "$GAME_WID" ] && GAME_WINDOW_AT=$(now_seconds) && break
        [ $SECONDS -lt $deadline ] || fail "no window named '$WINDOW_NAME' within 60 s"
        sleep 0.1
    done
    # Without a window manager the input focus is set directly; the pointer is put inside
    # too, so pointer-root focus would send the keys to the window as well.
    xdotool mousemove --window "$GAME_WID" 640 360 >/dev/null 2>&1 || true
    timeout 10 xdotool windowfocus --sync "$GAME_WID" >/dev/null 2>&1 ||
        xdotool windowfocus "$GAME_WID" >/dev/null 2>&1 || true
}

# Waits until a frame has been drawn: the red status line is on the screen. From then on
# the frame loop runs and reads the keyboard.
# The line is found by its exact colour, raylib's RED (230,41,55), in the box at (5,25)
# (IS_STATUS_RED and status_red_shown below): the window is black before the first frame,
# and nothing else the game draws has that colour. So a change of the status line's colour
# or place (the DrawText of draw_frame in game/game/game.cpp) makes every test that starts
# the game fail here, "no frame with the red status line"; change IS_STATUS_RED and
# status_red_shown with it.
game_wait_frame() {
    local deadline=$((SECONDS + 60)) shot="$E2E_ROOT/logs/wait.png"
    while :; do
        game_alive || fail "the game exited before drawing a frame"
        if screenshot "$shot" 2>/dev/null && status_red_shown "$shot"; then
            return 0
        fi
        [ $SECONDS -lt $deadline ] || fail "no frame with the red status line within 60 s"
        sleep 0.2
    done
}

# Starts the game and returns once its frame loop is running.
game_start_ready() {
    game_start
    game_wait_window
    game_wait_frame
}

key_hold() { # KEY SECONDS
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
}

# One press long enough to span a few frames, so that polling of the key state sees it.
key_tap() { key_hold "$1" 0.08; }

# The opening move of the tests that plant: one step right, from the start tile (10,10) to
# (11,10), a pause for the step and the chunk loading it sets off, then Space plants a tree.
step_and_plant() {
    key_tap d
    sleep 0.4
    key_tap space
}

# The same, then waits until the tree is saved in 0_0.chunk (at most 20 s: a test that
# syncs every save can be slow on a busy machine).
step_and_plant_saved() {
    step_and_plant
    wait_until 20 chunk_has_tree 0 0 11,10 ||
        fail "the tree planted at (11,10) never reached 0_0.chunk; trees there: $(chunk_trees "$(chunk_file 0 0)" 2>/dev/null | tr '\n' ' ')(stderr: $(head -c 800 "$GAME_ERR"))"
}

# Holds KEY until the file of chunk (X, Y) appears (at most 60 s), then lets go.
walk_until_chunk_file() { # KEY X Y
    local crossed=0
    xdotool keydown "$1"
    wait_until 60 test -f "$(chunk_file "$2" "$3")" && crossed=1
    xdotool keyup "$1"
    [ "$crossed" = 1 ] || fail "walking with $1 never brought in chunk ($2,$3): have '$(chunk_names)'"
}

# Waits for the game to end by itself; sets GAME_STATUS.
game_wait_exit() {
    local limit=${1:-30} deadline
    deadline=$((SECONDS + limit))
    while game_alive && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    if game_alive; then fail "the game did not exit within $limit s"; fi
    GAME_STATUS=0
    wait "$GAME_PID" || GAME_STATUS=$?
    GAME_PID=""
}

# Presses Escape and checks that the game ends with status 0.
game_quit() { game_quit_status 0; }

# Presses Escape and checks that the game ends with the status given.
game_quit_status() { # STATUS
    local want=$1
    game_alive || { game_wait_exit 1; fail "the game ended by itself with status $GAME_STATUS"; }
    key_hold Escape 0.15
    game_wait_exit 30
    [ "$GAME_STATUS" -eq "$want" ] ||
        fail "exit status $GAME_STATUS after Escape, not $want (stderr: $(head -c 500 "$GAME_ERR"))"
}

# Polls a shell condition until it holds or TIMEOUT seconds pass.
wait_until() { # TIMEOUT COMMAND...
    local limit=$1 deadline
    shift
    deadline=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# The same to a fraction of a second, counted from START (now_seconds; default now): polls
# every 20 ms; true once the condition holds, false when it has not by START + SECONDS.
# Sets WAITED_SECONDS, from START to the last look.
wait_within() { # SECONDS [--from START] COMMAND...
    local limit=$1 start now
    shift
    start=$(now_seconds)
    if [ "$1" = --from ]; then
        start=$2
        shift 2
    fi
    while :; do
        now=$(now_seconds)
        WAITED_SECONDS=$(awk -v a="$start" -v b="$now" 'BEGIN { printf "%.3f", b - a }')
        "$@" && return 0
        awk -v w="$WAITED_SECONDS" -v l="$limit" 'BEGIN { exit !(w > l) }' && return 1
        sleep 0.02
    done
}

screenshot() { import -window root "$1"; }

# Waits until the file system's clock has passed every time stamp below the DIRs: a file
# made now gets a later modification time than any entry there, so a rewrite from here on
# shows in tree_stamps whatever the stamps' resolution. The probe file is made in E2E_ROOT,
# so each DIR must be on that file system or on one whose stamps are as fine (tmpfs).
wait_stamps_behind() { # DIR...
    local newest
    newest=$(find "$@" -printf '%T@\n' | while read -r t; do stamp_ns "$t"; done | sort -n | tail -1)
    wait_until 10 probe_stamp_after "$newest" ||
        fail "a file made now still gets no later time stamp than $newest ns after 10 s"
}

# Seconds with a fraction (find's %T@, stat's %.9Y) as integer nanoseconds.
stamp_ns() {
    local s=${1%.*} f=${1#*.}000000000
    [ "$1" != "$s" ] || f=000000000
    echo $((10#$s * 1000000000 + 10#${f:0:9}))
}

probe_stamp_after() { # NANOSECONDS
    local probe="$E2E_ROOT/logs/clock.probe"
    mkdir -p "$E2E_ROOT/logs"
    touch "$probe"
    [ "$(stamp_ns "$(stat -c %.9Y "$probe")")" -gt "$1" ]
}

# The next game started runs under strace, outside any GAME_WRAP set before (so a limit the
# wrapper sets is not strace's), which logs the calls named by FILTER (strace's
# -e trace=FILTER) of each thread to a file of its own, GAME_TRACE.PID, a line as each call
# returns, with the file of each descriptor (strace -y). trace_count counts the lines that
# match an extended regular expression. (The seccomp filter stops the game only at the calls
# traced, so it runs at nearly full speed.)
GAME_TRACE=""
trace_next_game() { # FILTER
    command -v strace >/dev/null || fail "strace is not installed (scripts/install-deps.sh test)"
    GAME_TRACE="$E2E_ROOT/logs/trace$((RUN_NO + 1))"
    GAME_WRAP=(strace -ff -y --seccomp-bpf -qq -o "$GAME_TRACE" -e "trace=$1" -- "${GAME_WRAP[@]}")
}

# The trace lines of the look at the chunks directory that begins every batch of saves, to
# make sure it is still the directory the game locked (trace_next_game %%stat). Start-up
# looks at it too.
batch_pattern() {
    echo "^[a-z0-9]*stat[a-z0-9]*\\((AT_FDCWD(<[^>]*>)?, )?\"$(chunk_dir)\", "
}

# The trace lines of an fsync of the chunks directory, which ends every batch that renamed a
# file (trace_next_game fsync; strace -y names the descriptor's file).
dir_fsync_pattern() {
    echo "^fsync\\([0-9]+<[^>]*/$(chunk_dir)>\\)"
}

# True when the writer has ended every batch of saves it began: in the trace of the thread
# that fsyncs the chunks directory, the last look at the directory (batch_pattern) is
# followed by an fsync of it. (Traced with %%stat,fsync.)
writer_synced() {
    local f last
    for f in "$GAME_TRACE".*; do
        grep -qE "$(dir_fsync_pattern)" "$f" || continue
        last=$(grep -E "$(batch_pattern)|$(dir_fsync_pattern)" "$f" | tail -1)
        [[ $last =~ $(dir_fsync_pattern) ]] && return 0
    done
    return 1
}

# The trace lines of the opening of a temporary file for chunk (X, Y), one for every try to
# save it (trace_next_game openat): relative to the chunks directory's descriptor, which
# strace -y names.
save_tries_pattern() { # X Y
    echo "^openat\\([0-9]+<[^>]*/$(chunk_dir)>, \"\\.$1_$2\\.chunk\\.[0-9-]+\\.tmp\", O_WRONLY\\|O_CREAT"
}

trace_count() { # PATTERN
    cat "$GAME_TRACE".* 2>/dev/null | grep -cE -- "$1" || true
}

# True when at least N lines of the trace match PATTERN.
trace_has() { # N PATTERN
    [ "$(trace_count "$2")" -ge "$1" ]
}


# Prints "r g b" for every pixel of the W x H box at (X, Y), row by row.
region_rgb() { # FILE W H X Y
    convert "$1" -crop "$2x$3+$4+$5" +repage -depth 8 rgb:- | od -An -v -tu1 -w3
}

# True when some pixel of the box satisfies an awk condition on $1 (red) $2 (green) $3 (blue).
region_has() { # FILE W H X Y CONDITION
    region_rgb "$1" "$2" "$3" "$4" "$5" | awk "BEGIN { found = 0 } $6 { found = 1 } END { exit !found }"
}

# True when every pixel of the box satisfies the condition.
region_all() { # FILE W H X Y CONDITION
    region_rgb "$1" "$2" "$3" "$4" "$5" | awk "BEGIN { all = 1 } !($6) { all = 0 } END { exit !all }"
}

# A box exactly tile-sized at tile offset (DX, DY) from the player's tile.
tile_has() { # FILE DX DY CONDITION
    region_has "$1" "$TILE_PX" "$TILE_PX" $((CENTRE_X + TILE_PX * $2)) $((CENTRE_Y + TILE_PX * $3)) "$4"
}

# Texel conditions: every sprite texel of the tileset is grey, so a tinted one has the
# tint's proportions. The ground drawn around the tree, (17,30,0), is none of these, and
# transparent texels leave what lies below.
IS_PLAYER='$1 == 0 && $3 > $2 && $2 > 0'        # DARKBLUE (0,82,172)
IS_TREE='$1 > 0 && $2 > $3 && $3 > $1'          # (17,87,30)
IS_GROUND='$1 > 0 && $1 == $2 && $3 == 0'       # (30,30,0)
IS_STATUS_RED='$1 == 230 && $2 == 41 && $3 == 55'
IS_ORANGE='$1 == 255 && $2 == 161 && $3 == 0'
IS_ORANGISH='$1 > 200 && $2 > 100 && $2 < 220 && $3 < 80'
IS_NOT_BLACK='$1 + $2 + $3 > 0'
IS_BLACK='$1 + $2 + $3 == 0'

status_red_shown() { region_has "$1" 120 24 5 25 "$IS_STATUS_RED"; }

chunk_file() { echo "$(chunk_dir)/$1_$2.chunk"; }

# "X Y" of the chunk that holds tile (TX, TY), and "LX,LY" of the tile in it: floor division.
chunk_of_tile() { # TX TY
    echo "$((($1 - ($1 < 0 ? CHUNK_SIZE - 1 : 0)) / CHUNK_SIZE)) $((($2 - ($2 < 0 ? CHUNK_SIZE - 1 : 0)) / CHUNK_SIZE))"
}
local_of_tile() { echo "$((($1 % CHUNK_SIZE + CHUNK_SIZE) % CHUNK_SIZE)),$((($2 % CHUNK_SIZE + CHUNK_SIZE) % CHUNK_SIZE))"; }

# The name of that chunk's file: 12_12.chunk for the start-up tree at (400, 400).
chunk_file_of_tile() { # TX TY
    local c
    c=$(chunk_of_tile "$1" "$2")
    echo "${c% *}_${c#* }.chunk"
}

# The 23-byte record of local tile (LX, LY) as hex.
chunk_record() { # FILE LX LY
    od -An -v -tx1 -j $((16 + 23 * ($2 * CHUNK_SIZE + $3))) -N 23 "$1" | tr -d ' \n'
}

# "x y" of the chunk's header.
chunk_header() {
    od -An -v --endian=little -td8 -N 16 "$1" | awk '{ print $1, $2 }'
}

# Local positions "lx,ly" of every tree record in the chunk file, one a line.
chunk_trees() {
    od -An -v -tx1 -j 16 -w23 "$1" | tr -d ' ' |
        awk -v tree="$TREE_RECORD" -v s="$CHUNK_SIZE" '$0 == tree { k = NR - 1; print int(k / s) "," (k % s) }'
}

# True when chunk (X, Y) has a file with a tree at local (LX, LY).
chunk_has_tree() { # X Y LX,LY
    local f
    f=$(chunk_file "$1" "$2")
    [ -f "$f" ] && chunk_trees "$f" | grep -qx "$3"
}

# The inode and modification time of chunk (X, Y)'s file. Both change when a save renames a
# new file over it: the inode alone can come back, as a file freed by one save's rename may
# be the next save's temporary. Take it after wait_stamps_behind, so that a rewrite shows in
# the time even where stamps are coarse.
chunk_stamp() { stat -c '%i %.9Y' "$(chunk_file "$1" "$2")"; }

# True when chunk (X, Y)'s file is no longer the one of STAMP, and no save is under way.
chunk_rewritten() { # X Y STAMP
    local f
    f=$(chunk_file "$1" "$2")
    [ -f "$f" ] && [ "$(chunk_stamp "$1" "$2")" != "$3" ] && no_stray_chunk_names
}

# True when chunk (X, Y) has a file with a tree besides the generated one.
chunk_has_planted_tree() { # X Y
    local f
    f=$(chunk_file "$1" "$2")
    [ -f "$f" ] && chunk_trees "$f" | grep -vqx "$GENERATED_TREE,$GENERATED_TREE"
}

# The whole file as one line of hex.
chunk_hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# A signed 64-bit value as 8 little-endian bytes of hex.
i64_hex() {
    local be
    be=$(printf '%016x' "$1")
    echo "${be:14:2}${be:12:2}${be:10:2}${be:8:2}${be:6:2}${be:4:2}${be:2:2}${be:0:2}"
}

# The hex of the file a fresh chunk (X, Y) gets, with trees at the further local positions
# "lx,ly" given (the generated one at the centre, (16,16), is always there).
expected_chunk_hex() { # X Y [LX,LY ...]
    local x=$1 y=$2 k
    shift 2
    local -a rec
    for ((k = 0; k < CHUNK_SIZE * CHUNK_SIZE; k++)); do rec[k]=$GROUND_RECORD; done
    rec[GENERATED_TREE * CHUNK_SIZE + GENERATED_TREE]=$TREE_RECORD
    local p
    for p in "$@"; do rec[${p%,*} * CHUNK_SIZE + ${p#*,}]=$TREE_RECORD; done
    printf '%s%s' "$(i64_hex "$x")" "$(i64_hex "$y")"
    printf '%s' "${rec[@]}"
    echo
}

# Writes FILE as a fresh chunk (X, Y) with the given trees, as the game would save it.
write_chunk_file() { # FILE X Y [LX,LY ...]
    local file=$1
    shift
    expected_chunk_hex "$@" | perl -ne 'chomp; print pack("H*", $_)' >"$file"
}

# Checks that the file of chunk (X, Y) is byte for byte a fresh chunk with the given trees.
assert_chunk_bytes() { # X Y [LX,LY ...]
    local f
    f=$(chunk_file "$1" "$2")
    assert_chunk_file "$1" "$2"
    [ "$(chunk_hex "$f")" = "$(expected_chunk_hex "$@")" ] ||
        fail "$f differs from a fresh chunk with trees at $GENERATED_TREE,$GENERATED_TREE ${*:3} (trees found: $(chunk_trees "$f" | tr '\n' ' '))"
}

# Checks that chunk (X, Y) has a complete file naming its own coordinates.
assert_chunk_file() { # X Y
    local f
    f=$(chunk_file "$1" "$2")
    [ -f "$f" ] || fail "$f is missing (have: $(chunk_names))"
    [ "$(stat -c %s "$f")" -eq "$CHUNK_BYTES" ] || fail "$f has $(stat -c %s "$f") bytes, not $CHUNK_BYTES"
    [ "$(chunk_header "$f")" = "$1 $2" ] || fail "$f header is '$(chunk_header "$f")', not '$1 $2'"
}

# The names in the chunks directory, sorted, on one line.
chunk_names() { find "$(chunk_dir)" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'; }

# True when the chunks directory holds exactly the given names, in any order.
chunk_set_is() { [ "$(chunk_names)" = "$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')" ]; }

assert_chunk_set() { chunk_set_is "$@" || fail "chunk files are '$(chunk_names)', expected '$*'"; }

# A test that cannot run here (a missing privilege, say) ends with this status, which CTest
# reports as skipped, after saying why.
SKIP_STATUS=77
skip() {
    log "SKIP: $*"
    exit "$SKIP_STATUS"
}

# Every entry below DIR, hidden ones included, one a line: path, type, mode, size, and the
# checksum of regular files. Equal snapshots mean the same names holding the same bytes.
tree_snapshot() { # DIR
    local p
    find "$1" -printf '%p %y %m %s\n' | LC_ALL=C sort | while read -r p rest; do
        if [ -f "$p" ] && [ ! -L "$p" ]; then
            printf '%s %s %s\n' "$p" "$rest" "$(sha256sum <"$p" | cut -c1-64)"
        else
            printf '%s %s\n' "$p" "$rest"
        fi
    done
}

# The same, with each entry's inode and modification time: equal snapshots also mean that
# nothing was rewritten, renamed over or touched.
tree_stamps() { # DIR
    find "$1" -printf '%p %y %m %s %i %T@\n' | LC_ALL=C sort
}

assert_same_tree() { # WHAT BEFORE AFTER
    [ "$2" = "$3" ] || fail "$1:
$(diff <(echo "$2") <(echo "$3"))"
}

# Lines of the game's stderr that are exactly TEXT.
# Exactly one "Unsaved changes lost at quit" line on the game's stderr, and it names FILE with
# REASON.
assert_quit_line() { # CONTEXT FILE REASON
    local line
    line=$(grep '^Unsaved changes lost at quit: ' "$GAME_ERR" || true)
    [ "$(echo "$line" | grep -c .)" -eq 1 ] || fail "not one quit line ($1): $(head -c 800 "$GAME_ERR")"
    case "$line" in
    *" $2 ($3)"*) ;;
    *) fail "the quit line ($1) does not name $2 ($3): $line" ;;
    esac
}

# Makes ./data a tmpfs holding the world of premade directory MADE, with less room left than
# one chunk file; runs HOOK (if given) in the working directory before shrinking it. Skips
# when no tmpfs can be mounted here.
small_data_tmpfs() { # MADE [HOOK]
    mkdir data
    if ! mount -t tmpfs -o size=1m,mode=0755 quon-e2e "$PWD/data" 2>"$E2E_ROOT/logs/mount.err"; then
        skip "cannot mount a tmpfs here: $(cat "$E2E_ROOT/logs/mount.err")"
    fi
    E2E_MOUNTS+=("$PWD/data")
    cp -a "$1/data/." data/
    [ -z "${2:-}" ] || "$2"
    local used_kib free_bytes
    used_kib=$(df -k --output=used data | tail -1 | tr -d ' ')
    mount -o remount,size=$((used_kib + 8))k data || fail "cannot resize the tmpfs"
    free_bytes=$(($(stat -f -c '%a * %S' data)))
    log "tmpfs: ${used_kib} KiB used, $free_bytes bytes free"
    [ "$free_bytes" -lt "$CHUNK_BYTES" ] || fail "the tmpfs has $free_bytes bytes free, not less than $CHUNK_BYTES"
}

stderr_count() { grep -cxF -- "$1" "$GAME_ERR" || true; }
stderr_has() { grep -qxF -- "$1" "$GAME_ERR"; }

assert_stderr_once() { # TEXT
    local n
    n=$(stderr_count "$1")
    [ "$n" -eq 1 ] || fail "stderr has '$1' $n times, not once (stderr: $(head -c 1500 "$GAME_ERR"))"
}

# True when no name in the chunks directory is a temporary or set-aside one.
no_stray_chunk_names() { ! chunk_names | tr ' ' '\n' | grep -qE '^\.|\.damaged'; }

# A world left by one run that took a step and quit: the 3x3 block around chunk (0,0) and
# the start-up tree's chunk, all whole, in a fresh working directory NAME.
premade_world() { # NAME
    new_workdir "$1"
    game_start_ready
    key_tap d
    wait_until 10 chunk_set_is -1_-1.chunk -1_0.chunk -1_1.chunk 0_-1.chunk 0_0.chunk 0_1.chunk \
        1_-1.chunk 1_0.chunk 1_1.chunk "$(chunk_file_of_tile 400 400)" || fail "the first run made '$(chunk_names)'"
    sleep 0.3
    game_quit
}

# ---- Quitting

# The line that says the game is quitting and waits for the disk: YELLOW (253,249,0), in
# place of the orange line at (5,50).
IS_QUITTING_YELLOW='$1 == 253 && $2 == 249 && $3 == 0'
quitting_line_shown() { # FILE
    region_has "$1" 700 24 0 48 "$IS_QUITTING_YELLOW"
}

# Seconds since the epoch, with fractions.
now_seconds() { date +%s.%N; }

# The game's frame log (rlcompat's RLCOMPAT_FRAME_LOG): one monotonic time a frame, drawn or not.
# The longest gap between two frames after the first SKIP lines, in seconds.
frame_log_max_gap() { # FILE SKIP
    awk -v skip="$2" 'NR > skip { if (seen) { g = $1 - last; if (g > max) max = g } last = $1; seen = 1 }
        END { printf "%.3f\n", max + 0 }' "$1"
}
# Seconds since the last frame of the log, on the same clock (CLOCK_MONOTONIC): a frame loop
# that stopped leaves no gap between its frames, only this.
frame_log_age() { # FILE
    python3 -c 'import sys, time
last = 0.0
for line in open(sys.argv[1]):
    last = float(line)
print("%.3f" % (time.monotonic() - last) if last else "-")' "$1"
}
frame_log_lines() { wc -l 2>/dev/null <"$1" | tr -d ' ' || echo 0; }
# True once the frame log has at least N lines (default 1).
frames_logged() { # FILE [N]
    [ -f "$1" ] && [ "$(frame_log_lines "$1")" -ge "${2:-1}" ]
}

# Checks that the game draws its first frame within SECONDS of game_wait_window finding its
# window (FRAMES: its RLCOMPAT_FRAME_LOG); the time is an upper bound.
assert_first_frame_within() { # SECONDS FRAMES
    wait_within "$1" --from "$GAME_WINDOW_AT" frames_logged "$2" ||
        fail "no frame within $1 s of the window (frames: $(frame_log_lines "$2"))"
    log "first frame within $WAITED_SECONDS s of the window"
}

# Checks that frames go on for SECONDS from now, without a gap over MAX seconds between two
# of them, and that the game lives meanwhile.
assert_frames_go_on() { # FRAMES SECONDS MAX
    local from gap age
    from=$(frame_log_lines "$1")
    sleep "$2"
    game_alive || { game_wait_exit 1; fail "the game ended with status $GAME_STATUS while frames were watched"; }
    gap=$(frame_log_max_gap "$1" "$((from > 0 ? from - 1 : 0))")
    [ "$(frame_log_lines "$1")" -gt $((from + 10)) ] ||
        fail "only $(($(frame_log_lines "$1") - from)) frames in $2 s"
    awk -v g="$gap" -v m="$3" 'BEGIN { exit !(g <= m) }' || fail "a gap of $gap s between frames (over $3 s)"
    age=$(frame_log_age "$1")
    awk -v g="$age" -v m="$3" 'BEGIN { exit !(g <= m) }' || fail "no frame for the last $age s"
    log "frames go on: the longest gap over $2 s is $gap s"
}

# Waits for the game to end within SECONDS (fractions allowed); sets GAME_STATUS and
# GAME_EXIT_SECONDS, the time it took.
game_wait_exit_within() { # SECONDS
    local start end
    start=$(now_seconds)
    while game_alive; do
        end=$(now_seconds)
        if awk -v a="$start" -v b="$end" -v l="$1" 'BEGIN { exit !(b - a > l) }'; then
            fail "the game did not exit within $1 s"
        fi
        sleep 0.05
    done
    end=$(now_seconds)
    GAME_EXIT_SECONDS=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    GAME_STATUS=0
    wait "$GAME_PID" || GAME_STATUS=$?
    GAME_PID=""
}

# The one quit line names FILE, whatever the reason.
assert_quit_line_names() { # CONTEXT FILE
    local line
    line=$(grep '^Unsaved changes lost at quit: ' "$GAME_ERR" || true)
    [ "$(echo "$line" | grep -c .)" -eq 1 ] || fail "not one quit line ($1): $(head -c 800 "$GAME_ERR")"
    case "$line" in
    *" $2 ("*) ;;
    *) fail "the quit line ($1) does not name $2: $line" ;;
    esac
}
