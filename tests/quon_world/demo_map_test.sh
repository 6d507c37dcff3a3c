#!/usr/bin/env bash
# The README's recipe for its map picture, as written there: the walked demo world, then
# quon-world map over it. quon_world_demo is part of every test build, so a change that stops
# it compiling fails the build; this runs what was built.
#   bash demo_map_test.sh BUILD_DIR
set -euo pipefail

build=$(realpath "${1:?usage: demo_map_test.sh BUILD_DIR}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quon-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$build/quon_world_demo" "$work" || fail "quon_world_demo exited with status $?"
chunks="$work/data/worlds/test_world/chunks"
n=$(find "$chunks" -name '*.chunk' | wc -l)
# The word near the start and the walk down to (400, 400) cross some eighty chunks.
[ "$n" -ge 50 ] || fail "the demo left $n chunk files in $chunks"
"$build/quon-world" check "$work/data/worlds/test_world" >"$work/check.out" ||
    fail "quon-world check finds problems in the demo world: $(head -c 800 "$work/check.out")"
"$build/quon-world" map "$work/data/worlds/test_world" -o "$work/map.png" --scale 4 -q ||
    fail "quon-world map failed on the demo world"
[ "$(head -c 8 "$work/map.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "map.png is not a PNG"
# Without -q the advice names a region of real chunk coordinates, or nothing at all.
"$build/quon-world" map "$work/data/worlds/test_world" -o "$work/map.png" 2>"$work/advice" ||
    fail "quon-world map failed on the demo world without -q"
if [ -s "$work/advice" ]; then
    grep -Eqx 'quon-world: [0-9]+ of [0-9]+ chunks in the map are saved; [0-9]+ are empty: try --region -?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+' \
        "$work/advice" || fail "map's advice names no region: $(cat "$work/advice")"
fi
echo "demo world: $n chunk files, map drawn"
