#!/usr/bin/env bash
# The README's recipes, followed step by step in a copy of the tree, as a new developer would:
# "Adding a quon-world command" with a tiny command and "Adding a tile kind" with a rock, then
# a build of the tool and its tests in which the command shows in the tool's help, its own help
# and the man page made from them, and the kind in the tileset, the help and the tests.
#   bash recipes_test.sh SOURCE_DIR
set -euo pipefail

src=$(realpath "${1:?usage: recipes_test.sh SOURCE_DIR}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quon-recipes.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/src

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Replaces the one line that is exactly LINE in FILE with LINE and the lines after it, and
# fails when the line is not there: a recipe step that no longer fits the code.
add_after() { # FILE LINE NEW...
    local file=$1 line=$2
    shift 2
    grep -qxF -- "$line" "$file" || fail "$file has no line '$line' to add after"
    python3 - "$file" "$line" "$@" <<'PY'
import sys
path, line, new = sys.argv[1], sys.argv[2], sys.argv[3:]
lines = open(path).read().split("\n")
k = lines.index(line)
open(path, "w").write("\n".join(lines[:k + 1] + new + lines[k + 1:]))
PY
}

# The files of the tree as they are now, new ones not yet committed included.
mkdir -p "$copy"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        tar -C "$src" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$copy" -xf -
else
    tar -C "$src" --exclude='./build*' -cf - . | tar -C "$copy" -xf -
fi

# ---- Adding a quon-world command, its four steps.
qw=$copy/tools/quon-world
# 1. The row, in a file of its own.
cat >"$qw/command_hello.cpp" <<'CPP'
// quon-world hello [WORLD_DIR]
#include <cstdio>

#include "command.h"
#include "help_parts.h"

namespace {

std::string hello_help() {
    return std::string("Say hello to WORLD_DIR.\n\n") + WORLD_DIR_TEXT + HELP_OPTION_TEXT +
           "Exit status: 0.\n";
}

OwnPart start(const Places &) {
    return {.option = nullptr,
            .finish = nullptr,
            .run = [](const Args &args) {
                std::printf("hello, %s\n", args.world_dir.c_str());
                return 0;
            }};
}

}  // namespace

const Command HELLO_COMMAND = {
    .name = "hello",
    .usage = "[WORLD_DIR]",
    .summary = "say hello to the world",
    .help = hello_help,
    .writes = "a greeting",
    .takes_tile = false,
    .start = start,
};
CPP
# 2. Declared in command.h.
add_after "$qw/command.h" 'extern const Command PLANT_COMMAND;' 'extern const Command HELLO_COMMAND;'
# 3. Listed in commands.cpp.
grep -q '&PLANT_COMMAND' "$qw/commands.cpp" || fail "commands.cpp does not list &PLANT_COMMAND"
sed -i 's/&PLANT_COMMAND/\&PLANT_COMMAND, \&HELLO_COMMAND/' "$qw/commands.cpp"
# 4. Built.
add_after "$qw/CMakeLists.txt" '  command_plant.cpp' '  command_hello.cpp'

# ---- Adding a tile kind, its three steps: ROCK, a grey stone that blocks.
tiles=$copy/game/tiles
# 1. The enum member and the tile the game would place.
add_after "$tiles/tile.h" '    FOLIAGE = 2,' '    ROCK = 3,'
add_after "$tiles/tile.h" 'inline constexpr Tile tree_tile = {0, 1, {17, 87, 30, 255}, WALL, 1, 1};' \
    'inline constexpr Tile rock_tile = {2, 1, {120, 120, 130, 255}, ROCK, 1, 1};'
# 2. Its row.
row=$(grep -n '^    {FOLIAGE, ' "$tiles/tile_kinds.h" | cut -d: -f2-)
[ -n "$row" ] || fail "tile_kinds.h has no FOLIAGE row to add after"
add_after "$tiles/tile_kinds.h" "$row" \
    '    {ROCK, "ROCK", true, true, true, {128, 128, 128}, "grey", "a rock", &rock_tile},'
# 3. Its picture, then the tileset drawn again.
add_after "$copy/tools/make_tileset.py" '    "FOLIAGE": GROUND,' '    "ROCK": ["....KKKKKKKK...."] + ["..KMMMMMMMMMMK.."] * 14 + ["....KKKKKKKK...."],'
(cd "$copy" && python3 tools/make_tileset.py) || fail "make_tileset.py failed with the new kind"
python3 "$copy/tests/tileset/tileset_test.py" "$copy" >"$work/tileset.log" 2>&1 ||
    fail "the tileset test fails with the new kind: $(tail -20 "$work/tileset.log")"
python3 - "$copy" <<'PY' || fail "the tileset has no rock at cell (2, 1)"
import sys
sys.path.insert(0, sys.argv[1] + "/tools")
import make_tileset as ts
assert ("ROCK", True, "rock_tile") in ts.KINDS
assert ts.CELLS[(2, 1)][1] == "..KMMMMMMMMMMK.."
PY

# ---- A build of the tool and its tests, with the man page.
build=$work/build
cmake -S "$copy" -B "$build" -G Ninja -DQUON_BUILD_TESTS=ON \
    >"$work/configure.log" 2>&1 || fail "configure failed: $(tail -20 "$work/configure.log")"
targets=(quon-world quon_world_test unit_movement_test)
command -v help2man >/dev/null && targets+=(quon-world-man)
cmake --build "$build" -j "${JOBS:-4}" --target "${targets[@]}" >"$work/build.log" 2>&1 ||
    fail "the build failed: $(grep -m 20 -E 'error|Error' "$work/build.log")"
tool=$build/quon-world

help=$("$tool" --help)
grep -qE '^  hello +say hello to the world$' <<<"$help" ||
    fail "quon-world --help does not list hello: $help"
intro=$(sed '/^$/q' <<<"$help" | tr '\n' ' ')
grep -qF 'hello writes a greeting.' <<<"$intro" ||
    fail "the opening sentence does not say what hello writes: $intro"
grep -qF 'check and map never write; clear and plant write one chunk file;' <<<"$intro" ||
    fail "the opening sentence lost the other commands: $intro"
[ "$("$tool" hello --help | head -1)" = "Usage: quon-world hello [WORLD_DIR]" ] ||
    fail "hello --help: $("$tool" hello --help)"
[ "$("$tool" hello some/world)" = "hello, some/world" ] || fail "hello did not run"
"$tool" hello --bogus 2>"$work/err" && fail "hello took an option it has not got"
grep -qxF "Try 'quon-world hello --help' for more information." "$work/err" ||
    fail "bad usage of hello: $(cat "$work/err")"
if command -v help2man >/dev/null; then
    man=$(zcat "$build/packaging/quon-world.1.gz")
    grep -qx '\.SH "COMMAND HELLO"' <<<"$man" || fail "the man page has no section for hello"
    grep -qF 'Say hello to WORLD_DIR.' <<<"$man" || fail "the man page lacks hello's help"
    grep -qx '\.SH "COMMAND PLANT"' <<<"$man" || fail "the man page lost plant"
fi

# The kind in the tool's help, and the tests that go over the table of kinds.
legend=$("$tool" map --help)
grep -qE '^  grey +128 128 128  a rock \(ROCK tile\), below scale 8$' <<<"$legend" ||
    fail "map --help has no line for the new kind: $legend"
grep -qF 'a tile of a type outside 0..3' <<<"$legend" || fail "map --help still knows 0..2 only"
"$tool" check --help | tr '\n' ' ' | grep -qF 'outside 0..3' || fail "check --help still says 0..2"
"$build/tests/quon_world/quon_world_test" \
    --gtest_filter='Help.*:MapColours.*:ProblemWorld.*:Check.*' >"$work/tool_tests.log" 2>&1 ||
    fail "the tool's tests fail with the new kind: $(grep -m 20 -E 'Failure|FAILED|Expected|Which' "$work/tool_tests.log")"
"$build/tests/unit/unit_movement_test" --gtest_filter='Collision.*' >"$work/movement.log" 2>&1 ||
    fail "the movement test fails with the new kind: $(grep -m 20 -E 'Failure|FAILED' "$work/movement.log")"
echo "recipes: a new command shows in the help and the man page; a new kind in the tileset, the help and the tests"
