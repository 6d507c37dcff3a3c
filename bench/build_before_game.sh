#!/usr/bin/env bash
# Builds quon-game as it was before the leaner frame (the platform layer at commit b39a31f)
# into DIR, from git's copy of that commit, and prints the binary's path. A binary already
# built there is reused.
# Usage: build_before_game.sh DIR
set -euo pipefail
commit=b39a31f
dir=$(mkdir -p "$1" && cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
game=$dir/build/quon-game
if [ ! -x "$game" ]; then
    echo "build_before_game: building quon-game at $commit in $dir" >&2
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git -C "$src" archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUON_BUILD_GAME=ON \
        >"$dir/configure.log"
    cmake --build "$dir/build" -j "$(nproc)" --target quon-game >"$dir/build.log"
fi
echo "$game"
