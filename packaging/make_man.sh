#!/usr/bin/env bash
# Makes quon-world's man page from its own help: help2man reads `quon-world --help` and
# `--version`; each command that help lists follows with its --help as a section of its own,
# verbatim.
#   make_man.sh QUON_WORLD INCLUDE_FILE OUT.1.gz
set -euo pipefail
tool=$1 include=$2 out=$3
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# roff: a backslash is written \e, and a line may not start with a dot or a quote.
verbatim() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }

# The include file's @CHUNK_SIZE@ is the game's own, from its header.
chunk_size=$(sed -n 's/^constexpr int CHUNK_SIZE = \([0-9]*\);.*/\1/p' \
    "$(dirname "$0")/../game/world/chunk.h")
[ -n "$chunk_size" ] || { echo "make_man.sh: no CHUNK_SIZE in game/world/chunk.h" >&2; exit 1; }
sed "s/@CHUNK_SIZE@/$chunk_size/g" "$include" >"$work/all.h2m"
# The commands are those the tool's own help lists, one "  NAME  SUMMARY" line each under
# "Commands:", so a new command's section comes with its row.
commands=$("$tool" --help | sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z0-9-]*\)  *.*/\1/p')
[ -n "$commands" ] || { echo "make_man.sh: '$tool --help' lists no commands" >&2; exit 1; }
for command in $commands; do
    {
        printf '[COMMAND %s]\n.nf\n' "$(echo "$command" | tr a-z A-Z)"
        "$tool" "$command" --help | verbatim
        printf '.fi\n'
    } >>"$work/all.h2m"
done
help2man --no-info --section=1 --name="check, map and mend a saved Quon world" \
    --include="$work/all.h2m" --output="$work/quon-world.1" "$tool"
# No time stamp in the compressed file, so a rebuild gives the same bytes.
gzip -9n -c "$work/quon-world.1" >"$out.tmp"
mv "$out.tmp" "$out"
