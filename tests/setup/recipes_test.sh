#!/usr/bin/env bash
# The README's recipes, followed step by step in a copy of the tree, as a new developer would:
# "Adding a quon-world command" with a tiny command, then a tool-only build in which the new
# command shows in the tool's help, its own help and the man page made from them.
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

# ---- A tool-only build, with its man page.
build=$work/build
cmake -S "$copy" -B "$build" -G Ninja -DQUON_BUILD_GAME=OFF -DQUON_BUILD_TOOLS=ON \
    >"$work/configure.log" 2>&1 || fail "configure failed: $(tail -20 "$work/configure.log")"
targets=(quon-world)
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
echo "recipes: a new command shows in the help and the man page"
