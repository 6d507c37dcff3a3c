#!/usr/bin/env bash
# Under strace, every rename onto a chunk file comes after an fsync of the file renamed,
# through the descriptor that wrote it, and is followed by an fsync of the chunks directory:
# a new world, a planted tree and a walk over a chunk border, all saved durably.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v strace >/dev/null || fail "strace is not installed (scripts/install-deps.sh)"

traces="$E2E_ROOT/logs/strace"
mkdir -p "$traces"
GAME_WRAP=(strace -ff -y -qq -o "$traces/trace"
    -e 'trace=open,openat,creat,close,write,pwrite64,writev,pwritev,fsync,fdatasync,rename,renameat,renameat2' --)

new_workdir world
game_start_ready
step_and_plant_saved
# Down over the border: row 2 comes in, row -1 is saved and dropped.
walk_until_chunk_file s 0 2
sleep 0.5
game_quit
assert_chunk_bytes 0 0 11,10

# Some thirteen chunk files were written: 12_12, the 3x3 block, the tree, row 2.
report=$(python3 "$E2E_SRC/tests/e2e/durable_renames.py" "$PWD" "$(chunk_dir)" "$traces"/trace.*) ||
    fail "renames onto chunk files that are not durable:
$(echo "$report" | head -20)"
log "$report"
n=$(echo "$report" | sed -n 's/^durable_renames: \([0-9]*\) renames.*/\1/p')
[ "$n" -ge 13 ] || fail "only $n renames onto chunk files were seen"
log "PASS"
