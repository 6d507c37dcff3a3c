#!/usr/bin/env bash
# Installs the Debian 12 packages of the named groups, only those that are missing.
#   bash scripts/install-deps.sh GROUP...      e.g. game, or test bench
# Groups: game (build and run the game), tool (quon-world), install (make install: both, and
# help2man for the man page), deb (make deb: install, dpkg-shlibdeps and the build flags),
# test (every test in both builds, the fuzzer, and the benchmarks built), bench, fuzz,
# screenshot, fresh (scripts/fresh-check.sh's debootstrap), all.
# Quiet when everything is already there; apt-get update runs only when something is missing.
set -euo pipefail

# What compiling anything here needs.
build_tools=(build-essential cmake ninja-build)
game=("${build_tools[@]}" pkg-config libglfw3-dev libepoxy-dev libstb-dev libgl1-mesa-dri)
tool=("${build_tools[@]}" libstb-dev libpng-dev zlib1g-dev)
install=("${game[@]}" "${tool[@]}" help2man)
# dpkg-dev: dpkg-shlibdeps and dpkg-buildflags; file: CPack runs it on every packaged file to
# find the programs whose libraries dpkg-shlibdeps looks up.
deb=("${install[@]}" dpkg-dev file)
# A virtual X server, key presses and screen grabs for the window and end-to-end tests; pgrep
# finds the game below the command it runs under, for the tests' clean-up.
display=(xvfb xauth xdotool imagemagick procps)
fuzz=("${build_tools[@]}" clang libclang-rt-14-dev)
# valgrind counts the instructions of a game frame; xdotool takes the game one step.
# The benchmarks also build quon-world, for its map drawing and its peak memory.
bench=("${game[@]}" "${tool[@]}" xvfb xauth xdotool libbenchmark-dev python3 valgrind)
# make test also builds the benchmarks, so a change that breaks them fails there.
# strace watches the game's saves reach the disk in an end-to-end test; clang-format (14 on
# Debian 12) is the format check's. The install tests build the package and validate the
# menu entry (desktop-file-validate), check the package (lintian) and its metainfo
# (appstreamcli), and build it twice from copies committed with git; libx11-dev builds the
# tests' own X client (tests/support).
test=("${game[@]}" "${tool[@]}" "${fuzz[@]}" "${display[@]}" "${bench[@]}" "${deb[@]}" libgtest-dev
  libgmock-dev strace clang-format desktop-file-utils lintian appstream git libx11-dev)
fresh=(debootstrap)
screenshot=("${game[@]}" "${display[@]}")

usage() {
  echo "usage: install-deps.sh GROUP... (game, tool, install, deb, test, bench, fuzz, screenshot, fresh, all)" >&2
  exit 2
}

[ $# -gt 0 ] || usage
packages=()
for group in "$@"; do
  case "$group" in
    game) packages+=("${game[@]}") ;;
    tool) packages+=("${tool[@]}") ;;
    install) packages+=("${install[@]}") ;;
    deb) packages+=("${deb[@]}") ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    screenshot) packages+=("${screenshot[@]}") ;;
    fresh) packages+=("${fresh[@]}") ;;
    all) packages+=("${test[@]}" "${bench[@]}" "${screenshot[@]}") ;;
    *)
      echo "install-deps: unknown group: $group" >&2
      usage
      ;;
  esac
done

declare -A seen=()
missing=()
for p in "${packages[@]}"; do
  [ -z "${seen[$p]:-}" ] || continue
  seen[$p]=1
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >&2
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
