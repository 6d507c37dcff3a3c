#!/usr/bin/env bash
# The package step of `make run`, `make tool` and `make test`, run against stand-ins for
# apt-get and dpkg-query (and sudo) that record their arguments. The step is taken from what
# make itself would run for the target, so a target that starts installing another group is
# caught too.
#   bash deps_test.sh SOURCE_DIR
set -euo pipefail

src=$(realpath "${1:?usage: deps_test.sh SOURCE_DIR}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quon-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Stand-ins. dpkg-query reports every package missing, or every one installed when
# $work/installed exists; apt-get and sudo record their arguments.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<EOF
#!/bin/sh
echo "\$*" >>"$work/dpkg-query.log"
if [ -e "$work/installed" ]; then printf 'install ok installed'; exit 0; fi
echo "dpkg-query: no packages found matching \$*" >&2
exit 1
EOF
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$work/apt-get.log"
EOF
cat >"$work/bin/sudo" <<EOF
#!/bin/sh
exec "\$@"
EOF
chmod +x "$work/bin/"*

# Runs the package step of make TARGET; prints the packages apt-get was asked to install.
packages_of() { # TARGET
    local steps
    steps=$(make -n -C "$src" "$1" | grep 'scripts/install-deps\.sh' || true)
    [ -n "$steps" ] || { echo "make $1 runs no install-deps step" >&2; return 1; }
    rm -f "$work/apt-get.log" "$work/dpkg-query.log"
    (cd "$src" && env PATH="$work/bin:$PATH" bash -c "$steps") >"$work/out" 2>&1 ||
        { cat "$work/out" >&2; return 1; }
    [ -s "$work/apt-get.log" ] || return 0
    [ "$(grep -c '^update' "$work/apt-get.log")" -eq 1 ] ||
        { echo "apt-get update ran $(grep -c '^update' "$work/apt-get.log") times" >&2; return 1; }
    head -n1 "$work/apt-get.log" | grep -q '^update' ||
        { echo "apt-get install ran before update" >&2; return 1; }
    sed -n 's/^install //p' "$work/apt-get.log" | tr ' ' '\n' | grep -v '^-' | sort -u
}

# What only the tests, benchmarks, fuzzer and screen grabs need.
TEST_TOOLS='gtest|gmock|googletest|benchmark|clang|llvm|xvfb|xauth|xdotool|imagemagick|valgrind|strace|gdb|shellcheck|python'
GAME_NEEDS='build-essential cmake ninja-build pkg-config libglfw3-dev libepoxy-dev libstb-dev libgl1-mesa-dri'

# target | packages it must ask for | pattern no package of it may match
cases=(
    "run|$GAME_NEEDS|$TEST_TOOLS|libpng|zlib"
    "tool|build-essential cmake libstb-dev libpng-dev zlib1g-dev|$TEST_TOOLS|glfw|epoxy|mesa"
    "install|$GAME_NEEDS libpng-dev zlib1g-dev help2man|$TEST_TOOLS|dpkg-dev"
    "deb|$GAME_NEEDS libpng-dev zlib1g-dev help2man dpkg-dev file|$TEST_TOOLS|lintian"
    "test|$GAME_NEEDS libpng-dev zlib1g-dev help2man dpkg-dev file desktop-file-utils lintian appstream git libgtest-dev libgmock-dev libbenchmark-dev clang xvfb xdotool imagemagick|^$"
)
for c in "${cases[@]}"; do
    target=${c%%|*}
    rest=${c#*|}
    needs=${rest%%|*}
    refused=${rest#*|}
    if ! list=$(packages_of "$target"); then
        fail "make $target: the package step failed"
        continue
    fi
    for p in $needs; do
        grep -qx "$p" <<<"$list" || fail "make $target does not install $p"
    done
    bad=$(grep -E "$refused" <<<"$list" || true)
    [ -z "$bad" ] || fail "make $target installs $(echo "$bad" | tr '\n' ' ')"
    echo "make $target installs: $(echo "$list" | tr '\n' ' ')"
done

# Nothing missing: no apt-get at all and nothing printed.
touch "$work/installed"
list=$(packages_of run) || fail "make run: the package step failed with everything installed"
[ ! -e "$work/apt-get.log" ] || fail "apt-get ran with everything installed: $(cat "$work/apt-get.log")"
[ ! -s "$work/out" ] || fail "the package step printed with everything installed: $(cat "$work/out")"
[ -s "$work/dpkg-query.log" ] || fail "the package step asked dpkg-query nothing"
rm "$work/installed"

# An unknown group is refused before anything is installed.
if (cd "$src" && env PATH="$work/bin:$PATH" bash scripts/install-deps.sh no-such-group) 2>/dev/null; then
    fail "install-deps.sh accepted an unknown group"
fi
[ ! -e "$work/apt-get.log" ] || fail "apt-get ran for an unknown group"

# Configuring looks for no package outside the target's group: what find_package and
# pkg-config left in the cache shows what was looked for.
looked_for() { # BUILD_DIR CMAKE_OPTIONS...
    local dir=$1
    shift
    cmake -S "$src" -B "$dir" "$@" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log" >&2; return 1; }
    grep -oE '^[A-Za-z0-9_]+(_DIR|_INCLUDE_DIR|_LIBRARY|_FOUND)[A-Za-z_]*:' "$dir/CMakeCache.txt" |
        sed 's/:$//' | sort -u
}
if found=$(looked_for "$work/game"); then
    bad=$(grep -iE 'gtest|gmock|benchmark|png|zlib|clang' <<<"$found" || true)
    [ -z "$bad" ] || fail "configuring the game alone looks for $(echo "$bad" | tr '\n' ' ')"
    grep -qi glfw <<<"$found" || fail "configuring the game does not look for GLFW: $found"
else
    fail "configuring the game alone failed"
fi
if found=$(looked_for "$work/tool" -DQUON_BUILD_GAME=OFF -DQUON_BUILD_TOOLS=ON); then
    bad=$(grep -iE 'gtest|gmock|benchmark|glfw|epoxy|clang' <<<"$found" || true)
    [ -z "$bad" ] || fail "configuring the tool alone looks for $(echo "$bad" | tr '\n' ' ')"
else
    fail "configuring the tool alone failed"
fi

[ "$failures" -eq 0 ] || exit 1
echo PASS
